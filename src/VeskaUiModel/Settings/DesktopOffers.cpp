/*
 * Replaces a stored shortcut that offers() rejects with the default kind and combination, changing
 * the caller's settings in place.
 */
#include "VeskaUiModel/Settings/DesktopOffers.h"

namespace veska {

std::optional<std::string_view> DesktopOffers::replaceUnofferedShortcut(AppSettings& settings) const {
    if (offers(settings.shortcut)) {
        return std::nullopt;
    }
    const AppSettings defaults;
    settings.shortcut = defaults.shortcut;
    settings.combo = defaults.combo;
    return holdFnReplacedNote;
}

}  // namespace veska

/*
 * Decides whether a new storage option applies at once or must be confirmed, and maps options to
 * their labels. Picking the current option again is not stricter, so it applies directly.
 */
#include "VeskaUiModel/Storage/StorageChange.h"

namespace veska {

StorageChange StorageChange::request(StorageOption from, StorageOption to) {
    if (to.isStricter(from)) {
        return confirm(to, StorageDeletion::on(to));
    }
    return apply(to);
}

UiString StorageChange::labelString(StorageOption option) {
    switch (option.value()) {
        case StorageOption::Case::keepNothing:
            return UiString::storageKeepNothing;
        case StorageOption::Case::keepTextOnly:
            return UiString::storageKeepTextOnly;
        case StorageOption::Case::keepTextAndAudio:
            return UiString::storageKeepTextAndAudio;
    }
    // Reached only by a value outside the enumeration.
    return UiString::storageKeepTextOnly;
}

const std::string& StorageChange::label(StorageOption option) { return UiStrings::text(labelString(option)); }

}  // namespace veska

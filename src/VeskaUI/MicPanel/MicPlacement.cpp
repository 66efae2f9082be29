/*
 * Chooses a screen for the microphone and converts between the corner of its panel and that of its
 * disc. After a drag the choice goes by position, first the disc's centre and then the panel's
 * overlap; at a saved place it goes by display id. Both fall back to the same main-or-first rule,
 * so they return nothing only when there are no screens. Nothing here keeps state, and results are
 * indices into the list passed in.
 */
#include "VeskaUI/MicPanel/MicPlacement.h"

#include <algorithm>

#include "VeskaUiModel/EdgePlacement/EdgePlacement.h"

namespace veska {

namespace mic_placement_detail {

// Half-open on both axes, so a point on a shared edge belongs to one screen: with frames 0 to 1920
// and 1920 to 3840, x = 1920 lies only in the second.
bool containsPoint(const UiRect& rect, double x, double y) {
    return x >= rect.x && x < rect.maxX() && y >= rect.y && y < rect.maxY();
}

double overlapArea(const UiRect& a, const UiRect& b) {
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    // Both sides must be tested before multiplying: for rectangles apart on both axes, -10 times
    // -5 would otherwise count as an overlap of 50.
    return width > 0 && height > 0 ? width * height : 0;
}

std::optional<std::size_t> mainOrFirst(std::span<const MicScreen> screens, std::optional<std::size_t> mainScreen) {
    // An index beyond the list is treated like no main screen, so callers can index with the
    // result unchecked.
    if (mainScreen && *mainScreen < screens.size()) {
        return mainScreen;
    }
    if (!screens.empty()) {
        return std::size_t{0};
    }
    return std::nullopt;
}

}  // namespace mic_placement_detail

// With y growing upward the timer band lies under the disc and is added: a panel at (100, 200) has
// its disc at (112, 226). panelOrigin() is the exact inverse.
UiRect MicPlacement::discFrame(UiPoint panelOrigin) {
    return UiRect{panelOrigin.x + side, panelOrigin.y + timerBand, EdgePlacement::micSize, EdgePlacement::micSize};
}

UiPoint MicPlacement::panelOrigin(UiPoint discOrigin) { return UiPoint{discOrigin.x - side, discOrigin.y - timerBand}; }

std::optional<std::size_t> MicPlacement::snapScreen(const UiRect& disc, const UiRect& panel,
                                                    std::span<const MicScreen> screens,
                                                    std::optional<std::size_t> mainScreen) {
    using namespace mic_placement_detail;
    const double centreX = disc.x + disc.width / 2;
    const double centreY = disc.y + disc.height / 2;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (containsPoint(screens[i].area.frame, centreX, centreY)) {
            return i;
        }
    }
    std::optional<std::size_t> best;
    double bestArea = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const double area = overlapArea(screens[i].area.frame, panel);
        // Starting from zero with a strict comparison, a screen that merely touches the panel is
        // not chosen, and of two equal overlaps the earlier screen wins.
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best ? best : mainOrFirst(screens, mainScreen);
}

std::optional<std::size_t> MicPlacement::savedScreen(std::optional<std::uint32_t> displayId,
                                                     std::span<const MicScreen> screens,
                                                     std::optional<std::size_t> mainScreen) {
    if (displayId) {
        for (std::size_t i = 0; i < screens.size(); ++i) {
            // The wanted id is known to be set here, so a screen without an id cannot match.
            if (screens[i].displayId == displayId) {
                return i;
            }
        }
    }
    return mic_placement_detail::mainOrFirst(screens, mainScreen);
}

std::optional<std::uint32_t> MicPlacement::displayId(std::string_view name, std::string_view serialNumber) {
    if (name.empty() && serialNumber.empty()) {
        return std::nullopt;
    }
    // The arithmetic wraps at 32 bits, as the hash requires. Altering any step changes the ids,
    // and places already stored would then fall back to the main screen.
    std::uint32_t hash = 2166136261u;
    const auto mix = [&hash](std::string_view text) {
        for (const char c : text) {
            // Where char is signed, a byte such as 0xC3 would widen to 0xFFFFFFC3 and give another
            // hash, hence the cast.
            hash ^= static_cast<unsigned char>(c);
            hash *= 16777619u;
        }
    };
    mix(name);
    // A separator, so ("ab", "c") and ("a", "bc") differ.
    hash ^= 0xFFu;
    hash *= 16777619u;
    mix(serialNumber);
    return hash;
}

}  // namespace veska

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "VeskaCore/Retention/RetentionPolicy.h"

namespace veska {

// The user's privacy setting: what the application keeps of a take.
class StorageOption {
public:
    enum class Case : std::uint8_t { keepNothing, keepTextOnly, keepTextAndAudio };

    static const StorageOption keepNothing;
    static const StorageOption keepTextOnly;
    static const StorageOption keepTextAndAudio;
    // What a fresh settings record holds.
    static const StorageOption defaultOption;

    // The default option, keepTextOnly.
    constexpr StorageOption() = default;
    constexpr StorageOption(Case value) : value_(value) {}

    // Every case, from the one that keeps least to the one that keeps most.
    static std::array<StorageOption, 3> allCases();
    // Exact, case-sensitive match of a raw value; any other text gives nothing.
    static std::optional<StorageOption> fromRawValue(std::string_view rawValue);

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    constexpr int rank() const { return static_cast<int>(value_); }
    // True when this option keeps less than `than`; the settings ask for confirmation before such a change.
    constexpr bool isStricter(StorageOption than) const { return rank() < than.rank(); }
    constexpr bool keepsText() const { return value_ != Case::keepNothing; }
    constexpr bool keepsAudio() const { return value_ == Case::keepTextAndAudio; }
    constexpr RetentionPolicy audioPolicy() const {
        return keepsAudio() ? RetentionPolicy::untilDeleted : RetentionPolicy::untilText;
    }

    friend constexpr bool operator==(StorageOption, StorageOption) = default;

private:
    Case value_ = Case::keepTextOnly;
};

inline constexpr StorageOption StorageOption::keepNothing{Case::keepNothing};
inline constexpr StorageOption StorageOption::keepTextOnly{Case::keepTextOnly};
inline constexpr StorageOption StorageOption::keepTextAndAudio{Case::keepTextAndAudio};
inline constexpr StorageOption StorageOption::defaultOption{Case::keepTextOnly};

}  // namespace veska

template <>
struct std::hash<veska::StorageOption> {
    std::size_t operator()(veska::StorageOption option) const noexcept {
        return static_cast<std::size_t>(option.value());
    }
};

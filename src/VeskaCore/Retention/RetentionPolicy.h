#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace veska {

// How long a take's audio may stay on disk once its text arrived. A small value class rather than a bare
// enum so that the rules travel with the value: `policy.isShorter(other)`, `RetentionPolicy::untilText`.
class RetentionPolicy {
public:
    enum class Case : std::uint8_t { untilText, hours24, days30, untilDeleted };

    static const RetentionPolicy untilText;
    static const RetentionPolicy hours24;
    static const RetentionPolicy days30;
    static const RetentionPolicy untilDeleted;

    // The shortest policy, which is what the default storage option asks for.
    constexpr RetentionPolicy() = default;
    constexpr RetentionPolicy(Case value) : value_(value) {}

    // Every case, shortest first.
    static std::array<RetentionPolicy, 4> allCases();
    // Exact, case-sensitive match of a raw value; any other text gives nothing.
    static std::optional<RetentionPolicy> fromRawValue(std::string_view rawValue);

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    constexpr int durationRank() const { return static_cast<int>(value_); }
    constexpr bool isShorter(RetentionPolicy than) const { return durationRank() < than.durationRank(); }

    friend constexpr bool operator==(RetentionPolicy, RetentionPolicy) = default;

private:
    Case value_ = Case::untilText;
};

inline constexpr RetentionPolicy RetentionPolicy::untilText{Case::untilText};
inline constexpr RetentionPolicy RetentionPolicy::hours24{Case::hours24};
inline constexpr RetentionPolicy RetentionPolicy::days30{Case::days30};
inline constexpr RetentionPolicy RetentionPolicy::untilDeleted{Case::untilDeleted};

}  // namespace veska

template <>
struct std::hash<veska::RetentionPolicy> {
    std::size_t operator()(veska::RetentionPolicy policy) const noexcept {
        return static_cast<std::size_t>(policy.value());
    }
};

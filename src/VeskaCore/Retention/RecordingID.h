#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace veska {

// Names one recording. The text is kept exactly as given; the store decides whether it can name files.
struct RecordingID {
    std::string rawValue;

    RecordingID() = default;
    explicit RecordingID(std::string rawValue) : rawValue(std::move(rawValue)) {}

    const std::string& description() const { return rawValue; }

    friend bool operator==(const RecordingID&, const RecordingID&) = default;
};

}  // namespace veska

template <>
struct std::hash<veska::RecordingID> {
    std::size_t operator()(const veska::RecordingID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};

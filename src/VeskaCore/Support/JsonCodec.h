#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "VeskaCore/Support/JsonError.h"
#include "VeskaCore/Support/Unicode.h"

namespace veska {

class JsonObjectReader;
class JsonObjectWriter;

// A record read member by member from a JSON object and written back as one, in declaration order.
// readJson reports faults through the reader (its first fault wins); writeJson through the writer.
template <class T>
concept JsonReadableRecord = requires(JsonObjectReader& reader) {
    { T::readJson(reader) } -> std::same_as<T>;
};
template <class T>
concept JsonWritableRecord = requires(const T& record, JsonObjectWriter& writer) {
    record.writeJson(writer);
};

namespace json_detail {

JsonError typeMismatch(std::string_view expected, const nlohmann::json& found);
const char* typeName(const nlohmann::json& value) noexcept;

// Puts `key` (an object member) in front of a path that was built from the inside out.
void prefixMember(std::string& path, std::string_view key);
void prefixIndex(std::string& path, std::size_t index);

bool readWholeNumber(const nlohmann::json& value, std::int64_t minimum, std::uint64_t maximum,
                     std::string_view typeDescription, std::uint64_t& magnitude, bool& negative, JsonError& error);

template <class Int>
bool readInteger(const nlohmann::json& value, Int& out, std::string_view typeDescription, JsonError& error) {
    static_assert(std::is_integral_v<Int> && sizeof(Int) <= 8);
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (!readWholeNumber(value, static_cast<std::int64_t>(std::numeric_limits<Int>::min()),
                         static_cast<std::uint64_t>(std::numeric_limits<Int>::max()), typeDescription, magnitude,
                         negative, error)) {
        return false;
    }
    if constexpr (std::is_signed_v<Int>) {
        // Two's complement negation in unsigned arithmetic reaches the minimum without overflow.
        out = negative ? static_cast<Int>(0 - magnitude) : static_cast<Int>(magnitude);
    } else {
        out = static_cast<Int>(magnitude);
    }
    return true;
}

}  // namespace json_detail

// How one C++ type is read from and written to a JSON value under the strict rules:
// text only from strings, bool only from true/false, double from any number, integers only from whole
// numbers the type can hold (2.0 and 2e0 count as 2), lists whose every element passes, maps of text to text.
// read() fills `error` (with a path relative to `value`) and returns false on refusal.
template <class T>
struct JsonCodec;

template <>
struct JsonCodec<bool> {
    static bool read(const nlohmann::json& value, bool& out, JsonError& error) {
        if (!value.is_boolean()) {
            error = json_detail::typeMismatch("a bool", value);
            return false;
        }
        out = value.get<bool>();
        return true;
    }
    static bool write(bool value, nlohmann::ordered_json& out, JsonError&) {
        out = value;
        return true;
    }
};

template <>
struct JsonCodec<std::string> {
    static bool read(const nlohmann::json& value, std::string& out, JsonError& error) {
        if (!value.is_string()) {
            error = json_detail::typeMismatch("a string", value);
            return false;
        }
        out = value.get_ref<const std::string&>();
        return true;
    }
    static bool write(const std::string& value, nlohmann::ordered_json& out, JsonError& error) {
        if (!unicode::isValidUtf8(value)) {
            error = {JsonError::Kind::invalidValue, "text is not valid UTF-8", {}};
            return false;
        }
        out = value;
        return true;
    }
};

template <>
struct JsonCodec<double> {
    static bool read(const nlohmann::json& value, double& out, JsonError& error) {
        if (!value.is_number()) {
            error = json_detail::typeMismatch("a number", value);
            return false;
        }
        out = value.get<double>();
        return true;
    }
    static bool write(double value, nlohmann::ordered_json& out, JsonError& error);
};

template <std::integral Int>
requires(!std::same_as<Int, bool>) struct JsonCodec<Int> {
    static constexpr std::string_view description() {
        if constexpr (std::is_same_v<Int, std::uint32_t>) {
            return "an unsigned 32-bit integer";
        } else if constexpr (std::is_same_v<Int, std::uint64_t>) {
            return "an unsigned 64-bit integer";
        } else if constexpr (std::is_same_v<Int, std::int64_t>) {
            return "a signed 64-bit integer";
        } else if constexpr (std::is_same_v<Int, std::int32_t>) {
            return "a signed 32-bit integer";
        } else {
            return "an integer";
        }
    }
    static bool read(const nlohmann::json& value, Int& out, JsonError& error) {
        return json_detail::readInteger(value, out, description(), error);
    }
    static bool write(Int value, nlohmann::ordered_json& out, JsonError&) {
        out = value;
        return true;
    }
};

template <class T>
struct JsonCodec<std::vector<T>> {
    static bool read(const nlohmann::json& value, std::vector<T>& out, JsonError& error) {
        if (!value.is_array()) {
            error = json_detail::typeMismatch("an array", value);
            return false;
        }
        out.clear();
        out.reserve(value.size());
        std::size_t index = 0;
        for (const auto& element : value) {
            T item{};
            if (!JsonCodec<T>::read(element, item, error)) {
                json_detail::prefixIndex(error.memberPath, index);
                return false;
            }
            out.push_back(std::move(item));
            ++index;
        }
        return true;
    }
    static bool write(const std::vector<T>& value, nlohmann::ordered_json& out, JsonError& error) {
        out = nlohmann::ordered_json::array();
        std::size_t index = 0;
        for (const auto& item : value) {
            nlohmann::ordered_json element;
            if (!JsonCodec<T>::write(item, element, error)) {
                json_detail::prefixIndex(error.memberPath, index);
                return false;
            }
            out.push_back(std::move(element));
            ++index;
        }
        return true;
    }
};

// A fixed-length list, such as a pair; any other length is refused.
template <class T, std::size_t N>
struct JsonCodec<std::array<T, N>> {
    static bool read(const nlohmann::json& value, std::array<T, N>& out, JsonError& error) {
        if (!value.is_array()) {
            error = json_detail::typeMismatch("an array", value);
            return false;
        }
        if (value.size() != N) {
            error = {JsonError::Kind::typeMismatch, "expected an array of " + std::to_string(N) + " elements", {}};
            return false;
        }
        for (std::size_t index = 0; index < N; ++index) {
            if (!JsonCodec<T>::read(value[index], out[index], error)) {
                json_detail::prefixIndex(error.memberPath, index);
                return false;
            }
        }
        return true;
    }
    static bool write(const std::array<T, N>& value, nlohmann::ordered_json& out, JsonError& error) {
        out = nlohmann::ordered_json::array();
        for (std::size_t index = 0; index < N; ++index) {
            nlohmann::ordered_json element;
            if (!JsonCodec<T>::write(value[index], element, error)) {
                json_detail::prefixIndex(error.memberPath, index);
                return false;
            }
            out.push_back(std::move(element));
        }
        return true;
    }
};

template <>
struct JsonCodec<std::map<std::string, std::string>> {
    static bool read(const nlohmann::json& value, std::map<std::string, std::string>& out, JsonError& error);
    static bool write(const std::map<std::string, std::string>& value, nlohmann::ordered_json& out, JsonError& error);
};

// Nested records (JsonReadableRecord, JsonWritableRecord) are handled in Json.h, where the reader and writer
// are complete.

}  // namespace veska

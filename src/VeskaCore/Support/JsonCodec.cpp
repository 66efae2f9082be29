#include "VeskaCore/Support/JsonCodec.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace veska {
namespace json_detail {

bool isValidUtf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;  // overlong below U+0800
            } else if (lead == 0xED) {
                high = 0x9F;  // UTF-16 surrogates
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;  // overlong below U+10000
            } else if (lead == 0xF4) {
                high = 0x8F;  // past U+10FFFF
            }
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length) {
            return false;
        }
        if (p[1] < low || p[1] > high) {
            return false;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

const char* typeName(const nlohmann::json& value) noexcept {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a bool";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "a number";
        default:
            return "an unsupported value";
    }
}

JsonError typeMismatch(std::string_view expected, const nlohmann::json& found) {
    std::string description = "expected ";
    description += expected;
    description += ", found ";
    description += typeName(found);
    return {JsonError::Kind::typeMismatch, std::move(description), {}};
}

void prefixMember(std::string& path, std::string_view key) {
    if (path.empty()) {
        path = key;
    } else if (path.front() == '[') {
        path.insert(0, key);
    } else {
        path.insert(0, 1, '.');
        path.insert(0, key);
    }
}

void prefixIndex(std::string& path, std::size_t index) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, index);
    std::string component = "[";
    component.append(digits, end);
    component += ']';
    if (!path.empty() && path.front() != '[') {
        component += '.';
    }
    path.insert(0, component);
}

namespace {

JsonError notRepresentable(const nlohmann::json& value, std::string_view typeDescription) {
    std::string description = "number ";
    description += value.dump();
    description += " does not fit in ";
    description += typeDescription;
    return {JsonError::Kind::outOfRange, std::move(description), {}};
}

}  // namespace

bool readWholeNumber(const nlohmann::json& value, std::int64_t minimum, std::uint64_t maximum,
                     std::string_view typeDescription, std::uint64_t& magnitude, bool& negative,
                     JsonError& error) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number > maximum) {
                error = notRepresentable(value, typeDescription);
                return false;
            }
            magnitude = number;
            negative = false;
            return true;
        }
        case nlohmann::json::value_t::number_integer: {
            const auto number = value.get<std::int64_t>();
            if (number < minimum || (number > 0 && static_cast<std::uint64_t>(number) > maximum)) {
                error = notRepresentable(value, typeDescription);
                return false;
            }
            negative = number < 0;
            magnitude =
                negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
            return true;
        }
        case nlohmann::json::value_t::number_float: {
            const auto number = value.get<double>();
            if (!std::isfinite(number) || std::trunc(number) != number) {
                error = {
                    JsonError::Kind::outOfRange, "number " + value.dump() + " is not a whole number", {}};
                return false;
            }
            // Limits as doubles: minimum is 0 or -2^63 (exact), and maximum + 1 is a power of two (exact), so
            // the comparisons are exact even where maximum itself rounds up to 2^64 as a double.
            const double lower = static_cast<double>(minimum);
            const double upperExclusive =
                std::ldexp(1.0, std::numeric_limits<std::uint64_t>::digits - std::countl_zero(maximum));
            if (number < lower || number >= upperExclusive) {
                error = notRepresentable(value, typeDescription);
                return false;
            }
            negative = number < 0;
            magnitude = negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(number))
                                 : static_cast<std::uint64_t>(number);
            return true;
        }
        default:
            error = typeMismatch(typeDescription, value);
            return false;
    }
}

}  // namespace json_detail

bool JsonCodec<double>::write(double value, nlohmann::ordered_json& out, JsonError& error) {
    if (!std::isfinite(value)) {
        error = {JsonError::Kind::invalidValue, "a number must be finite to be written", {}};
        return false;
    }
    out = value;
    return true;
}

bool JsonCodec<std::map<std::string, std::string>>::read(const nlohmann::json& value,
                                                         std::map<std::string, std::string>& out,
                                                         JsonError& error) {
    if (!value.is_object()) {
        error = json_detail::typeMismatch("an object", value);
        return false;
    }
    out.clear();
    for (const auto& [key, element] : value.items()) {
        if (!element.is_string()) {
            error = json_detail::typeMismatch("a string", element);
            json_detail::prefixMember(error.memberPath, key);
            return false;
        }
        out.emplace(key, element.get_ref<const std::string&>());
    }
    return true;
}

bool JsonCodec<std::map<std::string, std::string>>::write(const std::map<std::string, std::string>& value,
                                                          nlohmann::ordered_json& out, JsonError& error) {
    out = nlohmann::ordered_json::object();
    for (const auto& [key, text] : value) {
        if (!json_detail::isValidUtf8(key) || !json_detail::isValidUtf8(text)) {
            error = {JsonError::Kind::invalidValue, "text is not valid UTF-8", {}};
            if (json_detail::isValidUtf8(key)) {
                json_detail::prefixMember(error.memberPath, key);
            }
            return false;
        }
        out[key] = text;
    }
    return true;
}

}  // namespace veska

/*
 * Turns JSON integers and text maps into C++ values, and doubles and text maps into JSON, refusing
 * input that breaks the type's rule. A refusal returns false and fills a JsonError. Its path grows
 * from the inside out: the innermost fault starts with an empty path, and each enclosing level
 * puts its own key or index in front while the failure travels outwards.
 */
#include "VeskaCore/Support/JsonCodec.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace veska {
namespace json_detail {

// The article is part of the name, so typeMismatch can build "expected a bool, found a string" by
// plain joining.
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
        // The library stores numbers in three ways, but JSON text knows only one kind, so messages
        // do not tell them apart.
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

// An index attaches without a dot and a member with one: `ids` before `[2]` gives `ids[2]`, `a`
// before `b` gives `a.b`.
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
    // The largest 64-bit index has 20 digits, so the conversion cannot run out of room and ec
    // needs no check.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, index);
    std::string component = "[";
    component.append(digits, end);
    component += ']';
    // A member name after the index needs a dot, another index does not: 2 before `name` gives
    // `[2].name`, before `[0]` gives `[2][0]`.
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

// Yields sign and magnitude separately so that one function serves every integer width;
// readInteger joins them again. Both outputs are set only on success. The float branch relies on
// maximum being one less than a power of two.
bool readWholeNumber(const nlohmann::json& value, std::int64_t minimum, std::uint64_t maximum,
                     std::string_view typeDescription, std::uint64_t& magnitude, bool& negative, JsonError& error) {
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
            // The sign test must come before the cast: -1 as unsigned is 2^64 - 1 and would
            // wrongly exceed every smaller maximum.
            if (number < minimum || (number > 0 && static_cast<std::uint64_t>(number) > maximum)) {
                error = notRepresentable(value, typeDescription);
                return false;
            }
            negative = number < 0;
            // Unsigned wrap-around does the negation: -5 casts to 2^64 - 5, and 0 minus that is 5.
            // It also turns -2^63 into 2^63, which a signed negation could not hold.
            magnitude = negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
            return true;
        }
        case nlohmann::json::value_t::number_float: {
            const auto number = value.get<double>();
            // Infinity equals its own truncation, so the finite test is needed besides the
            // whole-number test. 2.0 passes, 2.5 does not.
            if (!std::isfinite(number) || std::trunc(number) != number) {
                error = {JsonError::Kind::outOfRange, "number " + value.dump() + " is not a whole number", {}};
                return false;
            }
            // Limits as doubles: minimum is 0 or -2^63 (exact), and maximum + 1 is a power of two (exact), so
            // the comparisons are exact even where maximum itself rounds up to 2^64 as a double.
            const double lower = static_cast<double>(minimum);
            // The bit width of maximum is the exponent: 2^31 - 1 has 33 leading zeros, so 64 - 33
            // gives 2^31 as the first refused value.
            const double upperExclusive =
                std::ldexp(1.0, std::numeric_limits<std::uint64_t>::digits - std::countl_zero(maximum));
            if (number < lower || number >= upperExclusive) {
                error = notRepresentable(value, typeDescription);
                return false;
            }
            negative = number < 0;
            // A negative double goes through the signed type first, because converting it straight
            // to an unsigned one is undefined.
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
    // JSON has no NaN or infinity, and the library would dump them as null without reporting
    // anything.
    if (!std::isfinite(value)) {
        error = {JsonError::Kind::invalidValue, "a number must be finite to be written", {}};
        return false;
    }
    out = value;
    return true;
}

bool JsonCodec<std::map<std::string, std::string>>::read(const nlohmann::json& value,
                                                         std::map<std::string, std::string>& out, JsonError& error) {
    if (!value.is_object()) {
        error = json_detail::typeMismatch("an object", value);
        return false;
    }
    // A value of the wrong type leaves `out` untouched, but a bad element leaves it holding the
    // entries read before it.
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
    // Starting from an object makes an empty map come out as {} and not as null.
    out = nlohmann::ordered_json::object();
    for (const auto& [key, text] : value) {
        if (!unicode::isValidUtf8(key) || !unicode::isValidUtf8(text)) {
            error = {JsonError::Kind::invalidValue, "text is not valid UTF-8", {}};
            // A key that is itself invalid stays out of the path, so the error then points at the
            // map as a whole.
            if (unicode::isValidUtf8(key)) {
                json_detail::prefixMember(error.memberPath, key);
            }
            return false;
        }
        out[key] = text;
    }
    return true;
}

}  // namespace veska

#pragma once

#include <variant>

namespace veska {

// The case tests shared by the closed sum types whose cases are nested structs (take inputs, effects, states,
// paragraph results…). The derived type keeps its own `Case` variant and `value()`; the cases are nested in
// it, so they cannot be named where this base is.
template <class Derived>
class VariantCases {
public:
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(derived().value());
    }
    // The case's payload, or null when the value is another case.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&derived().value());
    }

    friend bool operator==(const VariantCases&, const VariantCases&) = default;

private:
    const Derived& derived() const { return static_cast<const Derived&>(*this); }
};

}  // namespace veska

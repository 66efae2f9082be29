#pragma once

#include <optional>
#include <string>
#include <utility>

namespace veska {

// The one way a platform port says the desktop lacks it. Each port that can be missing declares its
// unavailable form beside itself (`Unavailable<Port>`, deriving from the port and from this class); an
// adapter's factory returns either the working adapter or that form carrying why, as a pointer to the port.
// The caller keeps whichever it got, asks unavailableReason() once to log or to decide, and otherwise uses it
// like any other: the form answers every call with "nothing", "not granted" or a failure naming the reason.
//
// Thread: none of its own; the reason is fixed at construction. Never throws.
class Unavailable {
public:
    explicit Unavailable(std::string reason) : reason_(std::move(reason)) {}
    virtual ~Unavailable() = default;

    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Why `service` is the unavailable form of its port, or nothing when it is a working adapter.
template <class Port>
std::optional<std::string> unavailableReason(const Port& service) {
    if (const auto* form = dynamic_cast<const Unavailable*>(&service)) {
        return form->reason();
    }
    return std::nullopt;
}

}  // namespace veska

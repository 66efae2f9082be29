#pragma once

#include <cstdint>
#include <string>

#include "VeskaCore/Platform/Unavailable.h"
#include "VeskaCore/Support/Result.h"

namespace veska {

// Whether the application starts when the user signs in. The numbers are what the log writes.
enum class LoginItemStatus : std::uint8_t { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

// The session's start-at-sign-in entry for this application.
//
// Thread: GUI thread; every call is a few small file operations and returns at once. Errors come back as the
// text to log; a failed change leaves the previous state in place. Owned by the shell.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual LoginItemStatus status() = 0;
    virtual Result<Ok, std::string> registerItem() = 0;
    virtual Result<Ok, std::string> unregisterItem() = 0;
};

// Where the session has no place for such an entry (no configuration folder): never registered, and every
// change fails with the reason.
class UnavailableLoginItem final : public LoginItem, public Unavailable {
public:
    using Unavailable::Unavailable;

    LoginItemStatus status() override { return LoginItemStatus::notFound; }
    Result<Ok, std::string> registerItem() override { return fail(reason()); }
    Result<Ok, std::string> unregisterItem() override { return fail(reason()); }
};

}  // namespace veska

#pragma once

#include <string>

#include "VeskaUiModel/Platform/LoginItem.h"

namespace veska::testkit {

// For tests of the shell: a status the test sets; registering enables it unless the test makes it fail.
class FakeLoginItem final : public LoginItem {
public:
    LoginItemStatus status() override { return current; }
    Result<Ok, std::string> registerItem() override {
        ++registerCalls;
        if (failRegister) {
            return fail(std::string("refused by the session"));
        }
        current = LoginItemStatus::enabled;
        return Ok{};
    }
    Result<Ok, std::string> unregisterItem() override {
        ++unregisterCalls;
        current = LoginItemStatus::notRegistered;
        return Ok{};
    }

    LoginItemStatus current = LoginItemStatus::notRegistered;
    bool failRegister = false;
    int registerCalls = 0;
    int unregisterCalls = 0;
};

}  // namespace veska::testkit

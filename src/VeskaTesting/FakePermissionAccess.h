#pragma once

#include <map>
#include <optional>
#include <string>

#include "VeskaUiModel/Platform/PermissionAccess.h"

namespace veska::testkit {

// For tests of the shell: grants as the test sets them; enabling accessibility turns it on unless the test
// makes the bus refuse, and is counted.
class FakePermissionAccess final : public PermissionAccess {
public:
    bool microphoneAnswers() override { return microphone; }
    bool accessibilityEnabled() override { return accessibility; }
    bool syntheticInputAvailable() override { return syntheticInput; }
    bool inputMonitoringAvailable() override { return inputMonitoring; }
    Result<Ok, std::string> enableAccessibility() override {
        ++enableCalls;
        if (refuseEnable) {
            return fail(std::string("refused"));
        }
        accessibility = true;
        return Ok{};
    }
    std::optional<std::string> whyUngrantable(Permission permission) override {
        const auto found = ungrantable.find(permission);
        return found != ungrantable.end() ? std::optional<std::string>(found->second) : std::nullopt;
    }

    bool microphone = true;
    bool accessibility = true;
    bool syntheticInput = true;
    bool inputMonitoring = true;
    bool refuseEnable = false;
    int enableCalls = 0;
    std::map<Permission, std::string> ungrantable;
};

}  // namespace veska::testkit

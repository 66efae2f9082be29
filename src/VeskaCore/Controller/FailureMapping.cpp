/*
 * Sorts a caught transport exception into a take machine input by rethrowing it and looking first
 * at its type, then at its HTTP status, and last at the phase.
 */
#include "VeskaCore/Controller/FailureMapping.h"

#include <optional>
#include <string>
#include <string_view>

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Transport/TransportCloseError.h"

namespace veska {

namespace {

constexpr std::uint16_t kAbnormalClose = 1006;

// No body gives no API information, yet the caller still reports the client as outdated.
std::optional<ApiInfo> outdatedInfo(const TransportCloseError& error) {
    if (!error.body()) {
        return std::nullopt;
    }
    const auto& body = *error.body();
    return ApiCompat::outdated(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

// A failure that is not a refused upgrade, as the phase reports it.
TakeInput lostConnection(FailureMapping::Phase phase, std::uint16_t code, std::optional<std::string> reason) {
    if (phase == FailureMapping::Phase::receiving) {
        return TakeInput::transportClosed(code, std::move(reason));
    }
    // The error input carries text only, so a missing reason is replaced by the code: 1006 becomes
    // "1006".
    return TakeInput::transportError(reason ? std::move(*reason) : std::to_string(code));
}

}  // namespace

TakeInput FailureMapping::inputFor(const std::exception_ptr& failure, Phase phase) {
    try {
        std::rethrow_exception(failure);
    } catch (const TransportCloseError& error) {
        // Without an HTTP status the upgrade was not refused, so the phase decides.
        if (!error.httpStatus()) {
            return lostConnection(phase, error.code(), error.reason());
        }
        // Tested before the general rejection, which would otherwise take 426 as just another
        // status.
        if (*error.httpStatus() == 426) {
            return TakeInput::clientOutdated(outdatedInfo(error));
        }
        return TakeInput::handshakeRejected(*error.httpStatus());
    } catch (const std::exception& error) {
        return lostConnection(phase, kAbnormalClose, std::string(error.what()));
    } catch (...) {
        return lostConnection(phase, kAbnormalClose, std::string("unknown error"));
    }
}

}  // namespace veska

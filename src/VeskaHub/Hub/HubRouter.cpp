/*
 * Decides which editor client gets a take's final and follows that final until it is confirmed or
 * withdrawn. Client messages enter through received, which stores hellos and focus reports in
 * connections_; routeFinal reads these to choose a client and adds a pending record to finals_.
 * The record leaves pending through the client's own report, a timeout in tick, a lost connection
 * or revokeNow, and each way except a successful report gives a revoke followed by showBubble.
 * After routeFinal the caller still has to ask finalEffect for the message to send.
 */
#include "VeskaHub/Hub/HubRouter.h"

#include <algorithm>

#include "VeskaHub/WebSocket/HubWordChannel.h"

namespace veska {

void HubRouter::connected(std::int64_t id, std::uint64_t nowMs) {
    connections_[id] = ConnectionState{id, nowMs, nowMs, std::nullopt, std::nullopt};
}

std::vector<HubEffect> HubRouter::received(const HubMessage& message, std::int64_t id, std::uint64_t nowMs) {
    ConnectionState& connection =
        connections_.try_emplace(id, ConnectionState{id, nowMs, nowMs, std::nullopt, std::nullopt}).first->second;
    // Set before the message is judged, so even one that is ignored below keeps the connection
    // alive.
    connection.lastSeenMs = nowMs;

    if (const auto* hello = message.as<HubMessage::Hello>()) {
        // A hello of the wrong kind for the id's server is ignored and keeps whatever hello was accepted
        // before.
        if (hello->kind != HubWordChannel::expectedKind(id)) {
            return {};
        }
        connection.hello = HelloRecord{hello->kind, hello->version, hello->caps};
        return {HubEffect::send(id, HubMessage::Welcome{appVersion})};
    }
    // Until a hello has been accepted, focus reports, insert reports and pings are dropped, so
    // such a connection can't become a candidate in routeFinal.
    if (!connection.hello) {
        return {};
    }
    if (const auto* focus = message.as<HubMessage::Focus>()) {
        connection.lastFocus = FocusRecord{focus->canInsert, focus->docKey, focus->title, nowMs};
        return {};
    }
    if (const auto* report = message.as<HubMessage::Inserted>()) {
        return inserted(report->takeId, report->ok, id);
    }
    if (const auto* ping = message.as<HubMessage::Ping>()) {
        return {HubEffect::send(id, HubMessage::Pong{ping->n})};
    }
    return {};
}

// The pointer leads into finals_, so it must not be kept across routeFinal, whose push_back can
// move the records. At most one record matches, because routedTakeIds_ keeps a take from being
// added twice.
HubRouter::FinalRecord* HubRouter::findFinal(const std::string& takeId) {
    auto it = std::find_if(finals_.begin(), finals_.end(), [&](const FinalRecord& r) { return r.takeId == takeId; });
    return it == finals_.end() ? nullptr : &*it;
}

std::vector<HubEffect> HubRouter::inserted(const std::string& takeId, bool ok, std::int64_t id) {
    FinalRecord* record = findFinal(takeId);
    // Only the connection that received the final may report on it.
    if (record == nullptr || record->connectionId != id) {
        return {};
    }
    switch (record->state) {
        case FinalState::pending:
            if (ok) {
                record->state = FinalState::done;
                return {HubEffect::done(takeId)};
            }
            // The state changes before the effects are returned, so a later tick or disconnect no
            // longer finds the record pending and doesn't withdraw it again.
            record->state = FinalState::revoked;
            return {HubEffect::send(record->connectionId, HubMessage::Revoke{takeId}), HubEffect::showBubble(takeId)};
        case FinalState::revoked:
            // A success can still arrive after the withdrawal, for example when the client answers
            // after the timeout; the bubble shown at that point is then closed.
            if (ok) {
                record->state = FinalState::closed;
                return {HubEffect::closeBubble(takeId)};
            }
            return {};
        case FinalState::done:
        case FinalState::closed:
            return {};
    }
    return {};
}

std::vector<HubEffect> HubRouter::disconnected(std::int64_t id) { return dropConnection(id); }

std::vector<HubEffect> HubRouter::dropConnection(std::int64_t id) {
    connections_.erase(id);
    std::vector<HubEffect> effects;
    for (FinalRecord& record : finals_) {
        // Finals already revoked, done or closed are left alone; their bubble was shown earlier or
        // isn't needed.
        if (record.state == FinalState::pending && record.connectionId == id) {
            record.state = FinalState::revoked;
            effects.push_back(HubEffect::send(id, HubMessage::Revoke{record.takeId}));
            effects.push_back(HubEffect::showBubble(record.takeId));
        }
    }
    return effects;
}

HubFinalDecision HubRouter::routeFinal(const std::string& takeId, std::string_view,
                                       const std::vector<std::vector<std::int64_t>>&,
                                       const std::optional<std::string>& frontmostBundleId, std::uint64_t nowMs) {
    // A routed take stays in this set even after its final is revoked, so it is never handed out
    // twice. A noInserter result leaves no trace, and the same take can be tried again.
    if (routedTakeIds_.contains(takeId)) {
        return HubFinalDecision::alreadyRouted();
    }
    const std::optional<std::string> kind = inserterKind(frontmostBundleId);
    if (!kind) {
        return HubFinalDecision::noInserter();
    }
    const ConnectionState* chosen = nullptr;
    for (const auto& [id, connection] : connections_) {
        // The window is added to lastSeenMs because an unsigned subtraction would wrap if nowMs
        // were the smaller. A client last seen at 10000 is still a candidate at 70000 but not at
        // 70001.
        const bool candidate = connection.hello && connection.hello->kind == *kind &&
                               connection.lastSeenMs + livenessWindowMs >= nowMs && connection.lastFocus &&
                               connection.lastFocus->canInsert;
        if (!candidate) {
            continue;
        }
        // Ids ascend through the map, so ">=" lets the larger id win a tie of focus times.
        if (chosen == nullptr || connection.lastFocus->focusAtMs >= chosen->lastFocus->focusAtMs) {
            chosen = &connection;
        }
    }
    if (chosen == nullptr) {
        return HubFinalDecision::noInserter();
    }
    routedTakeIds_.insert(takeId);
    // The answer time counts from this nowMs, the moment of routing, and not from when the message
    // is actually sent.
    finals_.push_back(FinalRecord{takeId, chosen->id, nowMs, FinalState::pending});
    return HubFinalDecision::sentTo(chosen->id);
}

std::optional<HubEffect> HubRouter::finalEffect(const HubFinalDecision& decision, const std::string& takeId,
                                                const std::string& text,
                                                const std::vector<std::vector<std::int64_t>>& uncertain) {
    const std::optional<std::int64_t> id = decision.inserterId();
    if (!id) {
        return std::nullopt;
    }
    return HubEffect::send(*id, HubMessage::Final{takeId, text, uncertain});
}

std::optional<std::string> HubRouter::inserterKind(const std::optional<std::string>& bundleId) {
    // On Linux the frontmost application is named by its window class ("google-chrome", "chromium"), where
    // other desktops give a bundle identifier; the browser extension runs in either browser.
    if (bundleId == "com.google.Chrome" || bundleId == "google-chrome" || bundleId == "chromium") {
        return "gdocs";
    }
    if (bundleId == "com.microsoft.Word") {
        return "word";
    }
    return std::nullopt;
}

std::vector<HubEffect> HubRouter::revokeNow(const std::string& takeId) {
    FinalRecord* record = findFinal(takeId);
    if (record == nullptr || record->state != FinalState::pending) {
        return {};
    }
    record->state = FinalState::revoked;
    return {HubEffect::send(record->connectionId, HubMessage::Revoke{takeId}), HubEffect::showBubble(takeId)};
}

std::vector<std::int64_t> HubRouter::connectionIds(std::string_view kind) const {
    std::vector<std::int64_t> ids;
    for (const auto& [id, connection] : connections_) {
        if (connection.hello && connection.hello->kind == kind) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::vector<HubEffect> HubRouter::tick(std::uint64_t nowMs) {
    std::vector<HubEffect> effects;
    for (FinalRecord& record : finals_) {
        // A final routed at 1000 is still pending at 2499 and is withdrawn by the first tick at
        // 2500 or later.
        if (record.state == FinalState::pending && nowMs >= record.sentAtMs + answerTimeMs) {
            record.state = FinalState::revoked;
            effects.push_back(HubEffect::send(record.connectionId, HubMessage::Revoke{record.takeId}));
            effects.push_back(HubEffect::showBubble(record.takeId));
        }
    }
    // The ids are gathered first because dropConnection erases from connections_, which would
    // invalidate the iterator of a loop still running over it.
    std::vector<std::int64_t> idle;
    for (const auto& [id, connection] : connections_) {
        if (connection.lastSeenMs + livenessWindowMs < nowMs) {
            idle.push_back(id);
        }
    }
    for (std::int64_t id : idle) {
        // Finals that timed out above are already revoked, so this adds effects only for those
        // still waiting for their answer.
        std::vector<HubEffect> dropped = dropConnection(id);
        effects.insert(effects.end(), std::make_move_iterator(dropped.begin()), std::make_move_iterator(dropped.end()));
    }
    return effects;
}

}  // namespace veska

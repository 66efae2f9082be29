#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaHub/Hub/HubCaps.h"
#include "VeskaHub/Hub/HubEffect.h"
#include "VeskaHub/Hub/HubFinalDecision.h"
#include "VeskaHub/Hub/HubMessage.h"

namespace veska {

// The hub's decision logic, free of input and output: it knows the editor clients by connection id (their
// hello and latest focus report) and every final handed to one of them; it answers client messages, picks the
// client that receives a take's final, withdraws finals not confirmed within 1.5 s and forgets connections
// silent for over 60 s. Every operation takes the time as milliseconds of a monotonic clock (the owner's
// injected clock; the router never reads one) and returns effects, in the order to carry them out.
//
// A plain value without locks: its owner calls it from one thread (the main executor). Nothing here fails
// loudly: what the router does not take gives no effects.
class HubRouter {
public:
    enum class FinalState { pending, revoked, done, closed };

    struct HelloRecord {
        std::string kind;
        std::string version;
        HubCaps caps;
        friend bool operator==(const HelloRecord&, const HelloRecord&) = default;
    };
    struct FocusRecord {
        bool canInsert = false;
        std::string docKey;
        std::optional<std::string> title;
        std::uint64_t focusAtMs = 0;
        friend bool operator==(const FocusRecord&, const FocusRecord&) = default;
    };
    struct ConnectionState {
        std::int64_t id = 0;
        std::uint64_t connectedAtMs = 0;
        std::uint64_t lastSeenMs = 0;
        std::optional<HelloRecord> hello;
        std::optional<FocusRecord> lastFocus;
        friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
    };
    struct FinalRecord {
        std::string takeId;
        std::int64_t connectionId = 0;
        std::uint64_t sentAtMs = 0;
        FinalState state = FinalState::pending;
        friend bool operator==(const FinalRecord&, const FinalRecord&) = default;
    };

    // A pending final is withdrawn once nowMs ≥ sentAtMs + answerTimeMs.
    static constexpr std::uint64_t answerTimeMs = 1500;
    // A connection is live while lastSeenMs + livenessWindowMs ≥ nowMs; a tick drops it after that.
    static constexpr std::uint64_t livenessWindowMs = 60000;

    explicit HubRouter(std::string version) : appVersion(std::move(version)) {}

    // The version sent in every welcome.
    std::string appVersion;

    // A new connection; an existing id starts afresh (hello and focus forgotten).
    void connected(std::int64_t id, std::uint64_t nowMs);
    // One decoded message; a message from an unknown id creates its state first.
    std::vector<HubEffect> received(const HubMessage& message, std::int64_t id, std::uint64_t nowMs);
    // The connection's pending finals are withdrawn (revoke addressed to it, then showBubble), in routing
    // order.
    std::vector<HubEffect> disconnected(std::int64_t id);

    // Chooses the live, focused, insert-ready client of the frontmost application's kind whose focus report
    // is newest (the larger id on a tie). Only a sentTo decision records the take.
    HubFinalDecision routeFinal(const std::string& takeId, std::string_view text,
                                const std::vector<std::vector<std::int64_t>>& uncertain,
                                const std::optional<std::string>& frontmostBundleId, std::uint64_t nowMs);
    // The send of the final message that carries out a sentTo decision; nothing for the other decisions.
    static std::optional<HubEffect> finalEffect(const HubFinalDecision& decision, const std::string& takeId,
                                                const std::string& text,
                                                const std::vector<std::vector<std::int64_t>>& uncertain);
    // "gdocs" for the browser (its bundle identifier, or the Linux application ids "google-chrome" and
    // "chromium"), "word" for the word processor, nothing for any other application (exact match).
    static std::optional<std::string> inserterKind(const std::optional<std::string>& bundleId);

    std::vector<HubEffect> revokeNow(const std::string& takeId);
    // Ids whose accepted hello has exactly this kind, ascending.
    std::vector<std::int64_t> connectionIds(std::string_view kind) const;
    // Withdraws timed-out finals (in routing order), then drops idle connections (ascending id).
    std::vector<HubEffect> tick(std::uint64_t nowMs);

    // Read-only views for the owner's diagnostics and for tests.
    const std::map<std::int64_t, ConnectionState>& connections() const { return connections_; }
    const std::vector<FinalRecord>& finals() const { return finals_; }

private:
    std::vector<HubEffect> inserted(const std::string& takeId, bool ok, std::int64_t id);
    std::vector<HubEffect> dropConnection(std::int64_t id);
    FinalRecord* findFinal(const std::string& takeId);

    std::map<std::int64_t, ConnectionState> connections_;
    std::vector<FinalRecord> finals_;
    std::set<std::string> routedTakeIds_;
};

}  // namespace veska

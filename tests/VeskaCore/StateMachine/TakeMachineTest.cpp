/*
 * Drives the take machine through scripted scenarios with no network, timer or microphone. A
 * scenario is a list of rows fed in order to TakeMachine::transition, which returns the next state
 * and the effects and changes the context in place. The fixture carries state, context and a
 * settable clock from row to row, so a row depends on the ones before it. Small builders make the
 * inputs and the expected effects. Direct checks of the deadline functions and the connect
 * headers, and a seeded random walk, cover what the tables do not.
 */
#include "VeskaCore/StateMachine/TakeMachine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "TakeMachinePrinters.h"
#include "VeskaCore/Model/VeskaEndpoints.h"
#include "VeskaCore/Model/VeskaVersion.h"
#include "VeskaCore/Transport/DeterministicVeskaClock.h"
#include "VeskaCore/Transport/SystemVeskaRNG.h"
#include "VeskaTesting/FixedRNG.h"

namespace veska {
namespace {

// Short names keep the scenario rows on one line each.
using S = TakeState;
using E = TakeEffect;
using I = TakeInput;

constexpr std::uint64_t ms(std::uint64_t milliseconds) { return milliseconds * 1'000'000ULL; }
constexpr std::uint64_t sec(std::uint64_t seconds) { return seconds * 1'000'000'000ULL; }
// Expected where the machine has nothing to wait for and the owner would arm no timer.
constexpr std::optional<std::uint64_t> kNoDeadline = std::nullopt;

// These texts are compared whole, inside the expected state and the failed effect, so a change of
// wording in the machine has to be made here too.
const std::string kServerBusyWaiting = "Server busy \u2014 your recording is waiting";
const std::string kConnectionLostWaiting = "Connection lost \u2014 your recording is waiting";
const std::string kNoTextCameBack = "No text came back \u2014 Retry";
const std::string kTranscriptionDidNotArrive = "Transcription didn't arrive \u2014 Retry";

// Each frame is told apart by its number, its time (frame 3 is at 300 ms) and its first byte. The
// byte keeps only the low eight bits, so frame 256 carries 0 again and differs from frame 0 by
// number and time.
AudioFrame frame(std::uint32_t seq) { return AudioFrame(seq, 1, ms(100) * seq, {static_cast<std::uint8_t>(seq), 0}); }

// Frames 0 to count - 1 in order, which is what the buffer holds after that many audio inputs from
// the start of a take. A count of 0 gives an empty list.
std::vector<AudioFrame> frames(std::uint32_t count) {
    std::vector<AudioFrame> result;
    for (std::uint32_t seq = 0; seq < count; ++seq) {
        result.push_back(frame(seq));
    }
    return result;
}

// ---- Inputs -----------------------------------------------------------------------------------------------

TakeInput start(std::vector<std::string> langs = {"en"}) { return I::startTake(std::move(langs)); }
TakeInput audio(std::uint32_t seq) { return I::audioFrame(frame(seq)); }
TakeInput connected() { return I::transportConnected(); }
TakeInput event(ServerEvent::Payload payload) { return I::serverEvent(ServerEvent{std::move(payload)}); }
// Whether the ack promises paragraphs decides how a final text ends the take: after ack(true) the
// final leads to done with a paragraph tail, without it the machine stays in stopping until the
// connection closes.
TakeInput ack(std::optional<bool> para = std::nullopt) {
    AckEvent ack;
    ack.para = para;
    return event(ack);
}
TakeInput queued(std::uint32_t position, std::uint32_t ahead) {
    QueuedEvent queued;
    queued.position = position;
    queued.ahead = ahead;
    return event(queued);
}
TakeInput admitted() { return event(AdmittedEvent()); }
// A segment counts as committed text: after one, an empty final completes the take even when
// speech was heard.
TakeInput segment() {
    SegmentEvent segment;
    segment.text = "hello";
    segment.t1 = 1.0;
    return event(segment);
}
TakeInput partial() {
    PartialEvent partial;
    partial.engine = "fast";
    partial.text = "hel";
    return event(partial);
}
TakeInput finalText(std::string text) {
    FinalEvent final;
    final.text = std::move(text);
    return event(final);
}
TakeInput para(std::string text) {
    ParaEvent para;
    para.text = std::move(text);
    return event(para);
}
// The reason matters to the machine: "maintenance" leaves the failure streak alone, while the
// default "busy" counts towards it.
TakeInput busy(std::uint64_t retryAfterMs, std::string reason = "busy") {
    BusyEvent busy;
    busy.retryAfterMs = retryAfterMs;
    busy.reason = std::move(reason);
    return event(busy);
}
// The two optional fields stay absent unless given, so a row can tell a service that says nothing
// about retrying from one that says false.
TakeInput error(std::string code, std::string message, std::optional<bool> retryable = std::nullopt,
                std::optional<std::uint64_t> retryAfterMs = std::nullopt) {
    ErrorEvent error;
    error.code = std::move(code);
    error.message = std::move(message);
    error.retryable = retryable;
    error.retryAfterMs = retryAfterMs;
    return event(error);
}
TakeInput closed(std::uint16_t code, std::optional<std::string> reason = std::nullopt) {
    return I::transportClosed(code, std::move(reason));
}

// ---- Effects ----------------------------------------------------------------------------------------------

TakeEffect connectEffect() { return E::connect(VeskaEndpoints::makeWebSocketHeaders({})); }
// The replay flag is false on a take's first attempt and true on the later ones, even when no
// audio has been buffered yet.
TakeEffect startEffect(bool replay, std::vector<std::string> langs = {"en"}) {
    return E::sendStart(std::string(VeskaVersion::clientIdentifier), std::move(langs), replay);
}
// A replay carries the whole take from frame 0, not just what was missed, at a maximum rate of
// 4.0.
TakeEffect replayEffect(std::uint32_t count) { return E::replayBuffer(frames(count), 4.0); }
TakeEffect sendAudio(std::uint32_t seq) { return E::sendAudio(frame(seq)); }
// The closes the machine asks for all carry code 1000 here; only the reason tells them apart.
TakeEffect close(std::string reason) { return E::closeTransport(1000, std::move(reason)); }
TakeEffect retry(std::uint64_t delayMs) { return E::scheduleRetry(delayMs); }

// One row of a scenario: the input fed with the clock at atNs, and everything the machine must answer: the
// next state, the exact ordered effects and the deadline the owner would arm next.
struct Row {
    TakeInput input;
    // Absolute clock time, not a step from the row before. Rows may share a time.
    std::uint64_t atNs;
    TakeState state;
    // Order counts: the start message must come before the replayed audio, and the stop after it.
    std::vector<TakeEffect> effects;
    // Checked on each row, so a row whose input changes nothing still has to repeat the deadline
    // that is pending.
    std::optional<std::uint64_t> deadlineNs;
};

// State and context live through the whole test, so several run calls form one story. Tests also
// write context fields directly to reach a situation without the inputs that lead there. Such
// writes must come after the start of the take, because starting resets the per-take fields.
class TakeMachineTest : public ::testing::Test {
protected:
    // Feeds the rows one by one and checks state, effects and next deadline for each. The checks
    // do not stop the run: after a mismatch the scenario goes on from the state the machine really
    // gave, so the first failing row is the one to look at.
    void run(const std::vector<Row>& rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            const Row& row = rows[i];
            // The context was built with this same clock, so the time has to be set before the
            // transition reads it.
            clock->setTime(row.atNs);
            TakeMachine::Transition result = TakeMachine::transition(state, row.input, context);
            EXPECT_EQ(result.next, row.state);
            EXPECT_EQ(result.effects, row.effects);
            EXPECT_EQ(TakeMachine::nextDeadlineNs(result.next, context), row.deadlineNs);
            // Moved last, since the deadline check above still needs result.next.
            state = std::move(result.next);
        }
    }

    // A take recording on a live connection since atNs, with `count` frames buffered and sent.
    void startRecording(std::uint64_t atNs, std::uint32_t count = 0) {
        // Brings up a live take at a single instant: start, connection, ack. The rows expect a
        // lone connect effect for the start, so no paragraph tail may be open when this is called;
        // a start inside a tail first ends it and closes the old connection. The ack promises no
        // paragraphs.
        run({
            {start(), atNs, S::connecting(), {connectEffect()}, atNs + sec(10)},
            {connected(), atNs, S::connecting(), {startEffect(false), E::clearInterim()}, atNs + sec(10)},
            {ack(), atNs, S::recording(), {}, kNoDeadline},
        });
        // Each frame is its own run and must be answered with exactly one send, so the buffer and
        // the sent audio both hold frames 0 to count - 1.
        for (std::uint32_t seq = 0; seq < count; ++seq) {
            run({{audio(seq), atNs, S::recording(), {sendAudio(seq)}, kNoDeadline}});
        }
    }

    // Declared before context because members are initialised in this order and the context is
    // built from both the clock and the random source.
    std::shared_ptr<DeterministicVeskaClock> clock = std::make_shared<DeterministicVeskaClock>(0);
    // This rule makes retry delays exact. It gives the base less the spread plus one: base 5000
    // with spread 300 gives 4701, and base 30000 with spread 3000 gives 27001. The frequent 701
    // fits a base of 1000 with spread 300.
    std::shared_ptr<testkit::FixedRNG> rng = std::make_shared<testkit::FixedRNG>(testkit::FixedRNG::Rule::lowestDelay);
    TakeMachineContext context = TakeMachineContext::initial(std::string(VeskaVersion::clientIdentifier), clock, rng);
    TakeState state;
};

// ---- A take from start to text ----------------------------------------------------------------------------

TEST_F(TakeMachineTest, NormalTakeWithParagraphTail) {
    const std::string text = "Hello there. How are you?";
    // Frame 0 comes before the connection, so it is only buffered and goes out in the replay;
    // frame 1 is sent directly, before the ack. The connect deadline stays at 110 s until the ack
    // at 100.4 s. Stop safety runs 30 s from the delivered stop: 102.1 s gives 132.1 s. The final
    // at 103 s replaces it with the paragraph deadline, 25 s later at 128 s. Frame 3 comes after
    // the stop and causes no send.
    run({
        {start(), sec(100), S::connecting(), {connectEffect()}, sec(110)},
        {audio(0), sec(100) + ms(50), S::connecting(), {}, sec(110)},
        {connected(),
         sec(100) + ms(200),
         S::connecting(),
         {startEffect(false), E::clearInterim(), replayEffect(1)},
         sec(110)},
        {audio(1), sec(100) + ms(300), S::connecting(), {sendAudio(1)}, sec(110)},
        {ack(true), sec(100) + ms(400), S::recording(), {}, kNoDeadline},
        {audio(2), sec(100) + ms(500), S::recording(), {sendAudio(2)}, kNoDeadline},
        {segment(), sec(101), S::recording(), {}, kNoDeadline},
        {I::stopTake(), sec(102), S::stopping(), {E::sendStop()}, kNoDeadline},
        {audio(3), sec(102) + ms(50), S::stopping(), {}, kNoDeadline},
        {I::stopDelivered(), sec(102) + ms(100), S::stopping(), {}, sec(132) + ms(100)},
        {finalText(text), sec(103), S::done(), {E::completed(text)}, sec(128)},
        {partial(), sec(104), S::done(), {}, sec(128)},
        {para("Hello there.\n\nHow are you?"),
         sec(105),
         S::done(),
         {E::paraEnded(ParaResult::paragraphs("Hello there.\n\nHow are you?", {})), close("para")},
         kNoDeadline},
        {closed(1000), sec(105) + ms(10), S::done(), {}, kNoDeadline},
    });
    // paraAwaited stays true after the tail, as a record that paragraphs were promised for this
    // take; paraTail is what says the wait is still on.
    EXPECT_TRUE(context.paraAwaited);
    EXPECT_FALSE(context.paraTail);
    EXPECT_TRUE(context.bufferedFrames.empty());
}

TEST_F(TakeMachineTest, FinalTextWithoutParagraphsIsTrimmedAndTheServiceCloseEndsTheTake) {
    startRecording(sec(1), 2);
    // Without promised paragraphs the final completes the take but leaves the machine in stopping;
    // the service's close then makes it done. The trimming covers the tab, the U+2028 line
    // separator and the newline as well as spaces.
    run({
        {I::stopTake(), sec(2), S::stopping(), {E::sendStop()}, kNoDeadline},
        {finalText(" \t Hi there\u2028\n"), sec(3), S::stopping(), {E::completed("Hi there")}, kNoDeadline},
        {closed(1000), sec(3), S::done(), {}, kNoDeadline},
    });
    EXPECT_FALSE(context.paraAwaited);
    EXPECT_TRUE(context.bufferedFrames.empty());
}

TEST_F(TakeMachineTest, ParagraphTailEndsOnMismatchTimeoutOrClose) {
    const std::string text = "One. Two.";
    // Starts a new take and brings it into the paragraph tail. The flag is set directly instead of
    // through ack(true). The final at 2 s arrives without a stop and opens a tail that lasts until
    // 27 s.
    const auto intoTail = [this] {
        startRecording(sec(1));
        context.paraOnConnection = true;
        run({{finalText("One. Two."), sec(2), S::done(), {E::completed("One. Two.")}, sec(27)}});
    };
    intoTail();
    // The paragraphs contain a third sentence that the final text lacks, so they count as a
    // mismatch and are not delivered.
    run({{para("One.\n\nTwo. Three."),
          sec(3),
          S::done(),
          {E::paraEnded(ParaResult::missed(ParaMiss::mismatch)), close("para")},
          kNoDeadline}});
    intoTail();
    // One second early the clock input does nothing. At exactly 27 s the deadline counts as
    // reached.
    run({
        {I::clockAdvance(), sec(26), S::done(), {}, sec(27)},
        {I::clockAdvance(),
         sec(27),
         S::done(),
         {E::paraEnded(ParaResult::missed(ParaMiss::timeout)), close("para")},
         kNoDeadline},
    });
    intoTail();
    // The connection is already gone, so the tail ends with no close effect, unlike the mismatch
    // and the timeout. Paragraphs that still arrive afterwards are ignored.
    run({
        {closed(1006, "Connection closed"),
         sec(3),
         S::done(),
         {E::paraEnded(ParaResult::missed(ParaMiss::closed))},
         kNoDeadline},
        {para("One.\n\nTwo."), sec(4), S::done(), {}, kNoDeadline},
    });
    EXPECT_TRUE(context.paraAwaited);
}

TEST_F(TakeMachineTest, NewTakeDuringTheParagraphTailEndsItFirst) {
    startRecording(sec(1), 1);
    // The second ack turns on paragraphs for the connection, so the final at 2 s opens a tail. The
    // new start has to end that tail and close the old connection before it asks for the next one;
    // with the order reversed the close could hit the new connection. The new take then sends its
    // own language.
    run({
        {ack(true), sec(1), S::recording(), {}, kNoDeadline},
        {finalText("Hi."), sec(2), S::done(), {E::completed("Hi.")}, sec(27)},
        {start({"de"}),
         sec(3),
         S::connecting(),
         {E::paraEnded(ParaResult::missed(ParaMiss::newTake)), close("para"), connectEffect()},
         sec(13)},
        {connected(), sec(4), S::connecting(), {startEffect(false, {"de"}), E::clearInterim()}, sec(13)},
    });
    // Both flags belong to the old take. If they survived, the new one would wait for paragraphs
    // that nobody promised it.
    EXPECT_FALSE(context.paraAwaited);
    EXPECT_FALSE(context.paraTail);
}

TEST_F(TakeMachineTest, StopBeforeTheConnectionIsUp) {
    // The stop at 250 ms has no connection to go out on, so it is only remembered, and frame 2
    // after it is dropped: the replay holds two frames. Once connected, the stop follows the
    // replay, otherwise the service would end the take before its audio. The stop is delivered at
    // 1.5 s, but its 30 s start at the ack, so 2 s gives 32 s.
    run({
        {start(), 0, S::connecting(), {connectEffect()}, sec(10)},
        {audio(0), ms(100), S::connecting(), {}, sec(10)},
        {audio(1), ms(200), S::connecting(), {}, sec(10)},
        {I::stopTake(), ms(250), S::connecting(), {}, sec(10)},
        {audio(2), ms(300), S::connecting(), {}, sec(10)},
        {I::stopTake(), ms(350), S::connecting(), {}, sec(10)},
        {connected(),
         sec(1),
         S::stopping(),
         {startEffect(false), E::clearInterim(), replayEffect(2), E::sendStop()},
         sec(10)},
        {I::stopDelivered(), sec(1) + ms(500), S::stopping(), {}, sec(10)},
        // The stop safety starts only once the service took the stream.
        {ack(), sec(2), S::stopping(), {}, sec(32)},
        {finalText("Done"), sec(3), S::stopping(), {E::completed("Done")}, kNoDeadline},
        {closed(1000), sec(3), S::done(), {}, kNoDeadline},
    });
}

// ---- Audio and the cap ------------------------------------------------------------------------------------

TEST_F(TakeMachineTest, TheFrameCapStopsTheTake) {
    // Fills the buffer with frames 0 to 5999. At 100 ms each that is 600 s, or ten minutes of
    // audio.
    startRecording(sec(1), TakeMachine::maxBufferedFrames);
    // Frame 6000 is neither kept nor sent; it acts as a stop. The frame after it changes nothing
    // more, so the cap sends one stop.
    run({
        {audio(6000), sec(601), S::stopping(), {E::sendStop()}, kNoDeadline},
        {audio(6001), sec(601), S::stopping(), {}, kNoDeadline},
    });
    EXPECT_TRUE(context.capReached);
    EXPECT_EQ(context.bufferedFrames.size(), 6000u);
    // The last kept frame is the last one below the cap, which shows that the buffer refuses new
    // audio rather than pushing out the oldest.
    EXPECT_EQ(context.bufferedFrames.back(), frame(5999));
}

TEST_F(TakeMachineTest, CapInputStopsALiveTakeAndOnlyRemembersTheStopOffline) {
    startRecording(sec(1));
    run({{I::tenMinuteCapReached(), sec(2), S::stopping(), {E::sendStop()}, kNoDeadline}});
    EXPECT_TRUE(context.capReached);

    // Offline there is no connection to send a stop on, so the cap leaves the state and its timer
    // alone. The stop is kept in wasStopped for the next attempt, as a user's stop would be.
    run({
        {start(), sec(10), S::connecting(), {connectEffect()}, sec(20)},
        {I::transportError("Connection refused"), sec(11), S::retryingOffline(701), {retry(701)}, sec(131)},
        {I::tenMinuteCapReached(), sec(11), S::retryingOffline(701), {}, sec(131)},
    });
    EXPECT_TRUE(context.capReached);
    EXPECT_TRUE(context.wasStopped);

    // A cap that comes after the user's stop is not a cap.
    startRecording(sec(200));
    run({
        {I::stopTake(), sec(201), S::stopping(), {E::sendStop()}, kNoDeadline},
        {I::tenMinuteCapReached(), sec(202), S::stopping(), {}, kNoDeadline},
    });
    EXPECT_FALSE(context.capReached);
}

TEST_F(TakeMachineTest, AudioIsBufferedInEveryStateAndSentOnlyOnALiveQueuedConnectingOrRecordingTake) {
    // Queued is still a live connection, so frame 0 is sent as well as buffered. After the drop
    // frame 1 is only buffered. The outage window counts from the drop: 150 ms plus 120 s.
    run({
        {start(), 0, S::connecting(), {connectEffect()}, sec(10)},
        {connected(), ms(10), S::connecting(), {startEffect(false), E::clearInterim()}, sec(10)},
        {queued(2, 1), ms(20), S::queued(2, 1), {E::queueProgress(2, 1)}, kNoDeadline},
        {audio(0), ms(100), S::queued(2, 1), {sendAudio(0)}, kNoDeadline},
        {closed(1006, "Connection closed"), ms(150), S::retryingOffline(701), {retry(701)}, ms(150) + sec(120)},
        {audio(1), ms(200), S::retryingOffline(701), {}, ms(150) + sec(120)},
    });
    // Both frames are in the buffer, the sent one too, because the next attempt replays the take
    // from its beginning.
    EXPECT_EQ(context.bufferedFrames, frames(2));
}

// ---- The queue --------------------------------------------------------------------------------------------

TEST_F(TakeMachineTest, QueueWhileRecordingAndStopping) {
    // While the take is queued no deadline runs, even after the stop was delivered, since the
    // service may hold it there for any length of time. Admission at 5 s starts the stop safety at
    // 35 s. Being queued again removes it, and the second admission at 7 s starts a full 30 s
    // anew, giving 37 s.
    run({
        {start(), 0, S::connecting(), {connectEffect()}, sec(10)},
        {connected(), ms(10), S::connecting(), {startEffect(false), E::clearInterim()}, sec(10)},
        {queued(3, 2), sec(1), S::queued(3, 2), {E::queueProgress(3, 2)}, kNoDeadline},
        {queued(2, 1), sec(2), S::queued(2, 1), {E::queueProgress(2, 1)}, kNoDeadline},
        {I::stopTake(), sec(3), S::queuedStopping(), {E::sendStop()}, kNoDeadline},
        {I::stopDelivered(), sec(3), S::queuedStopping(), {}, kNoDeadline},
        {queued(1, 0), sec(4), S::queuedStopping(), {E::queueProgress(1, 0)}, kNoDeadline},
        // Admission arms the stop safety at once: the stop already went out.
        {admitted(), sec(5), S::stopping(), {}, sec(35)},
        {queued(1, 0), sec(6), S::queuedStopping(), {E::queueProgress(1, 0)}, kNoDeadline},
        {admitted(), sec(7), S::stopping(), {}, sec(37)},
    });
    // Once recording has begun without a stop, a queue event is ignored: no state change and no
    // progress shown.
    startRecording(sec(100));
    run({{queued(4, 3), sec(101), S::recording(), {}, kNoDeadline}});
}

// ---- Busy -------------------------------------------------------------------------------------------------

TEST_F(TakeMachineTest, BusyEventThenCloseRetriesWithTheWholeTake) {
    startRecording(sec(1), 2);
    // After the busy event sending stops, but frame 2 is still buffered, so the replay has three
    // frames. The stop given meanwhile changes no state and sends nothing; it is remembered and
    // goes out after the replay on the next connection.
    run({
        {busy(200), sec(2), S::recording(), {E::stopSending()}, kNoDeadline},
        {audio(2), sec(2), S::recording(), {}, kNoDeadline},
        {I::stopTake(), sec(3), S::recording(), {}, kNoDeadline},
        {I::stopDelivered(), sec(3), S::recording(), {}, kNoDeadline},
        // Any end of a connection that was busy is a busy failure, even a normal close; 200 ms is below the
        // floor of the retry delay.
        {closed(1000), sec(4), S::retryingBusy(701), {retry(701)}, kNoDeadline},
        {I::retryTimerFired(), sec(5), S::connecting(), {connectEffect()}, sec(15)},
        {connected(),
         sec(5),
         S::stopping(),
         {startEffect(true), E::clearInterim(), replayEffect(3), E::sendStop()},
         sec(15)},
    });
    EXPECT_EQ(context.failureStreak, 1);
    EXPECT_TRUE(context.hasReplay);
}

TEST_F(TakeMachineTest, MaintenanceBusyRetriesAtTheServiceHintAndNeverCountsTowardsWaiting) {
    startRecording(sec(1));
    // Six rounds, one more than the five ordinary failures that park a take in waiting. If
    // maintenance were counted, the fifth round would end there.
    for (std::uint64_t attempt = 0; attempt < 6; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // Rounds start at 10, 20 and so on up to 60 s, which leaves room for the retry delay of
        // about 5 s.
        const std::uint64_t at = sec(10 * (attempt + 1));
        // The first round uses the recording begun above. The later ones have to reconnect, and
        // get their busy event before any ack.
        if (attempt > 0) {
            run({
                {I::retryTimerFired(), at, S::connecting(), {connectEffect()}, at + sec(10)},
                {connected(), at, S::connecting(), {startEffect(true), E::clearInterim()}, at + sec(10)},
            });
        }
        // The expected state is the current one, copied when the row list is built, because a busy
        // event alone does not move the machine. Round one is recording and has no deadline; the
        // others are connecting and keep theirs.
        run({
            {busy(5000, "maintenance"),
             at,
             state,
             {E::stopSending()},
             attempt == 0 ? kNoDeadline : std::optional(at + sec(10))},
            {I::transportError("Connection reset"), at + ms(1), S::retryingBusy(4701), {retry(4701)}, kNoDeadline},
        });
        EXPECT_EQ(context.failureStreak, 0);
    }
    // The service's hint of 5000 ms is passed on as the base, with a spread of 300, which gives
    // the 4701 above.
    EXPECT_EQ(rng->calls().back(), (std::pair<std::uint64_t, std::uint64_t>{5000, 300}));
}

// ---- Empty final text -------------------------------------------------------------------------------------

TEST_F(TakeMachineTest, EmptyFinalFailsOnlyWhenSpeechWasHeardAndNothingCommitted) {
    struct Case {
        const char* name;
        bool hasSpeech;
        double speechSeconds;
        bool committed;
        bool fails;
    };
    // Speech counts as heard through the flag or through three seconds of level. 3.0 fails and 2.9
    // does not, so the limit itself is included. In the last row a committed segment outweighs
    // both.
    const Case cases[] = {
        {"silence", false, 0.0, false, false},
        {"speech chunks", true, 0.0, false, true},
        {"three seconds of level", false, 3.0, false, true},
        {"just under three seconds", false, 2.9, false, false},
        {"speech but a segment came", true, 5.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startRecording(sec(1), 3);
        // Written after startRecording, since the start of a take clears these fields.
        context.hasSpeech = c.hasSpeech;
        context.nonSilentSpeechSeconds = c.speechSeconds;
        if (c.committed) {
            run({{segment(), sec(2), S::recording(), {}, kNoDeadline}});
        }
        run({{I::stopTake(), sec(3), S::stopping(), {E::sendStop()}, kNoDeadline}});
        // A failed take keeps its three frames for the user's retry. A completed one lets them go
        // and waits in stopping for the close.
        if (c.fails) {
            run({{finalText(" \n\t "), sec(4), S::failed(kNoTextCameBack), {E::failed(kNoTextCameBack)}, kNoDeadline}});
            EXPECT_TRUE(context.failureRetryable);
            EXPECT_EQ(context.bufferedFrames.size(), 3u);
        } else {
            run({{finalText(" \n\t "), sec(4), S::stopping(), {E::completed("")}, kNoDeadline}});
            EXPECT_TRUE(context.bufferedFrames.empty());
        }
    }
}

// A normal close with no final, after the stop or before it (live or connecting), says the service gave no
// text: speech heard fails the take with its audio kept for Retry (segments committed on the way too, since none
// was made final), silence completes it empty. The take always ends in a failure to retry or a completion, never
// in a silent done that leaves a live bubble with no microphone. After a cancel the close just ends the
// connection.
TEST_F(TakeMachineTest, ANormalCloseBeforeOrAfterTheStopIsJudgedLikeAnEmptyFinal) {
    struct Case {
        const char* name;
        bool hasSpeech;
        double speechSeconds;
        bool committed;
        bool fails;
    };
    const Case cases[] = {
        {"silence", false, 0.0, false, false},
        {"speech chunks", true, 0.0, false, true},
        {"three seconds of level", false, 3.0, false, true},
        // No final came: what the service committed on the way was never made final, so the take is kept.
        {"speech and a segment came", true, 5.0, true, true},
    };
    // Runs each case twice, closing after the stop and while still recording, so four cases make
    // eight takes. Both orders must end alike.
    for (const Case& c : cases) {
        for (const bool stoppedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (stoppedFirst ? ", after the stop" : ", while live"));
            startRecording(sec(1), 3);
            context.hasSpeech = c.hasSpeech;
            context.nonSilentSpeechSeconds = c.speechSeconds;
            if (c.committed) {
                run({{segment(), sec(2), S::recording(), {}, kNoDeadline}});
            }
            if (stoppedFirst) {
                run({{I::stopTake(), sec(3), S::stopping(), {E::sendStop()}, kNoDeadline}});
            }
            // The close is also the end of the connection, so a take without speech goes straight
            // to done, where an empty final would have left it in stopping.
            if (c.fails) {
                run({{closed(1000, "done"),
                      sec(4),
                      S::failed(kNoTextCameBack),
                      {E::failed(kNoTextCameBack)},
                      kNoDeadline}});
                EXPECT_TRUE(context.failureRetryable);
                EXPECT_EQ(context.bufferedFrames.size(), 3u);
            } else {
                run({{closed(1000, "done"), sec(4), S::done(), {E::completed("")}, kNoDeadline}});
                EXPECT_TRUE(context.bufferedFrames.empty());
                // A retry could only deliver the empty text again.
                run({{I::userRetryRequested(), sec(5), S::done(), {}, kNoDeadline}});
            }
        }
    }
    // Closed while still connecting (the start message not yet answered), the same.
    context.hasSpeech = false;
    context.nonSilentSpeechSeconds = 0.0;
    // The fixture's speech flags were cleared just above because the last case of the loop left
    // them set.
    run({
        {start(), sec(8), S::connecting(), {connectEffect()}, sec(18)},
        {connected(), sec(8), S::connecting(), {startEffect(false), E::clearInterim()}, sec(18)},
        {closed(1000), sec(9), S::done(), {E::completed("")}, kNoDeadline},
    });
    // In the queue after the stop, the same.
    run({
        {start(), sec(10), S::connecting(), {connectEffect()}, sec(20)},
        {connected(), sec(10), S::connecting(), {startEffect(false), E::clearInterim()}, sec(20)},
        {queued(2, 1), sec(10), S::queued(2, 1), {E::queueProgress(2, 1)}, kNoDeadline},
        {I::stopTake(), sec(11), S::queuedStopping(), {E::sendStop()}, kNoDeadline},
        {closed(1000), sec(12), S::done(), {E::completed("")}, kNoDeadline},
    });
}

TEST_F(TakeMachineTest, UserRetryOfAnEmptyFinalReplaysTheTakeAndStopsAfterIt) {
    startRecording(sec(1), 3);
    context.hasSpeech = true;
    // The retry is possible because the failure kept the audio. Its start message carries the
    // replay flag, and the remembered stop goes out after the three frames, so the new attempt
    // does not go on recording. The deadline counts from the retry at 4 s, not from the connection
    // at 5 s.
    run({
        {I::stopTake(), sec(2), S::stopping(), {E::sendStop()}, kNoDeadline},
        {finalText(""), sec(3), S::failed(kNoTextCameBack), {E::failed(kNoTextCameBack)}, kNoDeadline},
        // The service's close of the failed connection changes nothing.
        {closed(1000), sec(3), S::failed(kNoTextCameBack), {}, kNoDeadline},
        {I::userRetryRequested(), sec(4), S::connecting(), {connectEffect()}, sec(14)},
        {connected(),
         sec(5),
         S::stopping(),
         {startEffect(true), E::clearInterim(), replayEffect(3), E::sendStop()},
         sec(14)},
    });
    // Starting the retry uses up the permission; the next failure has to grant it again.
    EXPECT_FALSE(context.failureRetryable);
}

// ---- Service errors ---------------------------------------------------------------------------------------

TEST_F(TakeMachineTest, ServiceErrorEvents) {
    const std::string tooLong = "Server error: too_long - Recording exceeds the limit";
    startRecording(sec(1), 3);
    // A too-long recording would be refused again, so the failure is final: the audio goes and the
    // user's retry is ignored. The close that follows the error must not replace the message
    // already shown.
    run({
        {error("too_long", "Recording exceeds the limit"),
         sec(2),
         S::failed(tooLong),
         {E::failed(tooLong)},
         kNoDeadline},
        {closed(1011, "too_long"), sec(2), S::failed(tooLong), {}, kNoDeadline},
        {I::userRetryRequested(), sec(3), S::failed(tooLong), {}, kNoDeadline},
    });
    EXPECT_FALSE(context.failureRetryable);
    EXPECT_EQ(context.failureCode, "too_long");
    EXPECT_TRUE(context.bufferedFrames.empty());

    const std::string crashed = "Server error: engine_crash - boom";
    startRecording(sec(10), 3);
    // The event says it can't be retried, yet the take stays retryable with its audio. The user
    // may still ask for another attempt; the flag in the event does not decide that.
    run({{error("engine_crash", "boom", false), sec(11), S::failed(crashed), {E::failed(crashed)}, kNoDeadline}});
    EXPECT_TRUE(context.failureRetryable);
    EXPECT_EQ(context.failureCode, "engine_crash");
    EXPECT_EQ(context.bufferedFrames.size(), 3u);

    // Unavailability is retryable whatever the event says; the retry follows the close.
    startRecording(sec(20), 3);
    // The error only marks the connection. The machine stays in recording until the close arrives,
    // and then retries by itself without adding to the failure streak.
    run({
        {error("transcription_unavailable", "later", false), sec(21), S::recording(), {}, kNoDeadline},
        {closed(1011, ""), sec(22), S::retryingUnavailable(701), {retry(701)}, kNoDeadline},
    });
    EXPECT_EQ(context.failureStreak, 0);

    startRecording(sec(30), 3);
    // An error marked retryable takes the same path, and its hint sets the delay: 8000 less 299
    // gives 7701.
    run({
        {error("rate_limited", "slow down", true, 8000), sec(31), S::recording(), {}, kNoDeadline},
        {closed(1011), sec(32), S::retryingUnavailable(7701), {retry(7701)}, kNoDeadline},
    });
}

// ---- Connection ends --------------------------------------------------------------------------------------

TEST_F(TakeMachineTest, CloseCodeTable) {
    // One end of a connection and what must be left behind. Only the state is listed; the effects
    // and the deadline are worked out from it in the loop.
    struct Case {
        std::uint16_t code;
        std::optional<std::string> reason;
        TakeState state;
        bool failureRetryable;
        std::optional<std::string> failureCode;
        // Out of the three recorded frames: 3 where an automatic or user retry can still use them,
        // 0 where the take is over.
        std::size_t framesKept;
        // Counts towards parking the take in waiting, so it stays 0 for unavailability and for a
        // 1013 with the reason maintenance.
        std::int64_t streak;
    };
    const std::string internal = "Server error: internal (1011)";
    const std::string badRequest = "Protocol error: bad_request (1008)";
    // The code picks the family and the reason refines it. 1008 is final for bad_frame, bad_start
    // and too_long but retryable otherwise. 1011 fails the take unless the reason is
    // transcription_unavailable. 1012 and 1013 are busy, and maintenance spares the streak only
    // with 1013. The other codes, 999 and 4000 among them, are treated as a lost connection.
    const std::vector<Case> cases = {
        // Closed while live with no text and no speech heard: the take completes empty, its audio let go.
        {1000, std::nullopt, S::done(), false, std::nullopt, 0, 0},
        {1000, "bye", S::done(), false, std::nullopt, 0, 0},
        {1008, "bad_frame", S::failed("Protocol error: bad_frame (1008)"), false, "bad_frame", 0, 0},
        {1008, "bad_start", S::failed("Protocol error: bad_start (1008)"), false, "bad_start", 0, 0},
        {1008, "too_long", S::failed("Protocol error: too_long (1008)"), false, "too_long", 0, 0},
        {1008, std::nullopt, S::failed(badRequest), true, "bad_request", 3, 0},
        // A close frame with a code and no text reports an empty reason: the same as none.
        {1008, "", S::failed(badRequest), true, "bad_request", 3, 0},
        {1008, "policy", S::failed("Protocol error: policy (1008)"), true, "policy", 3, 0},
        {1011, std::nullopt, S::failed(internal), true, "internal", 3, 0},
        {1011, "", S::failed(internal), true, "internal", 3, 0},
        {1011, "engine_down", S::failed("Server error: engine_down (1011)"), true, "engine_down", 3, 0},
        {1011, "transcription_unavailable", S::retryingUnavailable(701), false, std::nullopt, 3, 0},
        {1012, std::nullopt, S::retryingBusy(701), false, std::nullopt, 3, 1},
        {1013, "overloaded", S::retryingBusy(701), false, std::nullopt, 3, 1},
        {1013, "maintenance", S::retryingBusy(701), false, std::nullopt, 3, 0},
        {1012, "maintenance", S::retryingBusy(701), false, std::nullopt, 3, 1},
        {1001, "going away", S::retryingOffline(701), false, std::nullopt, 3, 1},
        {1002, std::nullopt, S::retryingOffline(701), false, std::nullopt, 3, 1},
        {1006, "Connection closed", S::retryingOffline(701), false, std::nullopt, 3, 1},
        {1009, std::nullopt, S::retryingOffline(701), false, std::nullopt, 3, 1},
        {1010, std::nullopt, S::retryingOffline(701), false, std::nullopt, 3, 1},
        {999, std::nullopt, S::retryingOffline(701), false, std::nullopt, 3, 1},
        {1014, std::nullopt, S::retryingOffline(701), false, std::nullopt, 3, 1},
        {4000, "app", S::retryingOffline(701), false, std::nullopt, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.reason.value_or("(absent)"));
        startRecording(sec(1), 3);
        // Each expected state implies one effect: a failure reports its message, a retry schedules
        // its delay and a done take completes with empty text. Reading the delay from the state
        // also checks that the state and the effect agree.
        std::vector<TakeEffect> effects;
        if (const auto* failed = c.state.as<S::Failed>()) {
            effects.push_back(E::failed(failed->message));
        } else if (const auto* retrying = c.state.as<S::RetryingBusy>()) {
            effects.push_back(retry(retrying->delayMs));
        } else if (const auto* unavailable = c.state.as<S::RetryingUnavailable>()) {
            effects.push_back(retry(unavailable->delayMs));
        } else if (const auto* offline = c.state.as<S::RetryingOffline>()) {
            effects.push_back(retry(offline->delayMs));
        } else if (c.state.is<S::Done>()) {
            effects.push_back(E::completed(""));
        }
        // Only a lost connection starts the 120 s outage window, here from 2 s to 122 s. Busy and
        // unavailable services answered, so no window runs for them.
        const std::optional<std::uint64_t> deadline =
            c.state.is<S::RetryingOffline>() ? std::optional(sec(2) + sec(120)) : kNoDeadline;
        run({{closed(c.code, c.reason), sec(2), c.state, effects, deadline}});
        EXPECT_EQ(context.failureRetryable, c.failureRetryable);
        EXPECT_EQ(context.failureCode, c.failureCode);
        EXPECT_EQ(context.bufferedFrames.size(), c.framesKept);
        EXPECT_EQ(context.failureStreak, c.streak);
        // A replay is wanted just for the automatic retries at this point; a failed take waits for
        // the user.
        EXPECT_EQ(context.hasReplay, c.state.isRetrying());
        EXPECT_TRUE(context.connectionEnded);
        EXPECT_FALSE(context.isTransportConnected);
    }
}

TEST_F(TakeMachineTest, ALateEndOfAnEndedConnectionIsIgnored) {
    startRecording(sec(1), 1);
    // After the first close the machine has no connection, so whatever still arrives for the old
    // one must not count as another failure, fail the take or revive it. Even a 1011 or a 403,
    // which would fail a live attempt, leaves the retry and its deadline as they are.
    run({
        {closed(1006), sec(2), S::retryingOffline(701), {retry(701)}, sec(122)},
        {closed(1011), sec(2), S::retryingOffline(701), {}, sec(122)},
        {I::transportError("late"), sec(2), S::retryingOffline(701), {}, sec(122)},
        {I::handshakeRejected(403), sec(2), S::retryingOffline(701), {}, sec(122)},
        {I::clientOutdated(std::nullopt), sec(2), S::retryingOffline(701), {}, sec(122)},
        {connected(), sec(2), S::retryingOffline(701), {}, sec(122)},
        {finalText("late"), sec(2), S::retryingOffline(701), {}, sec(122)},
    });
    // Still one: six late inputs followed the drop and none of them was counted.
    EXPECT_EQ(context.failureStreak, 1);
}

TEST_F(TakeMachineTest, RefusedUpgrades) {
    const std::string forbidden = "Handshake failed: 403 forbidden origin";
    struct Case {
        TakeInput input;
        TakeState state;
        std::optional<std::string> failureCode;
        std::optional<ApiInfo> apiInfo;
        std::size_t framesKept;
    };
    // Expected when the refusal brings no details of its own, both for a bare 426 and for an
    // outdated notice without info.
    const ApiInfo defaultInfo(2, std::nullopt, std::nullopt);
    const ApiInfo givenInfo(3, "https://veska.example/update", "Please update");
    // 403 and 426 can't be cured by trying again, so they drop the audio. Other statuses, even 200
    // in place of an upgrade, are handled as a lost connection and keep the two frames.
    const std::vector<Case> cases = {
        {I::handshakeRejected(403), S::failed(forbidden), "forbidden_origin", std::nullopt, 0},
        {I::handshakeRejected(426), S::failed("client_outdated"), "client_outdated", defaultInfo, 0},
        {I::clientOutdated(std::nullopt), S::failed("client_outdated"), "client_outdated", defaultInfo, 0},
        {I::clientOutdated(givenInfo), S::failed("client_outdated"), "client_outdated", givenInfo, 0},
        {I::handshakeRejected(502), S::retryingOffline(701), std::nullopt, std::nullopt, 2},
        {I::handshakeRejected(200), S::retryingOffline(701), std::nullopt, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.state));
        run({
            {start(), sec(1), S::connecting(), {connectEffect()}, sec(11)},
            {audio(0), sec(1), S::connecting(), {}, sec(11)},
            {audio(1), sec(1), S::connecting(), {}, sec(11)},
        });
        const bool fails = c.state.is<S::Failed>();
        // A refused upgrade leaves no open connection, so no close effect is expected. The retried
        // cases get the outage deadline, 2 s plus 120 s.
        run({{c.input,
              sec(2),
              c.state,
              {fails ? E::failed(c.state.as<S::Failed>()->message) : retry(701)},
              fails ? kNoDeadline : std::optional(sec(122))}});
        EXPECT_EQ(context.failureCode, c.failureCode);
        EXPECT_EQ(context.failureApiInfo, c.apiInfo);
        EXPECT_EQ(context.bufferedFrames.size(), c.framesKept);
        EXPECT_FALSE(context.failureRetryable);
        if (fails) {
            // The failure is final: asking again must neither connect nor change the state.
            run({{I::userRetryRequested(), sec(3), c.state, {}, kNoDeadline}});
        }
    }
}

// ---- Drops, waiting and the outage window -----------------------------------------------------------------

TEST_F(TakeMachineTest, FiveDropsInARowParkTheTakeAndASlowAttemptReturnsToWaiting) {
    // The failures come at 1, 3, 14, 16 and 18 s, each of a different kind or stage, and all
    // count. The outage deadline stays at 121 s, measured from the first, so here it is the count
    // that parks the take. In waiting, another start is ignored. A slow attempt needs a single
    // failure to return to waiting, and its message follows the latest cause, busy instead of
    // lost.
    run({
        {start(), 0, S::connecting(), {connectEffect()}, sec(10)},
        {I::transportError("Connection refused"), sec(1), S::retryingOffline(701), {retry(701)}, sec(121)},
        {I::retryTimerFired(), sec(2), S::connecting(), {connectEffect()}, sec(12)},
        {connected(), sec(2), S::connecting(), {startEffect(true), E::clearInterim()}, sec(12)},
        {closed(1006, "Connection closed"), sec(3), S::retryingOffline(701), {retry(701)}, sec(121)},
        {I::retryTimerFired(), sec(4), S::connecting(), {connectEffect()}, sec(14)},
        {I::clockAdvance(), sec(14), S::retryingOffline(701), {close("connect_timeout"), retry(701)}, sec(121)},
        {I::retryTimerFired(), sec(15), S::connecting(), {connectEffect()}, sec(25)},
        {I::handshakeRejected(502), sec(16), S::retryingOffline(701), {retry(701)}, sec(121)},
        {I::retryTimerFired(), sec(17), S::connecting(), {connectEffect()}, sec(27)},
        // The fifth failure in a row: the connection had already ended, so nothing is closed.
        {I::transportError("Connection refused"),
         sec(18),
         S::waiting(kConnectionLostWaiting),
         {retry(27001)},
         kNoDeadline},
        {start(), sec(19), S::waiting(kConnectionLostWaiting), {}, kNoDeadline},
        // The waiting state's own timer starts a slow attempt; any transient failure parks the take again.
        {I::retryTimerFired(), sec(45), S::connecting(), {connectEffect()}, sec(55)},
        {connected(), sec(46), S::connecting(), {startEffect(true), E::clearInterim()}, sec(55)},
        {busy(0), sec(46), S::connecting(), {E::stopSending()}, sec(55)},
        {closed(1013, "overloaded"), sec(47), S::waiting(kServerBusyWaiting), {retry(27001)}, kNoDeadline},
        {I::retryTimerFired(), sec(74), S::connecting(), {connectEffect()}, sec(84)},
        {connected(), sec(75), S::connecting(), {startEffect(true), E::clearInterim()}, sec(84)},
        {ack(), sec(75), S::recording(), {}, kNoDeadline},
    });
    // The ack ends the slow mode, the streak and the outage window together, so the next drop is
    // treated as a first one.
    EXPECT_FALSE(context.slowAttempt);
    EXPECT_EQ(context.failureStreak, 0);
    EXPECT_EQ(context.networkDropStartTimeNs, std::nullopt);
    // The fifth draw is the one for waiting: base 30000 and spread 3000, hence the 27001 in the
    // rows.
    EXPECT_EQ(rng->calls()[4], (std::pair<std::uint64_t, std::uint64_t>{30000, 3000}));
}

// The window is 120 s from the first drop, not from the start of the take: a drop at 5 s gives 125
// s. It ends a row of retries even when fewer than five attempts have failed.
TEST_F(TakeMachineTest, OutageWindow) {
    // The window ends while the take waits for its retry.
    run({
        {start(), sec(1), S::connecting(), {connectEffect()}, sec(11)},
        {I::transportError("Network is unreachable"), sec(5), S::retryingOffline(701), {retry(701)}, sec(125)},
        {I::clockAdvance(), sec(125), S::waiting(kConnectionLostWaiting), {retry(27001)}, kNoDeadline},
    });
    // Entering waiting clears the start of the outage. Left in place, it would stay due and park
    // the next attempt at once.
    EXPECT_EQ(context.networkDropStartTimeNs, std::nullopt);

    // The outage start survives reconnect attempts: the second drop, 120 s later, parks the take.
    run({
        {I::cancelTake(), sec(199), S::idle(), {close("cancelled")}, kNoDeadline},
        {start(), sec(200), S::connecting(), {connectEffect()}, sec(210)},
        {I::transportError("Network is unreachable"), sec(205), S::retryingOffline(701), {retry(701)}, sec(325)},
        {I::retryTimerFired(), sec(315), S::connecting(), {connectEffect()}, sec(325)},
        {closed(1006), sec(325), S::waiting(kConnectionLostWaiting), {retry(27001)}, kNoDeadline},
    });
    // Only two failures were counted, so it was the window and not the streak that parked the
    // take.
    EXPECT_EQ(context.failureStreak, 2);

    // The window ends during an attempt: that connection is closed on the way into waiting.
    run({
        {I::cancelTake(), sec(399), S::idle(), {close("cancelled")}, kNoDeadline},
        {start(), sec(400), S::connecting(), {connectEffect()}, sec(410)},
        {I::transportError("Network is unreachable"), sec(405), S::retryingOffline(701), {retry(701)}, sec(525)},
        {I::retryTimerFired(), sec(520), S::connecting(), {connectEffect()}, sec(525)},
        {I::clockAdvance(),
         sec(525),
         S::waiting(kConnectionLostWaiting),
         {close("waiting"), retry(27001)},
         kNoDeadline},
    });
}

// ---- Deadlines --------------------------------------------------------------------------------------------

TEST_F(TakeMachineTest, ConnectTimeout) {
    // One nanosecond before 10 s nothing happens; at 10 s the attempt is closed and counted as a
    // drop. The close is needed because the attempt may still be under way, as the late connected
    // input shows.
    run({
        {start(), 0, S::connecting(), {connectEffect()}, sec(10)},
        {I::clockAdvance(), sec(10) - 1, S::connecting(), {}, sec(10)},
        {I::clockAdvance(), sec(10), S::retryingOffline(701), {close("connect_timeout"), retry(701)}, sec(130)},
        // The attempt that timed out completes after all: it is no longer the machine's.
        {connected(), sec(10) + ms(5), S::retryingOffline(701), {}, sec(130)},
        {I::retryTimerFired(), sec(11), S::connecting(), {connectEffect()}, sec(21)},
    });
    EXPECT_TRUE(context.hasReplay);
}

TEST_F(TakeMachineTest, AServiceSilentAfterTheUpgradeIsAConnectTimeout) {
    // The upgrade alone does not satisfy the deadline or extend it: connecting at 0.5 s leaves it
    // at 10 s, and connecting at 12 s leaves the second attempt at 21 s. Otherwise a service that
    // accepts and then says nothing could hold the take for good.
    run({
        {start(), 0, S::connecting(), {connectEffect()}, sec(10)},
        {connected(), ms(500), S::connecting(), {startEffect(false), E::clearInterim()}, sec(10)},
        {I::clockAdvance(), sec(10), S::retryingOffline(701), {close("connect_timeout"), retry(701)}, sec(130)},
        {I::retryTimerFired(), sec(11), S::connecting(), {connectEffect()}, sec(21)},
        {connected(), sec(12), S::connecting(), {startEffect(true), E::clearInterim()}, sec(21)},
        // The first answer of the service disarms the connect deadline.
        {queued(3, 2), sec(13), S::queued(3, 2), {E::queueProgress(3, 2)}, kNoDeadline},
        {admitted(), sec(40), S::recording(), {}, kNoDeadline},
    });
    // Being admitted from the queue clears the streak just as an ack does.
    EXPECT_EQ(context.failureStreak, 0);
}

TEST_F(TakeMachineTest, ASilentServiceAfterAnEarlyStopIsAConnectTimeoutToo) {
    // The stop was delivered at 1 s, but the service has answered nothing, so the connect deadline
    // still rules and the take is retried rather than failed. On the second attempt the ack comes
    // before the delivery, so the stop safety starts only with the delivery: 13 s gives 43 s. It
    // needs both, in either order.
    run({
        {start(), 0, S::connecting(), {connectEffect()}, sec(10)},
        {audio(0), ms(100), S::connecting(), {}, sec(10)},
        {I::stopTake(), ms(200), S::connecting(), {}, sec(10)},
        {connected(),
         ms(500),
         S::stopping(),
         {startEffect(false), E::clearInterim(), replayEffect(1), E::sendStop()},
         sec(10)},
        {I::stopDelivered(), sec(1), S::stopping(), {}, sec(10)},
        {I::clockAdvance(), sec(10), S::retryingOffline(701), {close("connect_timeout"), retry(701)}, sec(130)},
        {I::retryTimerFired(), sec(11), S::connecting(), {connectEffect()}, sec(21)},
        {connected(),
         sec(11),
         S::stopping(),
         {startEffect(true), E::clearInterim(), replayEffect(1), E::sendStop()},
         sec(21)},
        {ack(), sec(12), S::stopping(), {}, kNoDeadline},
        {I::stopDelivered(), sec(13), S::stopping(), {}, sec(43)},
    });
}

TEST_F(TakeMachineTest, ABusyServiceThatFallsSilentIsRetriedAsBusy) {
    // A busy event does not disarm the connect deadline. When it passes, the close and the retry
    // happen as for a silent service, but the state is busy, the delay follows the hint (3000 less
    // 299 is 2701) and no outage window starts.
    run({
        {start(), 0, S::connecting(), {connectEffect()}, sec(10)},
        {connected(), ms(500), S::connecting(), {startEffect(false), E::clearInterim()}, sec(10)},
        {busy(3000), sec(1), S::connecting(), {E::stopSending()}, sec(10)},
        {I::clockAdvance(), sec(10), S::retryingBusy(2701), {close("connect_timeout"), retry(2701)}, kNoDeadline},
    });
}

TEST_F(TakeMachineTest, AFinalAnswersTheStreamAndTheTakeCompletesOnce) {
    run({
        {start(), 0, S::connecting(), {connectEffect()}, sec(10)},
        {connected(), ms(500), S::connecting(), {startEffect(false), E::clearInterim()}, sec(10)},
        {I::stopTake(), sec(1), S::stopping(), {E::sendStop()}, sec(10)},
        // No ack came, but the final answers the stream: no connect deadline any more.
        {finalText("Hi."), sec(2), S::stopping(), {E::completed("Hi.")}, kNoDeadline},
        // A service that repeats its final gets no second completion.
        {finalText("Hi."), sec(3), S::stopping(), {}, kNoDeadline},
        {I::clockAdvance(), sec(10), S::stopping(), {}, kNoDeadline},
        // However the connection ends afterwards, the take has its text: it is done, not retried.
        {closed(1006), sec(20), S::done(), {}, kNoDeadline},
        {I::retryTimerFired(), sec(21), S::done(), {}, kNoDeadline},
    });
    // The next take completes again.
    run({
        {start(), sec(30), S::connecting(), {connectEffect()}, sec(40)},
        {connected(), sec(30), S::connecting(), {startEffect(false), E::clearInterim()}, sec(40)},
        {ack(), sec(30), S::recording(), {}, kNoDeadline},
        {I::stopTake(), sec(31), S::stopping(), {E::sendStop()}, kNoDeadline},
        {finalText("Again."), sec(32), S::stopping(), {E::completed("Again.")}, kNoDeadline},
        {I::transportError("reset"), sec(33), S::done(), {}, kNoDeadline},
    });
}

TEST_F(TakeMachineTest, StopSafety) {
    startRecording(sec(1), 2);
    // Delivery at 11 s arms the safety for 41 s, and a second delivery at 12 s does not push it
    // back. When it is reached the connection is closed first and the take fails with its audio
    // kept. A final that arrives after that is ignored, since the user has already been told.
    run({
        {I::stopTake(), sec(10), S::stopping(), {E::sendStop()}, kNoDeadline},
        {I::stopDelivered(), sec(11), S::stopping(), {}, sec(41)},
        {I::stopDelivered(), sec(12), S::stopping(), {}, sec(41)},
        {I::clockAdvance(), sec(41) - 1, S::stopping(), {}, sec(41)},
        {I::clockAdvance(),
         sec(41),
         S::failed(kTranscriptionDidNotArrive),
         {close("no_final"), E::failed(kTranscriptionDidNotArrive)},
         kNoDeadline},
        {finalText("too late"), sec(42), S::failed(kTranscriptionDidNotArrive), {}, kNoDeadline},
        {closed(1000), sec(42), S::failed(kTranscriptionDidNotArrive), {}, kNoDeadline},
    });
    EXPECT_TRUE(context.failureRetryable);
    // This failure comes from the machine's own timer and not from the service, so there is no
    // service code to keep.
    EXPECT_EQ(context.failureCode, std::nullopt);
    EXPECT_EQ(context.bufferedFrames.size(), 2u);

    // A final, busy or error event means the service answered: no stop safety.
    for (const TakeInput& answer : {finalText("x"), busy(0), error("transcription_unavailable", "later")}) {
        startRecording(sec(100), 1);
        run({
            {I::stopTake(), sec(101), S::stopping(), {E::sendStop()}, kNoDeadline},
            {I::stopDelivered(), sec(102), S::stopping(), {}, sec(132)},
        });
        // Stepped by hand instead of through run, because the three answers lead to different
        // effects and only the missing deadline matters here.
        clock->setTime(sec(103));
        TakeMachine::Transition result = TakeMachine::transition(state, answer, context);
        EXPECT_EQ(TakeMachine::nextDeadlineNs(result.next, context), kNoDeadline);
        state = result.next;
        // The clock reaches the old safety deadline of 132 s; neither a failure nor a close may
        // follow.
        run({{I::clockAdvance(), sec(132), state, {}, kNoDeadline}});
    }
}

TEST_F(TakeMachineTest, NormalizeDeadlinesKeepsOnlyWhatTheStateCanUse) {
    // Sets all three deadlines, so what is gone after the call was removed by it.
    const auto withAll = [] {
        TakeMachineContext c;
        c.connectDeadlineNs = sec(20);
        c.stopSafetyDeadlineNs = sec(30);
        c.paraDeadlineNs = sec(15);
        return c;
    };
    // Connecting can use just the connect deadline; the other two would fire without meaning.
    TakeMachineContext c = withAll();
    TakeMachine::normalizeDeadlines(S::connecting(), c);
    EXPECT_EQ(c.connectDeadlineNs, sec(20));
    EXPECT_EQ(c.stopSafetyDeadlineNs, std::nullopt);
    EXPECT_EQ(c.paraDeadlineNs, std::nullopt);

    c = withAll();
    // With the connection over there is nothing left to time out, even though the state is still
    // connecting.
    c.connectionEnded = true;
    TakeMachine::normalizeDeadlines(S::connecting(), c);
    EXPECT_EQ(c.connectDeadlineNs, std::nullopt);

    c = withAll();
    // An answered connection in stopping swaps which deadline is valid: connect goes, stop safety
    // stays.
    c.admittedOnConnection = true;
    TakeMachine::normalizeDeadlines(S::stopping(), c);
    EXPECT_EQ(c.connectDeadlineNs, std::nullopt);
    EXPECT_EQ(c.stopSafetyDeadlineNs, sec(30));

    c = withAll();
    c.admittedOnConnection = true;
    // An answer to the stop disarms the safety for good, so a deadline that is still set must be
    // removed as well.
    c.stopSafetyDisarmed = true;
    TakeMachine::normalizeDeadlines(S::stopping(), c);
    EXPECT_EQ(c.connectDeadlineNs, std::nullopt);
    EXPECT_EQ(c.stopSafetyDeadlineNs, std::nullopt);

    c = withAll();
    // In done the paragraph deadline survives only because the tail is open.
    c.paraTail = true;
    TakeMachine::normalizeDeadlines(S::done(), c);
    EXPECT_EQ(c.connectDeadlineNs, std::nullopt);
    EXPECT_EQ(c.stopSafetyDeadlineNs, std::nullopt);
    EXPECT_EQ(c.paraDeadlineNs, sec(15));
}

TEST_F(TakeMachineTest, NextDeadlineIsTheEarliestPendingOne) {
    TakeMachineContext c;
    // The outage deadline is worked out from the start of the drop, 5 s plus 120 s. It counts
    // while retrying offline and while connecting again, but not in a busy retry, where the
    // service is known to be there.
    c.networkDropStartTimeNs = sec(5);
    EXPECT_EQ(TakeMachine::nextDeadlineNs(S::retryingOffline(701), c), sec(125));
    EXPECT_EQ(TakeMachine::nextDeadlineNs(S::connecting(), c), sec(125));
    EXPECT_EQ(TakeMachine::nextDeadlineNs(S::retryingBusy(701), c), kNoDeadline);

    // A fresh context drops the outage start of the checks above. Of 20 s and 15 s the earlier
    // wins. The paragraph deadline counts even in connecting: this function does not filter by
    // state, so leftovers have to be cleared by normalizeDeadlines.
    c = TakeMachineContext();
    c.connectDeadlineNs = sec(20);
    c.paraDeadlineNs = sec(15);
    EXPECT_EQ(TakeMachine::nextDeadlineNs(S::connecting(), c), sec(15));
}

// ---- Service-controlled numbers ---------------------------------------------------------------------------

TEST_F(TakeMachineTest, HugeRetryHintsAndLateClocksSaturateInsteadOfWrapping) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The largest base for which base plus the spread of 300 still fits in a signed 64-bit number.
    constexpr std::uint64_t kLargestBase = std::numeric_limits<std::int64_t>::max() - 300;
    startRecording(sec(1));
    // A hint of the full unsigned range is cut to that base before the draw, so the delay is the
    // base less 299. Without the cut, adding the spread could overflow.
    run({
        {busy(kMax), sec(2), S::recording(), {E::stopSending()}, kNoDeadline},
        {closed(1006), sec(3), S::retryingBusy(kLargestBase - 299), {retry(kLargestBase - 299)}, kNoDeadline},
    });
    EXPECT_EQ(rng->calls().back(), (std::pair<std::uint64_t, std::uint64_t>{kLargestBase, 300}));

    // The production random source stays in range for the largest base the machine can pass.
    SystemVeskaRNG system;
    // Real draws vary, so the bounds are checked over a hundred of them; a wrapped sum would fall
    // far outside the range.
    for (int draw = 0; draw < 100; ++draw) {
        const std::uint64_t delay = system.jitter(kLargestBase, 300);
        EXPECT_GE(delay, kLargestBase - 300);
        EXPECT_LE(delay, kLargestBase + 300);
    }

    // A clock near the end of its range: the connect deadline stops at the top instead of wrapping into the
    // past.
    run({
        {start(), kMax - sec(1), S::connecting(), {connectEffect()}, kMax},
        {I::clockAdvance(), kMax - 1, S::connecting(), {}, kMax},
    });
}

// ---- The user's retry, cancel and discard -----------------------------------------------------------------

TEST_F(TakeMachineTest, UserRetryOfAWaitingTakeIsAFreshAttemptThatKeepsRecording) {
    // The retry at 130 s is an ordinary attempt with ten seconds to connect. Frames 0 and 1,
    // captured while offline, are replayed. Frame 2 arrives after the connection and is sent
    // directly. Since no stop was given, the ack leads to recording and not to stopping.
    run({
        {start(), sec(1), S::connecting(), {connectEffect()}, sec(11)},
        {I::transportError("Network is unreachable"), sec(5), S::retryingOffline(701), {retry(701)}, sec(125)},
        {audio(0), sec(6), S::retryingOffline(701), {}, sec(125)},
        {I::clockAdvance(), sec(125), S::waiting(kConnectionLostWaiting), {retry(27001)}, kNoDeadline},
        {audio(1), sec(126), S::waiting(kConnectionLostWaiting), {}, kNoDeadline},
        {I::userRetryRequested(), sec(130), S::connecting(), {connectEffect()}, sec(140)},
        {connected(), sec(131), S::connecting(), {startEffect(true), E::clearInterim(), replayEffect(2)}, sec(140)},
        {audio(2), sec(131), S::connecting(), {sendAudio(2)}, sec(140)},
        // A retry timer left running by the user's retry fires into the new attempt and is ignored.
        {I::retryTimerFired(), sec(132), S::connecting(), {}, sec(140)},
        {ack(), sec(133), S::recording(), {}, kNoDeadline},
    });
    // The user's retry wipes the failure history, so the new attempt has its full number of drops
    // before waiting again.
    EXPECT_EQ(context.failureStreak, 0);
    EXPECT_FALSE(context.slowAttempt);
    EXPECT_FALSE(context.wasStopped);
}

TEST_F(TakeMachineTest, UserRetryIsIgnoredOutsideWaitingAndRetryableFailures) {
    // Both a live recording and an automatic retry already have their next step. Acting on the
    // request would open a second connection beside it, or skip the delay.
    startRecording(sec(1));
    run({{I::userRetryRequested(), sec(2), S::recording(), {}, kNoDeadline}});
    run({
        {closed(1006), sec(3), S::retryingOffline(701), {retry(701)}, sec(123)},
        {I::userRetryRequested(), sec(3), S::retryingOffline(701), {}, sec(123)},
    });
}

// The take turned to waiting while the key was held; the key came up then. That stop is kept: the replay after
// the user's Retry is stopped right after its audio instead of recording for ever.
TEST_F(TakeMachineTest, AStopGivenWhileWaitingEndsTheReplayAfterRetry) {
    // The first clock input is the connect timeout at 11 s, the second the end of the outage
    // window at 131 s. The stop at 132 s shows no effect: the take stays in waiting and only the
    // context remembers it.
    run({
        {start(), sec(1), S::connecting(), {connectEffect()}, sec(11)},
        {audio(0), sec(1), S::connecting(), {}, sec(11)},
        {audio(1), sec(1), S::connecting(), {}, sec(11)},
        {I::clockAdvance(), sec(11), S::retryingOffline(701), {close("connect_timeout"), retry(701)}, sec(131)},
        {I::clockAdvance(), sec(131), S::waiting(kConnectionLostWaiting), {retry(27001)}, kNoDeadline},
        {I::stopTake(), sec(132), S::waiting(kConnectionLostWaiting), {}, kNoDeadline},
    });
    EXPECT_TRUE(context.wasStopped);
    // The remembered stop sends the new connection straight to stopping, with the stop after the
    // two replayed frames. The ack alone arms no safety, because this stop has not been reported
    // as delivered.
    run({
        {I::userRetryRequested(), sec(140), S::connecting(), {connectEffect()}, sec(150)},
        {connected(),
         sec(141),
         S::stopping(),
         {startEffect(true), E::clearInterim(), replayEffect(2), E::sendStop()},
         sec(150)},
        {ack(), sec(141), S::stopping(), {}, kNoDeadline},
        {finalText("Hi."), sec(142), S::stopping(), {E::completed("Hi.")}, kNoDeadline},
    });
}

TEST_F(TakeMachineTest, CancelAndDiscard) {
    startRecording(sec(1), 2);
    // Cancelling asks for a close and goes to idle at once, without waiting for it.
    run({
        {I::stopTake(), sec(2), S::stopping(), {E::sendStop()}, kNoDeadline},
        {I::cancelTake(), sec(3), S::idle(), {close("cancelled")}, kNoDeadline},
        // Cancel does not end the connection for the machine: a normal close that still arrives finishes it.
        {closed(1000), sec(3), S::done(), {}, kNoDeadline},
    });
    // After a cancel no trace of the take may remain, neither its audio nor its stop; either would
    // leak into the next one.
    EXPECT_TRUE(context.bufferedFrames.empty());
    EXPECT_FALSE(context.wasStopped);
    EXPECT_FALSE(context.hasReplay);

    startRecording(sec(10), 2);
    context.hasSpeech = true;
    // Discarding gives up the failed take together with its audio, so the retry that was possible
    // a second before is ignored.
    run({
        {finalText(""), sec(11), S::failed(kNoTextCameBack), {E::failed(kNoTextCameBack)}, kNoDeadline},
        {I::userDiscardRequested(), sec(12), S::idle(), {close("discarded")}, kNoDeadline},
        {I::userRetryRequested(), sec(13), S::idle(), {}, kNoDeadline},
    });
    EXPECT_FALSE(context.failureRetryable);
    EXPECT_TRUE(context.bufferedFrames.empty());

    // Both work from any state, a waiting take included.
    run({
        {start(), sec(20), S::connecting(), {connectEffect()}, sec(30)},
        {I::clockAdvance(), sec(30), S::retryingOffline(701), {close("connect_timeout"), retry(701)}, sec(150)},
        {I::clockAdvance(), sec(150), S::waiting(kConnectionLostWaiting), {retry(27001)}, kNoDeadline},
        {I::cancelTake(), sec(151), S::idle(), {close("cancelled")}, kNoDeadline},
    });
}

TEST_F(TakeMachineTest, TakeStartResetsEveryPerTakeField) {
    startRecording(sec(1), 2);
    // Makes the old take as dirty as possible: speech data here, then a stop and a failure with a
    // code below. Any of it left over shows in the comparison at the end.
    context.hasSpeech = true;
    context.nonSilentSpeechSeconds = 4;
    context.speechFrameCount = 40;
    run({
        {I::stopTake(), sec(2), S::stopping(), {E::sendStop()}, kNoDeadline},
        {closed(1008, "bad_frame"),
         sec(3),
         S::failed("Protocol error: bad_frame (1008)"),
         {E::failed("Protocol error: bad_frame (1008)")},
         kNoDeadline},
        {start({"fr", "en"}), sec(4), S::connecting(), {connectEffect()}, sec(14)},
    });
    // The new take must look like a fresh context apart from its languages and its connect
    // deadline. Comparing the whole context means that a per-take field covered by its equality is
    // checked without being named here.
    TakeMachineContext expected = TakeMachineContext::initial(std::string(VeskaVersion::clientIdentifier), clock, rng);
    expected.langs = std::vector<std::string>{"fr", "en"};
    expected.isTransportConnected = false;
    expected.connectDeadlineNs = sec(14);
    EXPECT_EQ(context, expected);
}

// A long seeded walk through every kind of input, clock jumps included: whatever the order, the machine keeps
// its invariants and never leaves a deadline that its state cannot use.
TEST_F(TakeMachineTest, RandomWalkKeepsTheInvariants) {
    // The seed is fixed, so a failing step can be reached again. The raw generator output is taken
    // modulo the range instead of going through a standard distribution, whose results may differ
    // between libraries.
    std::mt19937_64 random(20261216);
    const std::vector<TakeInput> inputs = {
        start(),
        audio(1),
        connected(),
        ack(true),
        ack(),
        queued(2, 1),
        admitted(),
        segment(),
        partial(),
        finalText("Hi."),
        finalText(" "),
        para("Hi."),
        busy(1500),
        busy(0, "maintenance"),
        error("too_long", "x"),
        error("transcription_unavailable", "y"),
        error("other", "z", true, 4000),
        closed(1000),
        closed(1006),
        closed(1008),
        closed(1011),
        closed(1012),
        closed(1013, "maintenance"),
        I::transportError("refused"),
        I::handshakeRejected(403),
        I::handshakeRejected(500),
        I::clientOutdated(std::nullopt),
        I::stopTake(),
        I::cancelTake(),
        I::retryTimerFired(),
        I::clockAdvance(),
        I::stopDelivered(),
        I::tenMinuteCapReached(),
        I::userRetryRequested(),
        I::userDiscardRequested(),
    };
    std::uint64_t now = sec(1);
    for (int step = 0; step < 50000; ++step) {
        // Steps are from zero to just under 15 s. Some are longer than the 10 s connect deadline,
        // so inputs also arrive when a deadline is already overdue.
        now += random() % sec(15);
        clock->setTime(now);
        const TakeInput& input = inputs[random() % inputs.size()];
        const TakeState before = state;
        // The owner hands its inputs over by moving them; that form must step exactly as the copying one.
        TakeMachineContext movedContext = context;
        // Works on a copy taken before the real step, because a transition changes its context.
        // The temporary selects the moving form. Both forms get the same delays, as the fixture's
        // random source follows a fixed rule.
        const TakeMachine::Transition moved = TakeMachine::transition(state, TakeInput(input), movedContext);
        TakeMachine::Transition result = TakeMachine::transition(state, input, context);
        state = result.next;
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_EQ(moved, result);
        ASSERT_EQ(movedContext, context);
        ASSERT_LE(context.bufferedFrames.size(), 6000u);
        // Stopping is allowed here as well, because a stop given before the first answer leaves
        // the connect deadline running.
        if (!state.is<S::Connecting>() && !state.is<S::Stopping>()) {
            ASSERT_FALSE(context.connectDeadlineNs.has_value());
        }
        if (!state.is<S::Stopping>()) {
            ASSERT_FALSE(context.stopSafetyDeadlineNs.has_value());
        }
        // Checked in both directions: a tail without a deadline would not end by itself, and a
        // deadline without a tail would fire for nothing.
        ASSERT_EQ(context.paraDeadlineNs.has_value(), context.paraTail);
        // Waiting means that no attempt is under way, so an end of the old connection can't be
        // mistaken for an end of the next.
        if (state.isWaiting()) {
            ASSERT_TRUE(context.connectionEnded);
            ASSERT_FALSE(context.isTransportConnected);
        }
        // The next start message has to announce a replay, since these states follow a failed
        // attempt.
        if (state.isRetrying() || state.isWaiting()) {
            ASSERT_TRUE(context.hasReplay);
        }
        if (context.connectionEnded) {
            ASSERT_FALSE(context.isTransportConnected);
        }
        // The state before the step is needed here: audio may arrive in waiting, but it must not
        // be what leads there.
        if (std::holds_alternative<I::Audio>(input.value()) ||
            std::holds_alternative<I::TenMinuteCapReached>(input.value())) {
            // Captured audio is appended without awaiting anything: a frame and the cap may only queue
            // sends, never start a wait (a connection, a close, a recording to save).
            ASSERT_FALSE(state.isWaiting() && !before.isWaiting());
            for (const TakeEffect& effect : result.effects) {
                ASSERT_TRUE(std::holds_alternative<E::SendAudio>(effect.value()) ||
                            std::holds_alternative<E::SendStop>(effect.value()))
                    << ::testing::PrintToString(effect);
            }
        }
        const std::optional<std::uint64_t> deadline = TakeMachine::nextDeadlineNs(state, context);
        if (deadline && *deadline <= now) {
            // A due deadline must be acted on by clockAdvance, or the owner's timer would fire forever.
            TakeMachineContext copy = context;
            TakeMachine::Transition advanced = TakeMachine::transition(state, I::clockAdvance(), copy);
            const std::optional<std::uint64_t> after = TakeMachine::nextDeadlineNs(advanced.next, copy);
            // A later deadline or none is fine; one that is still due would make the owner's timer
            // fire again at once.
            ASSERT_TRUE(!after || *after > now) << ::testing::PrintToString(before);
        }
    }
}

TEST(TakeMachineHeadersTest, EveryConnectCarriesTheOriginAndApiHeadersOnly) {
    const HttpHeaders headers = VeskaEndpoints::makeWebSocketHeaders({});
    // The exact count is what catches an extra header; the two lookups below would not. at()
    // throws if a name is missing.
    EXPECT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers.at("X-Veska-Api"), "1");
    EXPECT_EQ(headers.at("Origin"), std::string(VeskaEndpoints::originHeaderValue));
}

}  // namespace
}  // namespace veska

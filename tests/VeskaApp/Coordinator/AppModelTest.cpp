#include "VeskaApp/Coordinator/AppModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "TestSupport/FakeHubServer.h"
#include "VeskaApp/Hub/HubService.h"
#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/VeskaVersion.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaInput/Hotkey/KeyboardRelease.h"
#include "VeskaLinux/TestSupport/MainThreadRunner.h"
#include "VeskaTesting/FakeAccessibilityLayer.h"
#include "VeskaTesting/FakeFrontmostApplicationProbe.h"
#include "VeskaTesting/FakePasteKeystroke.h"
#include "VeskaTesting/FixedRNG.h"
#include "VeskaTesting/MemoryClipboardStore.h"
#include "VeskaTesting/MemoryRecordingStore.h"
#include "VeskaTesting/ScriptedTransport.h"
#include "VeskaTesting/VirtualVeskaClock.h"
#include "VeskaUI/AppStore/TextClipboard.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"
#include "VeskaUiModel/MicControl/MicControl.h"

// The shared test doubles are moving from veska::testkit to veska::testkit; name both so either home works.
namespace veska::testkit {}
namespace veska::testkit {}

namespace veska {
namespace {

using namespace veska::testkit;
using namespace veska::testkit;
using veska::testkit::FakeHubServer;

constexpr std::uint64_t kClockStartNs = 1'000'000'000'000;
constexpr std::uint64_t kNsPerMs = 1'000'000;

const std::string kAck = R"({"ev":"ack","format":"s16le","sample_rate":16000,"para":false})";

// A microphone the test speaks into: each frames() call opens a stream the test feeds.
class TestMicrophone final : public VeskaAudioSource {
public:
    AsyncStream<std::vector<std::int16_t>> frames() override {
        auto [stream, continuation] = AsyncStream<std::vector<std::int16_t>>::makeStream();
        continuation.setOnTermination([this](StreamTermination) { ++ended; });
        feed = continuation;
        ++opened;
        return std::move(stream);
    }
    // As a microphone holding samples short of a block: a drain hands `heldBack` on and finishes the stream, or,
    // as one whose server went quiet, answers and never ends it. By default it holds nothing back.
    enum class Drain : std::uint8_t { nothingHeld, handsOnAndEnds, neverEnds };
    bool drain() override {
        ++drains;
        if (drainAs == Drain::nothingHeld) {
            return false;
        }
        if (drainAs == Drain::handsOnAndEnds) {
            feed.yield(std::move(heldBack));
            feed.finish();
        }
        return true;
    }
    int opened = 0;
    int ended = 0;
    int drains = 0;
    Drain drainAs = Drain::nothingHeld;
    std::vector<std::int16_t> heldBack;
    AsyncStream<std::vector<std::int16_t>>::Continuation feed;
};

// A microphone with a device of its own: each frames() call starts a thread that captures `count` chunks of 100 ms,
// one every `interval`, chunk i holding the value i + 1, and notes the clock's reading as each is handed on.
class PacedMicrophone final : public VeskaAudioSource {
public:
    PacedMicrophone(std::shared_ptr<VeskaClock> clock, int count, std::chrono::milliseconds interval)
        : clock_(std::move(clock)), count_(count), interval_(interval) {}
    ~PacedMicrophone() override {
        for (auto& device : devices_) {
            device.join();
        }
    }
    AsyncStream<std::vector<std::int16_t>> frames() override {
        auto [stream, continuation] = AsyncStream<std::vector<std::int16_t>>::makeStream();
        devices_.emplace_back([this, feed = std::move(continuation)]() mutable {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < count_; ++i) {
                std::this_thread::sleep_until(next);
                next += interval_;
                {
                    const std::lock_guard lock(mutex_);
                    capturedAtNs_.push_back(clock_->nowNanoseconds());
                }
                if (!feed.yield(chunk(static_cast<std::int16_t>(i + 1)))) {
                    return;
                }
            }
        });
        return std::move(stream);
    }
    std::vector<std::uint64_t> capturedAtNs() const {
        const std::lock_guard lock(mutex_);
        return capturedAtNs_;
    }

private:
    static std::vector<std::int16_t> chunk(std::int16_t value) { return std::vector<std::int16_t>(1600, value); }

    std::shared_ptr<VeskaClock> clock_;
    const int count_;
    const std::chrono::milliseconds interval_;
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> capturedAtNs_;
    std::vector<std::thread> devices_;
};

// An I/O executor on a thread of its own, as the program's take controller runs on.
class IoThread {
public:
    IoThread() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
    ~IoThread() {
        work_.reset();
        io_.stop();
        thread_.join();
    }
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;
    asio::any_io_executor executor() { return io_.get_executor(); }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

// The shortcut's keys, down while `held`.
class HeldShortcutKeys final : public ShortcutKeys {
public:
    void watch(std::optional<HotkeyCode>, HotkeyModifiers) override {}
    void clear() override {}
    bool down() override { return held; }

    bool held = false;
};

// The fake layer one of whose calls blocks the thread it is called on (as a synchronous call into an application
// that hangs, or a Chromium tree that takes seconds to settle, does) until the test releases it; every other call
// goes straight through. A set blocks always; a snapshot only once armed, and only the first one after.
class BlockingLayer final : public AccessibilityLayer {
public:
    enum class Blocks : std::uint8_t { set, snapshot };
    explicit BlockingLayer(FakeAccessibilityLayer& inner, Blocks blocks = Blocks::set)
        : inner_(inner), blocks_(blocks) {}

    bool secureInputEnabled() override { return inner_.secureInputEnabled(); }
    Awaitable<std::optional<AccessibleElementRef>> focusedElement() override {
        co_return co_await inner_.focusedElement();
    }
    Awaitable<FocusSnapshot> snapshot() override {
        if (blocks_ == Blocks::snapshot) {
            std::unique_lock lock(mutex_);
            if (armed_) {
                armed_ = false;
                block(lock);
            }
        }
        co_return co_await inner_.snapshot();
    }
    Awaitable<WebTreeFacts> webTree() override { co_return co_await inner_.webTree(); }
    Awaitable<std::optional<std::string>> subrole(AccessibleElementRef element) override {
        co_return co_await inner_.subrole(std::move(element));
    }
    Awaitable<std::optional<bool>> isSelectedTextSettable(AccessibleElementRef element) override {
        co_return co_await inner_.isSelectedTextSettable(std::move(element));
    }
    Awaitable<AXTextProbe> probe(AccessibleElementRef element) override {
        co_return co_await inner_.probe(std::move(element));
    }
    Awaitable<std::int32_t> setSelectedText(AccessibleElementRef element, std::string text) override {
        if (blocks_ == Blocks::set) {
            std::unique_lock lock(mutex_);
            block(lock);
        }
        co_return co_await inner_.setSelectedText(std::move(element), std::move(text));
    }
    Awaitable<std::optional<std::int32_t>> processId(AccessibleElementRef element) override {
        co_return co_await inner_.processId(std::move(element));
    }
    Awaitable<std::int32_t> requestTree(std::int32_t pid, std::string attribute) override {
        co_return co_await inner_.requestTree(pid, std::move(attribute));
    }

    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    bool entered() const {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    void block(std::unique_lock<std::mutex>& lock) {
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    FakeAccessibilityLayer& inner_;
    const Blocks blocks_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool entered_ = false;
    bool released_ = false;
};

// The tick's timer on a virtual clock: it fires once the test has moved time to its due moment and pumped the main
// executor, never by itself.
class VirtualTickTimer final : public TickTimer {
public:
    VirtualTickTimer(VeskaClock& clock, asio::any_io_executor executor)
        : clock_(clock), executor_(std::move(executor)) {}
    ~VirtualTickTimer() override { stop(); }
    VirtualTickTimer(const VirtualTickTimer&) = delete;
    VirtualTickTimer& operator=(const VirtualTickTimer&) = delete;

    void start(std::uint64_t dueNs) override {
        stop();
        armed_ = std::make_shared<bool>(true);
        sleeper_ = Task::spawn(executor_, fire(this, &clock_, dueNs, armed_));
    }
    void stop() override {
        if (armed_) {
            *armed_ = false;
            armed_.reset();
        }
        if (sleeper_) {
            sleeper_.cancel();
            sleeper_ = Task();
        }
    }
    bool active() const override { return armed_ && *armed_; }

private:
    // The due moment is absolute: time the test moved before the sleep began counts towards it.
    static Awaitable<void> fire(VirtualTickTimer* timer, VeskaClock* clock, std::uint64_t dueNs,
                                std::weak_ptr<bool> armed) {
        const std::uint64_t nowNs = clock->nowNanoseconds();
        co_await clock->sleep(dueNs > nowNs ? dueNs - nowNs : 0);
        const std::shared_ptr<bool> still = armed.lock();
        if (!still || !*still) {
            co_return;
        }
        *still = false;
        if (timer->onTimeout) {
            timer->onTimeout();
        }
    }

    VeskaClock& clock_;
    asio::any_io_executor executor_;
    std::shared_ptr<bool> armed_;
    Task sleeper_;
};

class NullTextClipboard final : public TextClipboard {
public:
    void writePlainText(std::string_view) override {}
};

// A chunk of 100 ms whose samples all hold `value`, or a loud 300 Hz tone.
std::vector<std::int16_t> chunk(std::int16_t value) { return std::vector<std::int16_t>(1600, value); }
std::vector<std::int16_t> tone(int index) {
    std::vector<std::int16_t> samples(1600);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(index * 1600 + static_cast<int>(i)) / 16000.0;
        samples[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 300 * t));
    }
    return samples;
}

// The first sample of each audio frame the service received.
std::vector<std::int16_t> firstSamples(const ScriptedTransport& transport) {
    std::vector<std::int16_t> firsts;
    for (const auto& sent : transport.sent()) {
        if (sent.message.isBinary()) {
            const auto& bytes = sent.message.bytes();
            const std::size_t at = bytes.size() - 3200;
            firsts.push_back(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8));
        }
    }
    return firsts;
}

// The samples of every audio frame the service received before the stop, and whether any came after it.
struct AudioAroundStop {
    std::size_t beforeStop = 0;
    std::size_t afterStop = 0;
    bool stopSent = false;
};
AudioAroundStop audioAroundStop(const ScriptedTransport& transport, std::size_t headerBytes) {
    AudioAroundStop audio;
    for (const auto& sent : transport.sent()) {
        if (sent.message.isBinary()) {
            (audio.stopSent ? audio.afterStop : audio.beforeStop) += (sent.message.bytes().size() - headerBytes) / 2;
        } else if (sent.message.isText() && sent.message.textValue() == R"({"type":"stop"})") {
            audio.stopSent = true;
        }
    }
    return audio;
}

// The coordinator over the real take controller, whose service the test scripts, with fake platform services.
class AppModelTest : public ::testing::Test {
protected:
    // The desktop's services as fakes, on the test's main executor and virtual clock (the tick's timer too);
    // `layer` stands in for the fixture's accessibility layer.
    AppModel::Services fakeServices(AccessibilityLayer* layer = nullptr) {
        AppModel::Services services = fakeServicesOn(*clock, layer);
        services.tickTimer = [executor = runner.executor()](VeskaClock& on) -> std::unique_ptr<TickTimer> {
            return std::make_unique<VirtualTickTimer>(on, executor);
        };
        return services;
    }

    // The same on another clock, with the program's tick timer.
    AppModel::Services fakeServicesOn(VeskaClock& on, AccessibilityLayer* layer = nullptr) {
        return AppModel::Services{runner.executor(),
                                  on,
                                  frontmost,
                                  layer != nullptr ? *layer : accessibility,
                                  keystroke,
                                  [this] {
                                      auto made = std::make_unique<MemoryClipboardStore>();
                                      clipboard = made.get();
                                      return made;
                                  },
                                  {},
                                  [] { return true; },
                                  {},
                                  {},
                                  &shortcutKeys};
    }

    void SetUp() override {
        defaults = std::make_unique<InMemoryKeyValueStore>();
        store = std::make_unique<AppStore>(*defaults, std::vector<std::string>{"en"}, textClipboard,
                                           [](std::chrono::milliseconds, std::function<void()>) {});
        store->updateSettings([](AppSettings& settings) { settings.insertIntoFocusedField = false; });
        transport = std::make_shared<ScriptedTransport>(clock);
        makeModel(fakeServices());
    }

    // A model over the fixture's store, microphone and transports with these services, begun.
    void makeModel(const AppModel::Services& services) {
        auto io = runner.executor();
        auto clockHandle = clock;
        // Each connection takes the transport the fixture holds at that moment, so a test can give every take
        // a fresh one.
        AppModelTest* fixture = this;
        model = std::make_unique<AppModel>(
            *store, Url::parse("ws://127.0.0.1:1"), [this] { return microphone; }, TakeCoordinator::SpeechGate::applied,
            services,
            [io, clockHandle, fixture](const Url& server, RetentionPolicy retention) {
                return std::make_unique<VeskaTakeController>(
                    io, server, std::string(VeskaVersion::clientIdentifier), [fixture] { return fixture->transport; },
                    clockHandle, std::make_shared<FixedRNG>(fixture->retryDelays), fixture->recordings, retention,
                    VeskaTakeController::ParaRequest::notRequested);
            });
        model->log = [this](const std::string& line) { log.push_back(line); };
        ASSERT_TRUE(runner.run([this]() -> Awaitable<void> { co_await model->begin(); }));
    }

    void TearDown() override {
        if (model) {
            runner.run([this]() -> Awaitable<void> { co_await model->shutdown(); });
        }
    }

    bool until(const std::function<bool()>& done) {
        return MainThreadRunner::pumpUntil(done, std::chrono::seconds(10));
    }

    // Lets virtual time run until `done` holds: the main executor is pumped until what it was given has run, then
    // the clock moves to the next moment a sleeper waits for (the take's timers, the drain's limit, the keys'
    // polls, the tick), and again. False past `limitMs` of virtual time, or when nothing sleeps and nothing
    // comes for 10 s.
    bool letTimeRunUntil(const std::function<bool()>& done, std::uint64_t limitMs = 60'000) {
        const std::uint64_t endNs = clock->nowNanoseconds() + limitMs * kNsPerMs;
        for (;;) {
            if (!runner.settle(8)) {
                return false;
            }
            if (done()) {
                return true;
            }
            if (!until([&] { return done() || clock->nextDeadline().has_value(); })) {
                return false;
            }
            const std::optional<std::uint64_t> next = clock->nextDeadline();
            if (next && *next > endNs) {
                return false;
            }
            if (next) {
                clock->advance(*next - clock->nowNanoseconds());
            }
        }
    }

    // Lets `ms` of virtual time pass, each sleeper that comes due on the way woken at its moment and the main
    // executor pumped after it.
    bool letTimePass(std::uint64_t ms) {
        const std::uint64_t endNs = clock->nowNanoseconds() + ms * kNsPerMs;
        for (;;) {
            if (!runner.settle(8)) {
                return false;
            }
            const std::optional<std::uint64_t> next = clock->nextDeadline();
            const std::uint64_t to = next && *next < endNs ? *next : endNs;
            clock->advance(to - clock->nowNanoseconds());
            if (to == endNs) {
                return runner.settle(8);
            }
        }
    }

    // A push-to-talk take on `connection` (acknowledged as it opens): ten frames, of tone or of silence, reach
    // the service, then the keys come up. True once the stop is on the wire.
    bool speakTenFramesAndStop(ScriptedTransport& connection, bool speak = true) {
        // The shortcut starts a take only once the last one is over: its final may show a turn before its end.
        if (!until([&] {
                const TakeState& last = model->takeState();
                return (last.is<TakeState::Idle>() || last.is<TakeState::Done>()) && !model->starting();
            })) {
            return false;
        }
        connection.serverSendsText(kAck);
        model->shortcut(HotkeyAction::startPushToTalk);
        if (!until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); })) {
            return false;
        }
        for (int i = 0; i < 10; ++i) {
            if (!microphone->feed.yield(speak ? tone(i) : chunk(0))) {
                return false;
            }
        }
        if (!letTimeRunUntil([&] { return firstSamples(connection).size() == 10; })) {
            return false;
        }
        model->shortcut(HotkeyAction::stopPushToTalk);
        return letTimeRunUntil([&] { return connection.sentTexts().size() >= 2; });
    }

    std::string lineStarting(const std::string& start) const {
        for (const auto& line : log) {
            if (line.rfind(start, 0) == 0) {
                return line;
            }
        }
        return {};
    }

    bool logHas(const std::string& start) const {
        for (const auto& line : log) {
            if (line.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    MainThreadRunner runner;
    // Time moves only when a test moves it: the audio's pacing, the take's timers, the drain's limit, the keys'
    // polls, the clipboard's restore, the bubble's own hiding and the tick. Started far from zero, as a
    // machine's monotonic clock is.
    std::shared_ptr<VirtualVeskaClock> clock = std::make_shared<VirtualVeskaClock>(kClockStartNs);
    NullTextClipboard textClipboard;
    std::unique_ptr<InMemoryKeyValueStore> defaults;
    std::unique_ptr<AppStore> store;
    FakeFrontmostApplicationProbe frontmost;
    FakeAccessibilityLayer accessibility;
    FakePasteKeystroke keystroke;
    HeldShortcutKeys shortcutKeys;
    std::shared_ptr<TestMicrophone> microphone = std::make_shared<TestMicrophone>();
    std::shared_ptr<ScriptedTransport> transport;
    // Where the controllers made from now on keep recordings (none by default), and how long they wait between
    // attempts (on the fixture's clock).
    std::shared_ptr<MemoryRecordingStore> recordings;
    FixedRNG::Rule retryDelays = FixedRNG::Rule::baseDelay;
    // The inserter's clipboard, once the model made it.
    MemoryClipboardStore* clipboard = nullptr;
    std::unique_ptr<AppModel> model;
    std::vector<std::string> log;
};

// What is said while the first connection is made reaches the service, first and in order.
TEST_F(AppModelTest, SpeechSaidWhileTheConnectionIsMadeReachesTheServiceFirstAndInOrder) {
    transport->holdConnect();
    model->shortcut(HotkeyAction::startPushToTalk);
    ASSERT_TRUE(until([&] { return microphone->opened == 1 && transport->connectCalled(); }));
    // Capture runs before the connection exists.
    for (std::int16_t value = 1; value <= 3; ++value) {
        ASSERT_TRUE(microphone->feed.yield(chunk(value)));
    }
    ASSERT_TRUE(runner.settle(8));
    EXPECT_TRUE(firstSamples(*transport).empty());

    transport->serverSendsText(kAck);
    transport->releaseConnect();
    ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }));
    ASSERT_TRUE(microphone->feed.yield(chunk(4)));
    ASSERT_TRUE(microphone->feed.yield(chunk(5)));
    ASSERT_TRUE(letTimeRunUntil([&] { return firstSamples(*transport).size() == 5; }));
    EXPECT_EQ(firstSamples(*transport), (std::vector<std::int16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(microphone->ended, 0);

    model->shortcut(HotkeyAction::stopPushToTalk);
    ASSERT_TRUE(until([&] { return microphone->ended == 1; }));
}

// A start gesture during a live take, and stop or cancel gestures with no take, do nothing.
TEST_F(AppModelTest, GesturesActOnlyInTheStatesTheyBelongTo) {
    model->shortcut(HotkeyAction::stopPushToTalk);
    model->shortcut(HotkeyAction::cancel);
    model->shortcut(HotkeyAction::pasteLast);
    ASSERT_TRUE(runner.settle(8));
    EXPECT_FALSE(transport->connectCalled());
    EXPECT_EQ(microphone->opened, 0);

    transport->serverSendsText(kAck);
    model->shortcut(HotkeyAction::startHandsFree);
    ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }));
    model->shortcut(HotkeyAction::startHandsFree);
    ASSERT_TRUE(runner.settle(8));
    EXPECT_EQ(microphone->opened, 1);

    model->shortcut(HotkeyAction::cancel);
    ASSERT_TRUE(until([&] { return microphone->ended == 1 && !AppModel::isLive(model->takeState()); }));
}

// The speech gate: a final from a take without speech is dropped with its line; with speech it is routed.
TEST_F(AppModelTest, AFinalWithoutSpeechIsDroppedAndOneWithSpeechIsRouted) {
    struct Case {
        const char* name;
        bool speak;
    };
    for (const Case& c : {Case{"silence", false}, Case{"speech", true}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        transport = std::make_shared<ScriptedTransport>(clock);
        // A fresh transport per take: the factory hands out the one the fixture holds now.
        model.reset();
        SetUp();
        ASSERT_TRUE(speakTenFramesAndStop(*transport, c.speak));
        transport->serverSendsText(R"({"ev":"final","text":" secret words "})");
        ASSERT_TRUE(until([&] { return logHas("final \xE2\x86\x92"); }));
        if (c.speak) {
            EXPECT_TRUE(logHas("speech: "));
            EXPECT_TRUE(logHas("final \xE2\x86\x92 bubble (phase 1)"));
            ASSERT_EQ(store->log().entries().size(), 1U);
            EXPECT_EQ(store->log().entries().front().text, "secret words");
        } else {
            const std::string dropped = lineStarting("final \xE2\x86\x92 dropped, no speech (voiced=0/");
            EXPECT_NE(dropped.find(", u16=12)"), std::string::npos) << dropped;
            EXPECT_TRUE(store->log().entries().empty());
        }
        for (const auto& line : log) {
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        }
        microphone = std::make_shared<TestMicrophone>();
    }
}

// A stop lets the microphone hand on what it still held (samples short of its block) before the take's stop is
// sent; a microphone that never ends its stream delays the stop only by the drain's limit; a cancel drops what was
// held without asking for it.
TEST_F(AppModelTest, AStopSendsWhatTheMicrophoneHeldBeforeTheStopAndACancelDropsIt) {
    using Drain = TestMicrophone::Drain;
    struct Case {
        const char* name;
        Drain drainAs;
        HotkeyAction gesture;
        std::size_t samplesSent;
        int drainsAsked;
        // How long the capture's end waits (virtual time).
        std::uint64_t waitsMs;
    };
    constexpr std::uint64_t kLimitMs = CaptureSession::drainLimitMs;
    for (const Case& c :
         {Case{"stop, held samples", Drain::handsOnAndEnds, HotkeyAction::stopPushToTalk, 3900, 1, 0},
          Case{"stop, stream never ends", Drain::neverEnds, HotkeyAction::stopPushToTalk, 3200, 1, kLimitMs},
          Case{"stop, nothing held", Drain::nothingHeld, HotkeyAction::stopPushToTalk, 3200, 1, 0},
          Case{"cancel, held samples", Drain::handsOnAndEnds, HotkeyAction::cancel, 3200, 0, 0}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        model.reset();
        microphone = std::make_shared<TestMicrophone>();
        transport = std::make_shared<ScriptedTransport>(clock);
        SetUp();
        transport->serverSendsText(kAck);
        model->shortcut(HotkeyAction::startPushToTalk);
        ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }));
        ASSERT_TRUE(microphone->feed.yield(chunk(1)));
        ASSERT_TRUE(microphone->feed.yield(chunk(2)));
        ASSERT_TRUE(letTimeRunUntil([&] { return firstSamples(*transport).size() == 2; }));
        const std::size_t headerBytes = transport->sent().back().message.bytes().size() - 3200;
        microphone->drainAs = c.drainAs;
        microphone->heldBack = std::vector<std::int16_t>(700, 3);

        const std::uint64_t gestureAtNs = clock->nowNanoseconds();
        model->shortcut(c.gesture);
        ASSERT_TRUE(letTimeRunUntil([&] { return microphone->ended == 1; }));
        EXPECT_EQ(clock->nowNanoseconds() - gestureAtNs, c.waitsMs * kNsPerMs);
        if (c.gesture == HotkeyAction::stopPushToTalk) {
            ASSERT_TRUE(letTimeRunUntil([&] { return audioAroundStop(*transport, headerBytes).stopSent; }));
        } else {
            ASSERT_TRUE(until([&] { return !AppModel::isLive(model->takeState()); }));
        }
        ASSERT_TRUE(runner.settle(8));
        const AudioAroundStop audio = audioAroundStop(*transport, headerBytes);
        EXPECT_EQ(audio.beforeStop, c.samplesSent);
        EXPECT_EQ(audio.afterStop, 0U);
        EXPECT_EQ(microphone->drains, c.drainsAsked);
    }
}

// The audio never waits for the GUI thread: with that thread blocked for two seconds in the middle of a take (a
// long layout, a slow accessibility call), every frame still reaches the service within 200 ms of its capture, and
// those captured during the block reach it during the block.
TEST_F(AppModelTest, FramesReachTheServiceWhileTheGuiThreadIsBlocked) {
    constexpr int kChunks = 60;
    constexpr std::uint64_t kBlockNs = 2'000'000'000;
    constexpr std::uint64_t kDelayLimitNs = 200'000'000;
    TearDown();
    model.reset();
    IoThread io;
    // Real threads against real time: the microphone's device, the GUI thread's block and the delays measured.
    auto realClock = std::make_shared<SystemVeskaClock>();
    auto paced = std::make_shared<PacedMicrophone>(realClock, kChunks, std::chrono::milliseconds(50));
    transport = std::make_shared<ScriptedTransport>(realClock);
    transport->serverSendsText(kAck);
    AppModel::Services services = fakeServicesOn(*realClock);
    services.capture = io.executor();
    auto* fixture = this;
    auto controllers = io.executor();
    std::shared_ptr<VeskaClock> clockHandle = realClock;
    model = std::make_unique<AppModel>(
        *store, Url::parse("ws://127.0.0.1:1"), [paced] { return paced; }, TakeCoordinator::SpeechGate::applied,
        services,
        [controllers, clockHandle, fixture](const Url& server, RetentionPolicy retention) {
            return std::make_unique<VeskaTakeController>(
                controllers, server, std::string(VeskaVersion::clientIdentifier),
                [fixture] { return fixture->transport; }, clockHandle, std::make_shared<FixedRNG>(fixture->retryDelays),
                fixture->recordings, retention, VeskaTakeController::ParaRequest::notRequested);
        });
    ASSERT_TRUE(runner.run([this]() -> Awaitable<void> { co_await model->begin(); }));

    model->shortcut(HotkeyAction::startPushToTalk);
    ASSERT_TRUE(until([&] { return firstSamples(*transport).size() >= 10; }));
    // The scenario: the GUI thread is busy with something else for two seconds while the take goes on.
    std::uint64_t blockedFromNs = 0;
    std::uint64_t blockedUntilNs = 0;
    asio::post(runner.executor(), [&] {
        blockedFromNs = realClock->nowNanoseconds();
        std::this_thread::sleep_for(std::chrono::nanoseconds(kBlockNs));
        blockedUntilNs = realClock->nowNanoseconds();
    });
    ASSERT_TRUE(until([&] { return blockedUntilNs != 0 && firstSamples(*transport).size() == kChunks; }));

    std::vector<std::int16_t> expected(kChunks);
    std::iota(expected.begin(), expected.end(), std::int16_t{1});
    ASSERT_EQ(firstSamples(*transport), expected);
    const std::vector<std::uint64_t> captured = paced->capturedAtNs();
    ASSERT_EQ(captured.size(), std::size_t{kChunks});
    int duringTheBlock = 0;
    for (const auto& sent : transport->sent()) {
        if (!sent.message.isBinary()) {
            continue;
        }
        const auto& bytes = sent.message.bytes();
        const std::size_t at = bytes.size() - 3200;
        const auto index = static_cast<std::size_t>(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8) - 1);
        SCOPED_TRACE(index);
        ASSERT_GE(sent.atNs, captured[index]);
        EXPECT_LE(sent.atNs - captured[index], kDelayLimitNs);
        if (captured[index] > blockedFromNs && sent.atNs < blockedUntilNs) {
            ++duringTheBlock;
        }
    }
    // Two seconds of chunks every 50 ms is forty; half of them leaves room for a slow start of the block.
    EXPECT_GE(duringTheBlock, 20);

    model->shortcut(HotkeyAction::stopPushToTalk);
    ASSERT_TRUE(until([&] { return transport->sentTexts().size() >= 2; }));
    // The controllers live on `io`: they end before it does.
    ASSERT_TRUE(runner.run([this]() -> Awaitable<void> { co_await model->shutdown(); }));
    model.reset();
}

// A quit while a final's set is under way on the accessibility thread: the model's shutdown ends only once that
// set has returned and the run has let go of the model, so the model may go right after it (a run that outlived
// it would touch the freed inserter and paragraph picker, which AddressSanitizer reports). Nothing the cut-short
// run decided reaches the bubble.
TEST_F(AppModelTest, AQuitDuringAFieldInsertionWaitsForItsRunBeforeTheModelGoes) {
    TearDown();
    model.reset();
    IoThread accessibilityThread;
    BlockingLayer layer(accessibility);
    store->updateSettings([](AppSettings& settings) { settings.insertIntoFocusedField = true; });
    auto field = std::make_shared<FakeField>();
    accessibility.focused = field;
    frontmost.current = FrontmostApplication{field->pid, "editor", "Editor", ""};
    AppModel::Services services = fakeServices(&layer);
    services.accessibilityExecutor = accessibilityThread.executor();
    makeModel(services);

    ASSERT_TRUE(speakTenFramesAndStop(*transport));
    transport->serverSendsText(R"({"ev":"final","text":"secret words"})");
    ASSERT_TRUE(until([&] { return layer.entered(); }));

    bool shutDown = false;
    auto quit = [](AppModel* quitting, bool* done) -> Awaitable<void> {
        co_await quitting->shutdown();
        *done = true;
    };
    Task::spawn(runner.executor(), quit(model.get(), &shutDown));
    ASSERT_TRUE(runner.settle(8));
    EXPECT_FALSE(shutDown) << "the shutdown ended while the insertion's set was still under way";
    layer.release();
    ASSERT_TRUE(until([&] { return shutDown; }));
    EXPECT_FALSE(model->bubble().state().is<BubbleState::Inserted>());
    model.reset();
}

// A quick restart while a final's insertion waits on the accessibility thread (a Chromium field's first paste waits
// seconds for its tree to settle): the entry is in the dictation log from the start of that wait, and the final
// still goes into the field once the wait is over, although the next take started meanwhile.
TEST_F(AppModelTest, AFinalWhoseInsertionBeganGoesInWhenTheNextTakeStartsMeanwhile) {
    TearDown();
    model.reset();
    IoThread accessibilityThread;
    BlockingLayer layer(accessibility, BlockingLayer::Blocks::snapshot);
    store->updateSettings([](AppSettings& settings) { settings.insertIntoFocusedField = true; });
    auto field = std::make_shared<FakeField>();
    accessibility.focused = field;
    frontmost.current = FrontmostApplication{field->pid, "editor", "Editor", ""};
    AppModel::Services services = fakeServices(&layer);
    services.accessibilityExecutor = accessibilityThread.executor();
    makeModel(services);

    ASSERT_TRUE(speakTenFramesAndStop(*transport));
    ASSERT_TRUE(runner.settle(8));
    layer.arm();
    transport->serverSendsText(R"({"ev":"final","text":"secret words"})");
    transport->serverCloses(1000, std::string("done"));
    ASSERT_TRUE(until([&] { return layer.entered() && model->takeState().is<TakeState::Done>(); }));
    ASSERT_EQ(store->log().entries().size(), 1U) << "the entry waited for the insertion";
    EXPECT_EQ(store->log().entries().front().text, "secret words");

    transport = std::make_shared<ScriptedTransport>(clock);
    transport->serverSendsText(kAck);
    model->shortcut(HotkeyAction::startPushToTalk);
    ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }));
    layer.release();
    ASSERT_TRUE(until([&] { return logHas("insert \xE2\x86\x92"); })) << "the insertion was called off";
    EXPECT_EQ(field->text, "secret words");
    EXPECT_TRUE(model->bubble().state().is<BubbleState::Live>()) << "the bubble stays with the new take";
    EXPECT_EQ(store->log().entries().size(), 1U);
    // The layer and the accessibility thread are this test's: the model goes before them.
    ASSERT_TRUE(runner.run([this]() -> Awaitable<void> { co_await model->shutdown(); }));
    model.reset();
}

// The 0.1 s tick runs only while something on screen moves with time; otherwise the program sleeps.
TEST(AppModelTickTest, TheTickRunsWhileATakeIsLiveOrTheBubbleHidesOrCountsDownByItself) {
    struct Row {
        const char* name;
        TakeState take;
        BubbleState bubble;
        bool ticks;
    };
    const BubbleState live = BubbleState::live("", "", "Recording");
    const std::vector<Row> rows = {
        {"idle", TakeState::idle(), BubbleState::hidden(), false},
        {"connecting", TakeState::connecting(), live, true},
        {"queued", TakeState::queued(2, 1), live, true},
        {"recording", TakeState::recording(), live, true},
        {"retrying behind the live bubble", TakeState::retryingBusy(2700), live, true},
        {"retry card", TakeState::retryingUnavailable(4000), BubbleState::problem(BubbleProblem::retrying(true, 4)),
         true},
        {"retry card of a take no longer live", TakeState::done(),
         BubbleState::problem(BubbleProblem::retrying(false, 3)), true},
        {"finishing", TakeState::stopping(), live, false},
        {"final waiting for a click", TakeState::done(), BubbleState::final("words"), false},
        {"copied", TakeState::done(), BubbleState::copied("words", 5000), true},
        {"inserted and fading", TakeState::done(), BubbleState::inserted("words", "", InsertFade::inserted(0, false)),
         true},
        {"no text", TakeState::done(), BubbleState::noText(5000), true},
        {"waiting card", TakeState::waiting("Server busy"), BubbleState::problem(BubbleProblem::waiting(true)), false},
        {"failed card", TakeState::failed("gone"), BubbleState::problem(BubbleProblem::failedRetryable()), false},
        {"done and hidden", TakeState::done(), BubbleState::hidden(), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AppModel::needsTick(row.take, row.bubble), row.ticks) << row.name;
    }
}

// The tick follows the take and the bubble: off at rest, on while recording, off while a final waits for its
// click, on while the copied bubble shows, and off again once it has hidden itself.
TEST_F(AppModelTest, TheTickStopsOnceNothingOnScreenMovesWithTime) {
    EXPECT_FALSE(model->ticking());
    transport->serverSendsText(kAck);
    model->shortcut(HotkeyAction::startPushToTalk);
    ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }));
    EXPECT_TRUE(model->ticking());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(microphone->feed.yield(tone(i)));
    }
    ASSERT_TRUE(letTimeRunUntil([&] { return firstSamples(*transport).size() == 10; }));
    model->shortcut(HotkeyAction::stopPushToTalk);
    ASSERT_TRUE(letTimeRunUntil([&] { return transport->sentTexts().size() >= 2; }));
    transport->serverSendsText(R"({"ev":"final","text":"some words"})");
    ASSERT_TRUE(until([&] { return model->bubble().state().is<BubbleState::Final>(); }));
    EXPECT_TRUE(until([&] { return !model->ticking(); })) << "a final waiting for its click";

    model->bubble().clickBody();
    ASSERT_TRUE(model->bubble().state().is<BubbleState::Copied>());
    EXPECT_TRUE(until([&] { return model->ticking(); })) << "the copied bubble hides itself";
    EXPECT_TRUE(letTimeRunUntil([&] { return model->bubble().state() == BubbleState::hidden(); }));
    EXPECT_TRUE(until([&] { return !model->ticking(); }));
}

// The bubble's elapsed time turns on the model's own timer, shot once a second: each shot is armed again for the
// next whole second of the take.
TEST_F(AppModelTest, TheElapsedTimeTurnsOnTheTicksTimer) {
    transport->serverSendsText(kAck);
    model->shortcut(HotkeyAction::startPushToTalk);
    ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }));
    ASSERT_TRUE(runner.settle(8));
    for (const auto& [before, second] : {std::pair<std::string, std::string>{"0:00", "0:01"}, {"0:01", "0:02"}}) {
        // A millisecond short of the whole second the shown one stays; the second's own tick turns it.
        ASSERT_TRUE(letTimePass(999));
        EXPECT_EQ(model->bubble().headerLeft(), before) << second;
        clock->advance(kNsPerMs);
        EXPECT_TRUE(until([&] { return model->bubble().headerLeft() == second; })) << second;
        EXPECT_TRUE(model->ticking()) << second;
    }
}

// The hub is tried first: a final goes to the insert-ready extension of the browser in front. An editor's answer marks
// the bubble inserted only for the take the bubble shows, so a late answer about an earlier take leaves a newer final
// alone.
TEST_F(AppModelTest, FinalsGoToTheHubAndOnlyTheShownTakesAnswerMarksTheBubble) {
    std::vector<std::string> journal;
    FakeHubServer* socket = nullptr;
    HubService::Services services;
    services.socketServer = [&](const std::string&) {
        auto server = std::make_unique<FakeHubServer>("socket", journal, std::nullopt);
        socket = server.get();
        return server;
    };
    // A clock that stands still: no final is withdrawn while the test runs.
    services.nowMs = [] { return std::uint64_t{1000}; };
    services.frontmostApplicationId = [] { return std::optional<std::string>("chromium"); };
    HubService hub(std::string("/unused/hub.sock"), "1.0", HubService::ManifestInstallation::off, services);
    hub.start();
    ASSERT_NE(socket, nullptr);
    socket->readyClient(1, "gdocs");
    model->setHub(&hub);

    // One take with speech whose final is `text`; the take id the extension received.
    auto take = [&](const std::string& text) -> std::string {
        transport = std::make_shared<ScriptedTransport>(clock);
        const std::size_t before = socket->sent.size();
        EXPECT_TRUE(speakTenFramesAndStop(*transport)) << model->takeState().description();
        transport->serverSendsText(R"({"ev":"final","text":")" + text + R"("})");
        transport->serverCloses(1000, std::nullopt);
        EXPECT_TRUE(until([&] { return socket->sent.size() > before; }));
        const auto* final = socket->sent.back().message.as<HubMessage::Final>();
        EXPECT_NE(final, nullptr);
        if (final == nullptr) {
            return {};
        }
        EXPECT_EQ(final->text, text);
        EXPECT_TRUE(until([&] { return model->bubble().state().is<BubbleState::Final>(); }));
        return final->takeId;
    };
    auto answer = [&](const std::string& takeId) {
        socket->callbacks_.onMessage(1, HubMessage::Inserted{takeId, true, "dom", std::nullopt, std::nullopt});
    };

    const std::string first = take("first words");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(logHas("final \xE2\x86\x92 hub (" + first + ", 11)"));
    EXPECT_FALSE(logHas("final \xE2\x86\x92 bubble"));
    const std::string second = take("second words");
    ASSERT_FALSE(second.empty());
    ASSERT_NE(first, second);

    answer(first);
    EXPECT_TRUE(model->bubble().state().is<BubbleState::Final>()) << "a late answer about the first take";
    EXPECT_EQ(hub.pendingTakeIds(), std::set<std::string>{second}) << "the hub settled the first take all the same";
    answer(second);
    ASSERT_TRUE(model->bubble().state().is<BubbleState::Inserted>());
    EXPECT_EQ(model->bubble().state().as<BubbleState::Inserted>()->text, "second words");
    EXPECT_TRUE(hub.pendingTakeIds().empty());
    model->setHub(nullptr);
}

// A final that comes back while the shortcut is still down (the stopping press of a tap, a take that ended by
// itself under the held combination) reaches the bubble and the dictation log at once, but the field only once
// the keys are up: under the combination's grab the field looks unfocused. The take's start focus is read once
// the start press is up as well.
TEST_F(AppModelTest, OnlyTheFieldWaitsForTheShortcutsRelease) {
    store->updateSettings([](AppSettings& settings) { settings.insertIntoFocusedField = true; });
    auto field = std::make_shared<FakeField>();
    accessibility.focused = field;
    // Under the start press the probe answers another application; the field's own once the keys are up.
    frontmost.current = FrontmostApplication{7, "other", "Other", ""};
    shortcutKeys.held = true;
    transport->serverSendsText(kAck);
    model->shortcut(HotkeyAction::startHandsFree);
    ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }));
    ASSERT_TRUE(letTimePass(3 * TakeCoordinator::startFocusPollMs));
    frontmost.current = FrontmostApplication{field->pid, "editor", "Editor", ""};
    shortcutKeys.held = false;
    // The start's poll sees the keys up, and the applications get their moment to take the focus back.
    ASSERT_TRUE(letTimePass(TakeCoordinator::startFocusPollMs + KeyboardRelease::settleMs));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(microphone->feed.yield(tone(i)));
    }
    ASSERT_TRUE(letTimeRunUntil([&] { return firstSamples(*transport).size() == 10; }));

    // The stopping press stays down while the final comes back.
    shortcutKeys.held = true;
    model->shortcut(HotkeyAction::stopHandsFree);
    ASSERT_TRUE(letTimeRunUntil([&] { return transport->sentTexts().size() >= 2; }));
    const int snapshotsBefore = accessibility.snapshotsTaken;
    transport->serverSendsText(R"({"ev":"final","text":"secret words"})");
    ASSERT_TRUE(until([&] { return model->bubble().state().is<BubbleState::Final>(); }));
    ASSERT_EQ(store->log().entries().size(), 1U);
    EXPECT_EQ(store->log().entries().front().appName, std::optional<std::string>("Editor"));
    // The keys' polls go on for half of their limit and find them still down.
    ASSERT_TRUE(letTimePass(KeyboardRelease::limitMs / 2));
    EXPECT_EQ(accessibility.snapshotsTaken, snapshotsBefore) << "the focus was read under the held keys";
    EXPECT_EQ(field->text, "");
    EXPECT_FALSE(logHas("final \xE2\x86\x92"));

    shortcutKeys.held = false;
    ASSERT_TRUE(letTimeRunUntil([&] { return field->text == "secret words"; }));
    EXPECT_TRUE(logHas("keys released after "));
    EXPECT_TRUE(logHas("final \xE2\x86\x92 insert (editable=true secure=false sameApp=true"))
        << lineStarting("final \xE2\x86\x92");
    EXPECT_TRUE(until([&] { return model->bubble().state().is<BubbleState::Inserted>(); }));
}

// The event switch acts on each change alone. The coordinator's controller here lives on an executor that never
// runs, so any question put to it would never be answered: still a completed take reaches the log and the
// bubble, a failed one the store, and the cap the bubble, each at once.
TEST_F(AppModelTest, ApplyingAChangeAsksTheControllerNothing) {
    asio::io_context paused;
    const AppModel::Services services = fakeServices();
    const asio::any_io_executor never = paused.get_executor();
    auto clockHandle = clock;
    int made = 0;
    AppModel coordinator(
        *store, Url::parse("ws://127.0.0.1:1"), [this] { return microphone; }, TakeCoordinator::SpeechGate::skipped,
        services,
        [never, clockHandle, &made](const Url& server, RetentionPolicy retention) {
            ++made;
            return std::make_unique<VeskaTakeController>(
                never, server, std::string(VeskaVersion::clientIdentifier),
                [] { return std::shared_ptr<VeskaTransport>(); }, clockHandle, std::make_shared<FixedRNG>(), nullptr,
                retention, VeskaTakeController::ParaRequest::notRequested);
        });
    ASSERT_EQ(made, 1);
    using C = TakeStateChange;
    coordinator.apply(C::stateChanged(TakeState::idle(), TakeState::recording()));
    EXPECT_TRUE(AppModel::isLive(coordinator.takeState()));
    coordinator.apply(C::capReached());
    EXPECT_TRUE(coordinator.bubble().capReached());
    EXPECT_EQ(coordinator.timerText(), std::string(MicControl::capTimer));
    coordinator.apply(C::stateChanged(TakeState::recording(), TakeState::stopping()));
    coordinator.apply(C::completed("hello world", {{6, 11}}, C::Paragraphs::notAwaited));
    ASSERT_EQ(store->log().entries().size(), 1U);
    EXPECT_EQ(store->log().entries().front().text, "hello world");
    EXPECT_EQ(store->log().entries().front().uncertain, (UncertainRangeList{{6, 11}}));
    EXPECT_TRUE(coordinator.bubble().state().is<BubbleState::Final>());

    coordinator.apply(C::stateChanged(TakeState::stopping(), TakeState::failed("client_outdated")));
    coordinator.apply(C::failed("client_outdated", C::Retry::refused, "client_outdated", std::nullopt));
    EXPECT_EQ(store->apiOutdated(), ApiCompat::defaultOutdatedInfo());
    EXPECT_EQ(made, 1);
}

// Two starts overlap when the bubble's "discard and start new" is pressed while a start still waits for its
// connection: the second start wins. Exactly one capture is left running, it is the second's, and its audio
// reaches the second connection only.
TEST_F(AppModelTest, DiscardAndStartNewDuringAPendingStartLeavesOneTake) {
    const auto first = transport;
    first->holdConnect();
    model->shortcut(HotkeyAction::startPushToTalk);
    ASSERT_TRUE(until([&] { return microphone->opened == 1 && first->connectCalled(); }));
    ASSERT_TRUE(model->starting());
    ASSERT_TRUE(microphone->feed.yield(chunk(1)));

    transport = std::make_shared<ScriptedTransport>(clock);
    const auto second = transport;
    second->serverSendsText(kAck);
    second->holdConnect();
    model->bubble().send(
        BubbleInput::take(TakeStateChange::stateChanged(TakeState::connecting(), TakeState::waiting("busy"))));
    model->bubble().send(BubbleInput::button(BubbleButton::discardAndStartNew));
    ASSERT_TRUE(until([&] { return microphone->opened == 2 && second->connectCalled(); }));
    first->releaseConnect();
    ASSERT_TRUE(runner.settle(8));
    EXPECT_TRUE(model->starting()) << "the first start's end must not end the second's guard";
    second->releaseConnect();
    ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }))
        << model->takeState().description();
    ASSERT_TRUE(runner.settle(8));
    EXPECT_EQ(microphone->ended, 1) << "the first capture ended, the second runs";
    EXPECT_TRUE(AppModel::isLive(model->takeState()));

    for (std::int16_t value = 2; value <= 4; ++value) {
        ASSERT_TRUE(microphone->feed.yield(chunk(value)));
    }
    ASSERT_TRUE(letTimeRunUntil([&] { return firstSamples(*second).size() == 3; }));
    EXPECT_EQ(firstSamples(*second), (std::vector<std::int16_t>{2, 3, 4}));
    EXPECT_TRUE(firstSamples(*first).empty());

    model->shortcut(HotkeyAction::stopPushToTalk);
    ASSERT_TRUE(until([&] { return microphone->ended == 2; }));
}

// Each failure, retry, cancel and discard leaves one diagnostic line, never the dictated text: a take that
// fails, is retried and then cancelled, and one that fails and is discarded. The log excerpt is printed, so a
// run shows what support reads.
TEST_F(AppModelTest, FailuresRetriesCancelsAndDiscardsLeaveOneLineEachWithoutTheText) {
    const std::string dictated = "meet me at the harbour";
    const std::string partial = R"({"ev":"partial","text":")" + dictated + R"("})";
    const std::string failure = R"({"ev":"error","code":"engine_error","message":"the engine stopped"})";
    const auto failedCard = [this] { return model->bubble().state().is<BubbleState::Problem>(); };

    // A failed take, retried, then cancelled while its replay runs.
    transport->serverSendsText(kAck);
    model->shortcut(HotkeyAction::startHandsFree);
    ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }));
    for (int index = 0; index < 3; ++index) {
        ASSERT_TRUE(microphone->feed.yield(tone(index)));
    }
    transport->serverSendsText(partial);
    transport->serverSendsText(failure);
    ASSERT_TRUE(until(failedCard)) << model->takeState().description();
    transport = std::make_shared<ScriptedTransport>(clock);
    transport->serverSendsText(kAck);
    transport->holdClose();
    model->bubble().send(BubbleInput::button(BubbleButton::retry));
    ASSERT_TRUE(until([&] { return transport->connectCalled() && !model->takeState().is<TakeState::Failed>(); }));
    model->run(AppCommand::cancelTake());
    ASSERT_TRUE(until([&] { return logHas("take: cancelled"); }));
    transport->releaseClose();

    // A failed take, discarded.
    transport = std::make_shared<ScriptedTransport>(clock);
    transport->serverSendsText(kAck);
    // The cancel's line is written as it is asked for; the take is over once the controller says idle.
    ASSERT_TRUE(until([&] { return model->takeState().is<TakeState::Idle>() && !model->starting(); }));
    model->shortcut(HotkeyAction::startHandsFree);
    ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }))
        << model->takeState().description();
    ASSERT_TRUE(microphone->feed.yield(tone(0)));
    transport->serverSendsText(failure);
    ASSERT_TRUE(until(failedCard)) << model->takeState().description();
    model->bubble().send(BubbleInput::button(BubbleButton::discard));
    ASSERT_TRUE(until([&] { return logHas("take: discarded"); }));
    ASSERT_TRUE(runner.settle(8));

    std::vector<std::string> takeLines;
    for (const auto& line : log) {
        if (line.rfind("take: ", 0) == 0) {
            takeLines.push_back(line);
        }
        EXPECT_EQ(line.find("harbour"), std::string::npos) << line;
    }
    const std::string failedLine =
        "take: failed (code=engine_error, retry allowed): Server error: engine_error - the engine stopped";
    EXPECT_EQ(takeLines, (std::vector<std::string>{failedLine, "take: retry asked",
                                                   takeLines.size() > 2 ? takeLines[2] : std::string(), failedLine,
                                                   "take: discarded"}));
    if (takeLines.size() > 2) {
        EXPECT_EQ(takeLines[2].rfind("take: cancelled (", 0), 0u) << takeLines[2];
    }
    std::string excerpt;
    for (const auto& line : takeLines) {
        excerpt += "    " + line + "\n";
    }
    std::printf("the take lines of the log:\n%s", excerpt.c_str());
}

// A failure whose cause the controller's reporter already logged (a start message it could not write) gets
// no second line; the hook is asked once per failure.
TEST_F(AppModelTest, AFailureTheReporterLoggedGetsNoSecondLine) {
    int asked = 0;
    model->failureAlreadyLogged = [&asked] {
        ++asked;
        return true;
    };
    const auto failed = TakeStateChange::failed("Protocol error: bad_start (1008)", TakeStateChange::Retry::refused,
                                                std::string("bad_start"));
    model->apply(failed);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(logHas("take: failed"));
    model->failureAlreadyLogged = [] { return false; };
    model->apply(failed);
    EXPECT_EQ(lineStarting("take: failed"),
              "take: failed (code=bad_start, retry refused): Protocol error: bad_start (1008)");
}

// A take that retries by itself or parks waiting says so once per entry into such a state; a state published
// again unchanged adds nothing.
TEST_F(AppModelTest, RetriesAndParkingByTheTakeItselfLeaveOneLineEach) {
    const std::vector<std::pair<TakeState, TakeState>> moves{
        {TakeState::connecting(), TakeState::retryingOffline(764)},
        {TakeState::retryingOffline(764), TakeState::retryingOffline(764)},
        {TakeState::retryingOffline(764), TakeState::connecting()},
        {TakeState::connecting(), TakeState::retryingBusy(2000)},
        {TakeState::retryingBusy(2000), TakeState::waiting("Connection lost")},
        {TakeState::waiting("Connection lost"), TakeState::waiting("Connection lost")},
    };
    for (const auto& [from, to] : moves) {
        model->apply(TakeStateChange::stateChanged(from, to));
    }
    std::vector<std::string> takeLines;
    for (const auto& line : log) {
        if (line.rfind("take: ", 0) == 0) {
            takeLines.push_back(line);
        }
    }
    EXPECT_EQ(takeLines,
              (std::vector<std::string>{"take: retrying (" + TakeState::retryingOffline(764).description() + ")",
                                        "take: retrying (" + TakeState::retryingBusy(2000).description() + ")",
                                        "take: parked (" + TakeState::waiting("Connection lost").description() + ")"}));
}

// Settings that change the server or the retention between takes replace the controller. The retired one may
// still publish about its own take (here its connection closes late); that must not touch the new take.
TEST_F(AppModelTest, AReplacedControllersLateChangeLeavesTheNewTakeAlone) {
    const auto first = transport;
    ASSERT_TRUE(speakTenFramesAndStop(*first));
    first->serverSendsText(R"({"ev":"final","text":"first words"})");
    ASSERT_TRUE(until([&] { return model->bubble().state().is<BubbleState::Final>(); }));
    // The first connection stays open: the service has not closed it yet.
    ASSERT_FALSE(first->closed());

    store->updateSettings([](AppSettings& settings) { settings.storage = StorageOption::keepTextAndAudio; });
    transport = std::make_shared<ScriptedTransport>(clock);
    const auto second = transport;
    second->serverSendsText(kAck);
    model->run(AppCommand::startTake(TakeOrigin::icon));
    ASSERT_TRUE(
        until([&] { return microphone->opened == 2 && AppModel::isLive(model->takeState()) && !model->starting(); }));
    const int endedBefore = microphone->ended;

    first->serverCloses(1000, std::nullopt);
    ASSERT_TRUE(runner.settle(8));
    EXPECT_TRUE(AppModel::isLive(model->takeState())) << model->takeState().description();
    EXPECT_EQ(microphone->ended, endedBefore) << "the new take's capture was stopped";
    ASSERT_TRUE(microphone->feed.yield(chunk(7)));
    ASSERT_TRUE(letTimeRunUntil([&] { return firstSamples(*second).size() == 1; }));
    EXPECT_EQ(firstSamples(*second), (std::vector<std::int16_t>{7}));

    model->shortcut(HotkeyAction::cancel);
    ASSERT_TRUE(until([&] { return !AppModel::isLive(model->takeState()); }));
}

// Each clipboard restore after a paste has its line: how many of the user's formats could not be put back, or
// that a newer copy was left alone. Neither line holds the dictated text.
TEST_F(AppModelTest, ClipboardRestoresAreLoggedWithTheFormatsNotRestored) {
    accessibility.focused = std::make_shared<FakeField>();
    frontmost.current = FrontmostApplication{4242, "chromium", "Chromium", "/usr/bin/chromium"};
    TextInserter& inserter = model->inserter();
    ASSERT_NE(clipboard, nullptr);
    clipboard->userCopies({ClipboardItem{{MemoryClipboardStore::representation("text/plain", "users copy")}}}, 2);
    const std::string arrow = "clipboard \xE2\x86\x92 ";
    auto clipboardLines = [&] {
        std::vector<std::string> lines;
        for (const auto& line : log) {
            if (line.rfind(arrow, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    };
    std::optional<InsertOutcome> outcome;
    ASSERT_TRUE(
        runner.run([&]() -> Awaitable<void> { outcome = co_await inserter.insert("secret one", true, false); }));
    EXPECT_EQ(outcome, InsertOutcome::paste());
    ASSERT_TRUE(letTimeRunUntil([&] { return clipboardLines().size() == 1; }));
    EXPECT_EQ(clipboardLines().back(), arrow + "restored (formatsNotRestored=2)");

    ASSERT_TRUE(
        runner.run([&]() -> Awaitable<void> { outcome = co_await inserter.insert("secret two", true, false); }));
    clipboard->userCopies({ClipboardItem{{MemoryClipboardStore::representation("text/plain", "newer copy")}}});
    ASSERT_TRUE(letTimeRunUntil([&] { return clipboardLines().size() == 2; }));
    EXPECT_EQ(clipboardLines().back(), arrow + "left alone (changed by another application)");
    for (const auto& line : log) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

// ---- every take ends, and says only what is true ----

// A take that turned to waiting while the keys were down: capture ends with the card. Retry replays it and it
// completes: with the keys' release forwarded as its stop, or, when no stop came (hands-free), stopped at once
// because it turned live with no microphone. Its final is routed as any other.
TEST_F(AppModelTest, ATakeReplayedAfterRetryCompletesAndRoutesItsText) {
    struct Case {
        const char* name;
        bool releaseWhileWaiting;
    };
    for (const Case& c : {Case{"keys released while waiting", true}, Case{"no stop given", false}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        model.reset();
        microphone = std::make_shared<TestMicrophone>();
        retryDelays = FixedRNG::Rule::floorDelay;
        transport = std::make_shared<ScriptedTransport>(clock);
        SetUp();
        const auto down = transport;
        down->failConnectWith(
            std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::connection_refused))));
        model->shortcut(HotkeyAction::startPushToTalk);
        ASSERT_TRUE(until([&] { return microphone->opened == 1 && !model->starting(); }));
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(microphone->feed.yield(tone(i)));
        }
        // The attempts' delays pass on the virtual clock.
        ASSERT_TRUE(letTimeRunUntil([&] { return model->takeState().isWaiting(); }))
            << model->takeState().description();
        ASSERT_TRUE(model->bubble().state().is<BubbleState::Problem>());
        // The user still speaks while the take waits: the microphone goes on into the take's buffer.
        EXPECT_EQ(microphone->ended, 0) << "capture ended with the waiting card";
        EXPECT_TRUE(model->capturing());
        ASSERT_TRUE(microphone->feed.yield(tone(10)));
        ASSERT_TRUE(runner.settle(8));
        if (c.releaseWhileWaiting) {
            model->shortcut(HotkeyAction::stopPushToTalk);
            ASSERT_TRUE(until([&] { return microphone->ended == 1; })) << "the stop ends the capture";
            EXPECT_FALSE(model->capturing());
        }

        transport = std::make_shared<ScriptedTransport>(clock);
        const auto up = transport;
        up->serverSendsText(kAck);
        model->bubble().send(BubbleInput::button(BubbleButton::retry));
        if (!c.releaseWhileWaiting) {
            // Live again with its microphone still running: it records until the user stops it.
            ASSERT_TRUE(until([&] { return model->takeState().is<TakeState::Recording>(); }))
                << model->takeState().description();
            model->shortcut(HotkeyAction::stopPushToTalk);
        }
        // The replay is paced on the clock.
        ASSERT_TRUE(letTimeRunUntil([&] {
            const auto texts = up->sentTexts();
            return !texts.empty() && texts.back() == R"({"type":"stop"})";
        })) << model->takeState().description();
        EXPECT_EQ(firstSamples(*up).size(), 11U)
            << "the replay carries the whole take, what was said while it waited too";
        EXPECT_EQ(microphone->opened, 1) << "no microphone is opened for a replay";
        up->serverSendsText(R"({"ev":"final","text":"replayed words"})");
        ASSERT_TRUE(until([&] { return logHas("final \xE2\x86\x92"); }));
        ASSERT_EQ(store->log().entries().size(), 1U);
        EXPECT_EQ(store->log().entries().front().text, "replayed words");
        EXPECT_TRUE(model->bubble().state().is<BubbleState::Final>());
    }
}

// The service closes normally with no final, after the stop or before it (while the user still speaks): with
// speech heard the take fails with its audio kept, its card offers Retry and Discard and the log says so; without,
// the bubble shows the no-text note. Either way the microphone closes and nothing is left saying "speak now".
TEST_F(AppModelTest, ACloseWithoutAFinalEndsInRetryWithSpeechAndTheNoTextNoteWithout) {
    struct Row {
        const char* name;
        bool speak;
        bool stopFirst;
    };
    for (const Row& row : {Row{"speech, after the stop", true, true}, Row{"silence, after the stop", false, true},
                           Row{"speech, while live", true, false}, Row{"silence, while live", false, false}}) {
        SCOPED_TRACE(row.name);
        log.clear();
        model.reset();
        microphone = std::make_shared<TestMicrophone>();
        transport = std::make_shared<ScriptedTransport>(clock);
        SetUp();
        transport->serverSendsText(kAck);
        model->shortcut(HotkeyAction::startPushToTalk);
        ASSERT_TRUE(until([&] { return AppModel::isLive(model->takeState()) && !model->starting(); }));
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(microphone->feed.yield(row.speak ? tone(i) : chunk(0)));
        }
        ASSERT_TRUE(letTimeRunUntil([&] { return firstSamples(*transport).size() == 40; }));
        if (row.stopFirst) {
            model->shortcut(HotkeyAction::stopPushToTalk);
            ASSERT_TRUE(letTimeRunUntil([&] { return transport->sentTexts().size() >= 2; }));
        }
        transport->serverCloses(1000, std::string("done"));
        if (row.speak) {
            ASSERT_TRUE(until([&] { return model->bubble().state().is<BubbleState::Problem>(); }))
                << model->takeState().description();
            const auto presentation = model->bubble().presentation();
            ASSERT_TRUE(presentation);
            EXPECT_EQ(presentation->body, "No text came back \u2014 your recording is saved");
            EXPECT_EQ(presentation->buttons, (std::vector<BubbleButton>{BubbleButton::retry, BubbleButton::discard}));
            EXPECT_EQ(lineStarting("take: failed"),
                      "take: failed (code=none, retry allowed): No text came back \u2014 Retry");
        } else {
            ASSERT_TRUE(until([&] { return model->bubble().state().is<BubbleState::NoText>(); }))
                << model->takeState().description();
            const auto presentation = model->bubble().presentation();
            ASSERT_TRUE(presentation);
            EXPECT_EQ(presentation->body, "No text came back");
        }
        EXPECT_TRUE(until([&] { return microphone->ended == 1; }));
    }
}

// With audio kept, a take that fails in a way the user may retry (an internal error event and a close after
// the stop) has its recording written when its card shows; a write that fails turns the card into "couldn't
// be saved" with Retry and Discard.
TEST_F(AppModelTest, AFailureCardSaysSavedOnlyWhenTheRecordingIsOnDisk) {
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes ? "the write works" : "the write fails");
        model.reset();
        microphone = std::make_shared<TestMicrophone>();
        transport = std::make_shared<ScriptedTransport>(clock);
        recordings = std::make_shared<MemoryRecordingStore>();
        if (!writes) {
            recordings->setSaveOutcome(MemoryRecordingStore::Outcome::fail);
        }
        SetUp();
        store->updateSettings([](AppSettings& settings) { settings.storage = StorageOption::keepTextAndAudio; });
        ASSERT_TRUE(speakTenFramesAndStop(*transport));
        transport->serverSendsText(R"({"ev":"error","code":"internal","message":"engine fault"})");
        transport->serverCloses(1011, std::string("internal"));
        ASSERT_TRUE(until([&] { return model->bubble().state().is<BubbleState::Problem>(); }))
            << model->takeState().description();
        const auto presentation = model->bubble().presentation();
        ASSERT_TRUE(presentation);
        EXPECT_EQ(presentation->buttons, (std::vector<BubbleButton>{BubbleButton::retry, BubbleButton::discard}));
        if (writes) {
            EXPECT_EQ(presentation->body, "Something went wrong \u2014 your recording is saved");
            ASSERT_EQ(recordings->storedIds().size(), 1U);
            EXPECT_EQ(recordings->calls().back().sampleCount, 10U * 1600U);
        } else {
            EXPECT_EQ(presentation->body, "Something went wrong \u2014 your recording couldn't be saved");
            EXPECT_TRUE(recordings->storedIds().empty());
        }
    }
    recordings.reset();
}

// The microphone records from the press: while the first connection is still being made, the bubble already
// says "Recording — speak now".
TEST_F(AppModelTest, ConnectingWithTheMicrophoneOpenSaysSpeakNow) {
    transport->holdConnect();
    model->shortcut(HotkeyAction::startPushToTalk);
    ASSERT_TRUE(until([&] { return microphone->opened == 1 && transport->connectCalled(); }));
    const auto* live = model->bubble().state().as<BubbleState::Live>();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->status, "Recording \u2014 speak now");
    transport->releaseConnect();
    model->shortcut(HotkeyAction::cancel);
    ASSERT_TRUE(until([&] { return microphone->ended == 1; }));
}

}  // namespace
}  // namespace veska

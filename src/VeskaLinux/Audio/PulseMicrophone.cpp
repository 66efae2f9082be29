#include "VeskaLinux/Audio/PulseMicrophone.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Support/Result.h"
#include "VeskaLinux/Audio/PulseLoopThread.h"

namespace veska {

namespace detail {

// One record stream. Touched only with the loop's lock held.
struct PulseCaptureSession {
    enum class Phase : std::uint8_t { starting, running, failed };

    std::uint64_t id = 0;
    class PulseCaptureLoop* loop = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* startTimer = nullptr;
    Phase phase = Phase::starting;
    // Set once the first fragment has arrived and the stream was asked for its long ones.
    bool longFragments = false;
    // A drain asked for what the server still holds: the short fragments and the timing that tell how much that
    // is, then the stream ends once `drainTarget` samples came in, or when `drainTimer` fires.
    bool draining = false;
    pa_time_event* drainTimer = nullptr;
    pa_operation* drainStep = nullptr;
    std::optional<std::uint64_t> drainTarget;
    // Samples read but not handed on yet, and how many were handed on: blocks go out at frame boundaries.
    std::vector<std::int16_t> pending;
    std::uint64_t handedOn = 0;
    AsyncStream<std::vector<std::int16_t>>::Continuation continuation;
    PulseMicrophone::FailureHandler onFailure;
};

// The PulseAudio thread that every capture of one microphone runs on, the one server connection they share and
// the sessions it serves. The connection is made once and kept between takes, so a take only opens a record
// stream; a connection that ends fails the captures on it and the next start makes a new one.
class PulseCaptureLoop {
public:
    using Session = PulseCaptureSession;

    explicit PulseCaptureLoop(PulseMicrophone::Options options)
        : options_(std::move(options)), mainloop_("veska-pulse"), usable_(mainloop_.start()) {}

    ~PulseCaptureLoop() {
        if (!usable_) {
            return;
        }
        std::list<std::unique_ptr<Session>> ending;
        mainloop_.lock();
        for (auto& session : sessions_) {
            release(*session);
        }
        ending.swap(sessions_);
        retireContext();
        freeRetired();
        mainloop_.unlock();
        for (auto& session : ending) {
            handOnPending(*session);
            session->continuation.finish();
        }
        mainloop_.stop();
    }

    PulseCaptureLoop(const PulseCaptureLoop&) = delete;
    PulseCaptureLoop& operator=(const PulseCaptureLoop&) = delete;

    bool usable() const { return usable_; }

    // Starts connecting to the server without waiting, so the first take finds the connection made. A
    // connection that fails here is dropped silently; the next start tries again and reports.
    void prepare() {
        mainloop_.lock();
        ensureContext();
        mainloop_.unlock();
    }

    // Starts one record stream without waiting for it: a stream that cannot start finishes, with its reason told
    // to `onFailure`, here or later on the loop's thread. Ending the stream from the reader's side stops it.
    void start(AsyncStream<std::vector<std::int16_t>>::Continuation continuation,
               PulseMicrophone::FailureHandler onFailure, const std::weak_ptr<PulseCaptureLoop>& self) {
        mainloop_.lock();
        freeRetired();
        auto owned = std::make_unique<Session>();
        Session& session = *owned;
        session.id = ++lastId_;
        session.loop = this;
        session.continuation = std::move(continuation);
        session.onFailure = std::move(onFailure);
        // Set before the session can fail: a failure unhooks it again before it finishes the stream.
        session.continuation.setOnTermination([self, id = session.id](StreamTermination) {
            if (auto loop = self.lock()) {
                loop->stop(id);
            }
        });
        sessions_.push_back(std::move(owned));
        refreshPace();

        const std::uint64_t id = session.id;
        ensureContext();
        // A connection that fails at once ends every session on it, this new one too, which frees it: the
        // session is looked up again rather than reached through the reference.
        Session* live = nullptr;
        for (const auto& candidate : sessions_) {
            if (candidate->id == id) {
                live = candidate.get();
            }
        }
        if (live == nullptr) {
            // Already failed and finished, its reason told.
        } else if (context_ == nullptr) {
            fail(*live, "cannot make a PulseAudio context");
        } else if (live->phase == Session::Phase::starting) {
            const auto timeoutUs = static_cast<pa_usec_t>(options_.startTimeout.count()) * PA_USEC_PER_MSEC;
            live->startTimer =
                pa_context_rttime_new(context_, pa_rtclock_now() + timeoutUs, &PulseCaptureLoop::onStartTimeout, live);
            if (contextReady_) {
                openStream(*live);
            }
        }
        mainloop_.unlock();
    }

    // Asks every running capture to end with what the server holds up to now. True when one was asked.
    bool drain() {
        mainloop_.lock();
        bool asked = false;
        for (const auto& session : sessions_) {
            if (session->phase == Session::Phase::running && session->stream != nullptr && !session->draining &&
                context_ != nullptr) {
                beginDrain(*session);
                asked = true;
            }
        }
        refreshPace();
        mainloop_.unlock();
        return asked;
    }

    // Stops one record stream; any thread, including the loop's own (from a termination the loop caused).
    void stop(std::uint64_t id) {
        const bool onLoopThread = mainloop_.inThread();
        if (!onLoopThread) {
            mainloop_.lock();
        }
        auto removed = take(id);
        if (!onLoopThread) {
            mainloop_.unlock();
        }
    }

private:
    // Makes and connects the shared connection unless one exists or is being made. Lock held.
    void ensureContext() {
        if (context_ != nullptr) {
            return;
        }
        pa_context* context = pa_context_new(mainloop_.api(), options_.clientName.c_str());
        if (context == nullptr) {
            return;
        }
        context_ = context;
        contextReady_ = false;
        pa_context_set_state_callback(context, &PulseCaptureLoop::onContextState, this);
        const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
        if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && context_ == context) {
            connectionEnded(std::string("cannot connect to the sound server: ") +
                            pa_strerror(pa_context_errno(context)));
        }
    }

    // The shared connection is gone: every capture on it fails with `reason`, and the next start connects anew.
    void connectionEnded(const std::string& reason) {
        retireContext();
        std::vector<std::uint64_t> ids;
        for (const auto& session : sessions_) {
            ids.push_back(session->id);
        }
        for (const std::uint64_t id : ids) {
            for (const auto& session : sessions_) {
                if (session->id == id) {
                    fail(*session, reason);
                    break;
                }
            }
        }
    }

    // Unhooks the connection; it is disconnected and dropped later, outside any of its own callbacks.
    void retireContext() {
        if (context_ == nullptr) {
            return;
        }
        pa_context_set_state_callback(context_, nullptr, nullptr);
        retired_.push_back(context_);
        context_ = nullptr;
        contextReady_ = false;
    }

    void freeRetired() {
        for (pa_context* context : retired_) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        retired_.clear();
    }

    // Unhooks and drops the session's server objects; its callbacks never run again.
    void release(Session& session) {
        if (session.startTimer != nullptr) {
            mainloop_.api()->time_free(session.startTimer);
            session.startTimer = nullptr;
        }
        if (session.drainTimer != nullptr) {
            mainloop_.api()->time_free(session.drainTimer);
            session.drainTimer = nullptr;
        }
        if (session.drainStep != nullptr) {
            pa_operation_cancel(session.drainStep);
            pa_operation_unref(session.drainStep);
            session.drainStep = nullptr;
        }
        if (session.stream != nullptr) {
            pa_stream_set_state_callback(session.stream, nullptr, nullptr);
            pa_stream_set_read_callback(session.stream, nullptr, nullptr);
            pa_stream_disconnect(session.stream);
            pa_stream_unref(session.stream);
            session.stream = nullptr;
        }
    }

    std::unique_ptr<Session> take(std::uint64_t id) {
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if ((*it)->id == id) {
                std::unique_ptr<Session> session = std::move(*it);
                sessions_.erase(it);
                release(*session);
                refreshPace();
                return session;
            }
        }
        return nullptr;
    }

    // Ends a capture, started or not, where the failure is found: on the loop's thread or in start().
    void fail(Session& session, std::string reason) {
        if (session.phase == Session::Phase::failed) {
            return;
        }
        session.phase = Session::Phase::failed;
        auto ended = take(session.id);
        if (ended) {
            // The termination handler would only stop this session again; dropping it first also keeps the
            // loop's last owner from ever being released on the loop's own thread.
            ended->continuation.setOnTermination(nullptr);
            handOnPending(*ended);
            // Told before the end, so whoever sees the stream end finds the reason already given.
            if (ended->onFailure) {
                ended->onFailure(reason);
            }
            ended->continuation.finish();
        }
    }

    void openStream(Session& session) {
        const pa_sample_spec format{PA_SAMPLE_S16NE, AudioFrame::sampleRate, 1};
        pa_channel_map map;
        pa_channel_map_init_mono(&map);
        session.stream = pa_stream_new(context_, "Microphone", &format, &map);
        if (session.stream == nullptr) {
            fail(session, std::string("cannot make a record stream: ") + pa_strerror(pa_context_errno(context_)));
            return;
        }
        pa_stream_set_state_callback(session.stream, &PulseCaptureLoop::onStreamState, &session);
        pa_stream_set_read_callback(session.stream, &PulseCaptureLoop::onRead, &session);
        // A short first fragment keeps the first block close to the start; the first read asks for long ones.
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.fragsize =
            static_cast<std::uint32_t>(pa_usec_to_bytes(PulseMicrophone::firstFragmentMs * PA_USEC_PER_MSEC, &format));
        if (pa_stream_connect_record(session.stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            fail(session,
                 std::string("cannot record from the default source: ") + pa_strerror(pa_context_errno(context_)));
        }
    }

    static void onContextState(pa_context* context, void* userdata) {
        auto& loop = *static_cast<PulseCaptureLoop*>(userdata);
        if (context != loop.context_) {
            return;
        }
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY: {
                loop.contextReady_ = true;
                std::vector<std::uint64_t> waiting;
                for (const auto& session : loop.sessions_) {
                    if (session->phase == Session::Phase::starting && session->stream == nullptr) {
                        waiting.push_back(session->id);
                    }
                }
                for (const std::uint64_t id : waiting) {
                    for (const auto& session : loop.sessions_) {
                        if (session->id == id) {
                            loop.openStream(*session);
                            break;
                        }
                    }
                }
                break;
            }
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                loop.connectionEnded(std::string("sound server connection ended: ") +
                                     pa_strerror(pa_context_errno(context)));
                break;
            default:
                break;
        }
    }

    static void onStreamState(pa_stream* stream, void* userdata) {
        auto& session = *static_cast<Session*>(userdata);
        switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY:
                if (session.phase == Session::Phase::starting) {
                    session.phase = Session::Phase::running;
                    if (session.startTimer != nullptr) {
                        session.loop->mainloop_.api()->time_free(session.startTimer);
                        session.startTimer = nullptr;
                    }
                }
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                session.loop->fail(session, std::string("record stream ended: ") +
                                                pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
                break;
            default:
                break;
        }
    }

    static void onStartTimeout(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
        auto& session = *static_cast<Session*>(userdata);
        api->time_free(event);
        session.startTimer = nullptr;
        if (session.phase != Session::Phase::starting) {
            return;
        }
        PulseCaptureLoop& loop = *session.loop;
        const std::string reason = "the sound server did not start the capture in time";
        // A connection that never became ready is not waited on again: the next start makes a new one.
        if (!loop.contextReady_) {
            loop.connectionEnded(reason);
        } else {
            loop.fail(session, reason);
        }
    }

    // Once the first block is in, the rest of the take comes in fragments of one audio frame: the capture thread
    // and the take wake ten times a second instead of fifty. The server answers later; nothing waits for it.
    static void useLongFragments(pa_stream* stream, Session& session) {
        session.longFragments = true;
        const pa_sample_spec* format = pa_stream_get_sample_spec(stream);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.fragsize =
            static_cast<std::uint32_t>(pa_usec_to_bytes(PulseMicrophone::fragmentMs * PA_USEC_PER_MSEC, format));
        if (pa_operation* asked = pa_stream_set_buffer_attr(stream, &attributes, nullptr, nullptr)) {
            pa_operation_unref(asked);
        }
    }

    // The audio the server holds for a record stream sits in the source's buffer, filled a fragment at a time: a
    // short fragment makes the source hand it over now. The stream's latency, asked for once the server took the
    // new fragment size, then says how much was captured but not read yet; the stream ends once that much came
    // in. A server that does not answer leaves the timer to end it with what arrived.
    void beginDrain(Session& session) {
        session.draining = true;
        session.longFragments = true;
        session.drainTimer = pa_context_rttime_new(context_,
                                                   pa_rtclock_now() + PulseMicrophone::drainLimitMs * PA_USEC_PER_MSEC,
                                                   &PulseCaptureLoop::onDrainTimeout, &session);
        const pa_sample_spec* format = pa_stream_get_sample_spec(session.stream);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.fragsize =
            static_cast<std::uint32_t>(pa_usec_to_bytes(PulseMicrophone::drainFragmentMs * PA_USEC_PER_MSEC, format));
        session.drainStep =
            pa_stream_set_buffer_attr(session.stream, &attributes, &PulseCaptureLoop::onDrainFragments, &session);
        if (session.drainStep == nullptr) {
            askDrainTiming(session);
        }
    }

    static void askDrainTiming(Session& session) {
        if (session.drainStep != nullptr) {
            pa_operation_unref(session.drainStep);
        }
        session.drainStep = pa_stream_update_timing_info(session.stream, &PulseCaptureLoop::onDrainTiming, &session);
    }

    static void onDrainFragments(pa_stream*, int, void* userdata) { askDrainTiming(*static_cast<Session*>(userdata)); }

    static void onDrainTiming(pa_stream* stream, int success, void* userdata) {
        auto& session = *static_cast<Session*>(userdata);
        pa_operation_unref(session.drainStep);
        session.drainStep = nullptr;
        pa_usec_t latency = 0;
        int negative = 0;
        if (success == 0 || pa_stream_get_latency(stream, &latency, &negative) < 0) {
            return;
        }
        const std::uint64_t owed = negative != 0 ? 0 : latency * AudioFrame::sampleRate / PA_USEC_PER_SEC;
        session.drainTarget = session.handedOn + session.pending.size() + owed;
        session.loop->endDrainedIfComplete(session);
    }

    static void onDrainTimeout(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
        auto& session = *static_cast<Session*>(userdata);
        api->time_free(event);
        session.drainTimer = nullptr;
        session.loop->endDrained(session);
    }

    void endDrainedIfComplete(Session& session) {
        if (session.drainTarget && session.handedOn + session.pending.size() >= *session.drainTarget) {
            endDrained(session);
        }
    }

    // Hands on every sample read and finishes the stream; the reader's end then finds nothing to stop.
    void endDrained(Session& session) {
        auto ended = take(session.id);
        if (ended) {
            // As in fail(): the handler would only stop it again, and must not drop the loop's last owner here.
            ended->continuation.setOnTermination(nullptr);
            handOnPending(*ended);
            ended->continuation.finish();
        }
    }

    static void handOnPending(Session& session) {
        if (session.pending.empty()) {
            return;
        }
        session.handedOn += session.pending.size();
        session.continuation.yield(std::move(session.pending));
        session.pending = {};
    }

    // The first block goes on at once (it starts the take's clock); after it, samples go on only when they
    // complete an audio frame, so the reader wakes once a frame even where the server sends shorter fragments
    // (a source that another client holds at a short latency). A frame is never held back: it leaves with the
    // fragment that completes it.
    static void collect(Session& session, const void* samples, std::size_t count) {
        const std::size_t at = session.pending.size();
        session.pending.resize(at + count);
        std::memcpy(session.pending.data() + at, samples, count * sizeof(std::int16_t));
        constexpr std::uint64_t frame = AudioFrame::samplesPerFrame;
        const std::uint64_t nextBoundary = (session.handedOn / frame + 1) * frame;
        if (session.handedOn == 0 || session.handedOn + session.pending.size() >= nextBoundary) {
            handOnPending(session);
        }
    }

    // Runs on the loop's thread for every fragment; copies and hands on, never waits.
    static void onRead(pa_stream* stream, std::size_t, void* userdata) {
        auto& session = *static_cast<Session*>(userdata);
        if (!session.longFragments) {
            useLongFragments(stream, session);
        }
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
                return;
            }
            // A hole (no data for that stretch) is skipped rather than filled.
            if (data != nullptr && bytes >= sizeof(std::int16_t)) {
                collect(session, data, bytes / sizeof(std::int16_t));
            }
            pa_stream_drop(stream);
        }
        if (session.draining) {
            session.loop->endDrainedIfComplete(session);
        } else if (session.handedOn > 0) {
            session.loop->refreshPace();
        }
    }

    // Paced while every capture is past its first block and none drains: the server may send a block every 10 ms
    // (whenever another client reads the source at a short latency), and the loop then reads a frame's worth in
    // one wake instead of waking for each. The start, the first block and a drain run unpaced, and so does the
    // loop with no capture, which then waits without waking at all.
    //
    // The pace runs to when the next frame should be complete (the samples it still lacks, at the sample rate),
    // plus the length of a short-latency reader's block, which brings the frame's last sample: the frame then
    // leaves about as soon as it would unpaced, instead of up to a whole pace after it is complete. Never longer
    // than one frame.
    void refreshPace() {
        constexpr std::uint64_t frame = AudioFrame::samplesPerFrame;
        constexpr std::uint64_t lastBlockUs = 10 * PA_USEC_PER_MSEC;
        std::uint64_t paceUs = PulseMicrophone::fragmentMs * PA_USEC_PER_MSEC;
        bool steady = !sessions_.empty();
        for (const auto& session : sessions_) {
            steady = steady && session->phase == Session::Phase::running && session->handedOn > 0 && !session->draining;
            const std::uint64_t received = session->handedOn + session->pending.size();
            const std::uint64_t missing = (received / frame + 1) * frame - received;
            paceUs = std::min(paceUs, missing * PA_USEC_PER_SEC / AudioFrame::sampleRate + lastBlockUs);
        }
        mainloop_.setPace(std::chrono::microseconds(steady ? paceUs : 0));
    }

    PulseMicrophone::Options options_;
    PulseLoopThread mainloop_;
    bool usable_ = false;
    pa_context* context_ = nullptr;
    bool contextReady_ = false;
    std::vector<pa_context*> retired_;
    std::list<std::unique_ptr<Session>> sessions_;
    std::uint64_t lastId_ = 0;
};

}  // namespace detail

PulseMicrophone::PulseMicrophone(FailureHandler onFailure) : PulseMicrophone(Options{}, std::move(onFailure)) {}

PulseMicrophone::PulseMicrophone(Options options, FailureHandler onFailure)
    : options_(std::move(options)),
      onFailure_(std::move(onFailure)),
      loop_(std::make_shared<detail::PulseCaptureLoop>(options_)) {
    if (loop_->usable()) {
        loop_->prepare();
    }
}

PulseMicrophone::~PulseMicrophone() = default;

bool PulseMicrophone::drain() { return loop_->usable() && loop_->drain(); }

AsyncStream<std::vector<std::int16_t>> PulseMicrophone::frames() {
    auto [stream, continuation] = AsyncStream<std::vector<std::int16_t>>::makeStream();
    if (!loop_->usable()) {
        continuation.finish();
        if (onFailure_) {
            onFailure_("cannot start the sound thread");
        }
        return std::move(stream);
    }
    loop_->start(std::move(continuation), onFailure_, loop_);
    return std::move(stream);
}

}  // namespace veska

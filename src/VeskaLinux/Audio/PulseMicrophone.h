#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VeskaCore/Platform/VeskaAudioSource.h"

namespace veska {

namespace detail {
class PulseCaptureLoop;
}

// The microphone: the PulseAudio server's default source, recorded as signed 16-bit mono at 16,000 Hz (the
// server resamples whatever the device gives).
//
// frames() asks for the capture and returns at once: the record stream starts on the capture's own thread, and
// one that has not started within `startTimeout` fails. The stream is unbounded (a slow reader keeps every block). The
// first block is the server's first fragment (about `firstFragmentMs`); after it the server is asked for fragments of
// `fragmentMs`, and blocks are handed on only as they complete an audio frame (AudioFrame::samplesPerFrame), so
// the reader wakes about ten times a second whatever fragments the server sends. Samples read but not yet handed
// on when the reader ends the stream (less than a frame) are dropped; a stream the microphone ends, or a drain(),
// gets them. Ending the stream from the reader's side (cancelling its iteration, dropping it) stops the capture;
// so does destroying the microphone, which finishes every stream it still feeds. Several streams may run at once,
// each with its own record stream.
//
// The capture's own thread is paced too. The server sends a record stream its audio in the blocks its source runs
// at, whatever fragment size the stream asked for: while any other client reads the same source at a short latency
// (a level meter, a browser's call, a sound server with a short graph period) that is a block every 10 ms or so,
// and the thread would wake for each. Once a capture's first block has gone on, the thread waits between looks at
// the server connection until the next frame should be complete (never more than a frame's time) and reads what
// came meanwhile in one wake (the connection's buffers hold it; nothing is lost or reordered), so a frame still
// goes on soon after its last sample. The pacing never delays the start, the first block, a drain, a stop or
// the destructor (a call from another thread cuts a pace short), nor the server's own timers; it is off while no
// capture runs (the thread then sleeps without waking) and wherever the server's blocks are already a frame long.
//
// All streams share one connection to the server, made (without waiting) when the microphone is made and kept
// between takes, so starting a capture only opens a record stream. A connection that ends finishes the streams
// on it, each reporting why; the next frames() connects again.
//
// A capture that cannot start, or that the server ends (the server went away, the source vanished), finishes its
// stream, with no block when it never started, and reports why through `onFailure`, once per stream. The
// callback runs on the capture's own thread or on the caller of frames(); it must not call back into the
// microphone and should only hand the text on (to the shell's log).
//
// Threads: frames() and drain() may be called from any thread, one call at a time (the capture's executor). It
// may be destroyed on another thread than it was made on, with no call running; never call it from onFailure.
class PulseMicrophone final : public VeskaAudioSource {
public:
    using FailureHandler = std::function<void(const std::string& reason)>;

    struct Options {
        // The server to use; empty means libpulse's own choice (PULSE_SERVER, then the user's session). A server
        // is never spawned.
        std::string server;
        std::string clientName = "Veska";
        std::chrono::milliseconds startTimeout{3000};
    };

    // The first block comes soon after the start (key press to capture stays short); the rest are long.
    static constexpr std::uint64_t firstFragmentMs = 20;
    static constexpr std::uint64_t fragmentMs = 100;
    // A drain asks for fragments this short, and ends a stream the server has not completed within the limit.
    static constexpr std::uint64_t drainFragmentMs = 10;
    static constexpr std::uint64_t drainLimitMs = 120;

    explicit PulseMicrophone(FailureHandler onFailure);
    PulseMicrophone(Options options, FailureHandler onFailure);
    ~PulseMicrophone() override;
    PulseMicrophone(const PulseMicrophone&) = delete;
    PulseMicrophone& operator=(const PulseMicrophone&) = delete;

    AsyncStream<std::vector<std::int16_t>> frames() override;
    // Every running capture switches to fragments of `drainFragmentMs`, so the server hands over the audio its
    // source still holds; once what the stream's latency said was captured but unread has come in, the samples
    // still pending go on and the stream finishes. At most `drainLimitMs` after the call the stream finishes
    // with what arrived (a server that went quiet). False when no capture runs.
    bool drain() override;

private:
    Options options_;
    FailureHandler onFailure_;
    std::shared_ptr<detail::PulseCaptureLoop> loop_;
};

}  // namespace veska

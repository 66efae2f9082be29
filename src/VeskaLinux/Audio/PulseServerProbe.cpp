/*
 * Drives a private libpulse main loop by hand on the calling thread, so the context's state
 * changes only inside the rounds run here and needs no callback or lock.
 */
#include "VeskaLinux/Audio/PulseServerProbe.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>

namespace veska {

bool PulseServerProbe::answers(const std::string& server, std::chrono::milliseconds limit) {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) {
        return false;
    }
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Veska permission check");
    bool ready = false;
    if (context != nullptr &&
        pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            // Connecting, authorizing and setting the name count as good and go round again;
            // failed or terminated ends the wait early with false.
            if (!PA_CONTEXT_IS_GOOD(state)) {
                break;
            }
            // Recomputed each round, since one connection takes several: with 2000 ms, a round
            // starting 300 ms in may wait 1,700,000 µs. Zero or less must stop here, because
            // libpulse takes a negative timeout as waiting without limit.
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            // One round of the loop, waiting at most until the deadline for the server's next answer.
            if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0) {
                break;
            }
        }
        pa_context_disconnect(context);
    }
    // The context uses the loop's API, so its reference goes before the loop is freed.
    if (context != nullptr) {
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return ready;
}

}  // namespace veska

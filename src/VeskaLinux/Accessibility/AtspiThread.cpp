#include "VeskaLinux/Accessibility/AtspiThread.h"

#include <atspi/atspi.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "VeskaLinux/Accessibility/X11AccessibilityBusProbe.h"

namespace veska {

namespace atspi_thread_detail {

// A bus call to an application that does not answer gives up after this long; the default (800 ms, 15 s while
// an application starts) would hold the insertion of a final text for seconds.
constexpr int kCallTimeoutMs = 300;
constexpr int kStartupTimeoutMs = 1000;

}  // namespace atspi_thread_detail

namespace atspi_thread_detail {

void adoptConnection(GMainContext* context, AtspiApplication* application) {
    if (application == nullptr || application->bus == nullptr || application->bus == atspi_get_a11y_bus()) {
        return;
    }
    // A no-op when the connection is already attached here.
    atspi_dbus_connection_setup_with_g_main(application->bus, context);
}

// A source that never fires: its prepare step runs at every turn of the loop, before the thread polls.
struct AdoptingSource {
    GSource source;
    AtspiThread* thread;
};

gboolean adoptingPrepare(GSource* source, gint* timeout) {
    *timeout = -1;
    reinterpret_cast<AdoptingSource*>(source)->thread->adoptApplicationConnections();
    return FALSE;
}

gboolean adoptingCheck(GSource*) { return FALSE; }

gboolean adoptingDispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

GSourceFuncs adoptingFuncs = {adoptingPrepare, adoptingCheck, adoptingDispatch, nullptr, nullptr, nullptr};

}  // namespace atspi_thread_detail

struct AtspiThread::State {
    GMainContext* context = nullptr;
    std::thread thread;
    std::thread::id threadId;
    std::atomic<bool> connected = false;
    std::optional<std::string> unreachable;
};

AtspiThread& AtspiThread::instance() {
    // Deliberately never destroyed: the thread and libatspi's global state live until the process ends.
    static AtspiThread* const shared = new AtspiThread();
    return *shared;
}

AtspiThread::AtspiThread() : state_(new State()) {
    state_->context = g_main_context_new();
    struct Startup {
        std::mutex mutex;
        std::condition_variable ready;
        bool started = false;
    };
    // Shared, so the thread may still be leaving notify_all() when the constructor has returned.
    auto startup = std::make_shared<Startup>();
    state_->thread = std::thread([this, startup] {
        pthread_setname_np(pthread_self(), "veska-atspi");
        GMainContext* const context = state_->context;
        g_main_context_push_thread_default(context);
        // Without a bus, libatspi's first use aborts the process: decide before it is touched.
        state_->unreachable = X11AccessibilityBusProbe::unreachableReason();
        if (!state_->unreachable) {
            // atspi_init attaches the bus connection to the default context; moving it to ours at once keeps the
            // GUI thread's loop from ever dispatching accessibility traffic.
            const int initResult = atspi_init();
            if (initResult == 0 || initResult == 1) {
                atspi_set_main_context(context);
                atspi_set_timeout(atspi_thread_detail::kCallTimeoutMs, atspi_thread_detail::kStartupTimeoutMs);
                state_->connected = atspi_get_a11y_bus() != nullptr;
            }
            if (!state_->connected) {
                state_->unreachable = "libatspi could not connect to the accessibility bus";
            }
        }
        {
            std::lock_guard lock(startup->mutex);
            state_->threadId = std::this_thread::get_id();
            startup->started = true;
        }
        startup->ready.notify_all();
        GSource* const adopting =
            g_source_new(&atspi_thread_detail::adoptingFuncs, sizeof(atspi_thread_detail::AdoptingSource));
        reinterpret_cast<atspi_thread_detail::AdoptingSource*>(adopting)->thread = this;
        g_source_attach(adopting, context);
        GMainLoop* const loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);  // runs until the process ends
    });
    state_->thread.detach();
    std::unique_lock lock(startup->mutex);
    startup->ready.wait(lock, [&] { return startup->started; });
}

bool AtspiThread::connected() const noexcept { return state_->connected; }

const std::optional<std::string>& AtspiThread::unreachableReason() const noexcept { return state_->unreachable; }

bool AtspiThread::isCurrent() const noexcept { return std::this_thread::get_id() == state_->threadId; }

void AtspiThread::adoptApplicationConnections(_AtspiAccessible* touched) {
    if (!state_->connected) {
        return;
    }
    if (touched != nullptr) {
        atspi_thread_detail::adoptConnection(state_->context, touched->parent.app);
    }
    AtspiAccessible* const desktop = atspi_get_desktop(0);
    if (desktop == nullptr) {
        return;
    }
    if (desktop->children != nullptr) {
        for (guint i = 0; i < desktop->children->len; ++i) {
            auto* const application = static_cast<AtspiAccessible*>(g_ptr_array_index(desktop->children, i));
            atspi_thread_detail::adoptConnection(state_->context, application->parent.app);
        }
    }
    g_object_unref(desktop);
}

void AtspiThread::post(std::function<void()> work) {
    // An idle source rather than g_main_context_invoke, which would run the work inline when called from this
    // thread; sources of one priority are dispatched in the order they were attached.
    auto* const boxed = new std::function<void()>(std::move(work));
    GSource* const source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, state_->context);
    g_source_unref(source);
}

}  // namespace veska

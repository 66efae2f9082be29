/*
 * Tells whether the watched keys are still held, and calls waiting handlers once none of them is.
 * On the main thread down() queries the server over the first connection, while a listening thread
 * follows key events through a tap of its own; each works from its own copy of the keycodes, and
 * watch() and clear() write both. whenReleased() starts the thread on its first call, queues the
 * handler and wakes the thread through an eventfd. The mutex in Releases guards what the two
 * threads share, and its destructor joins the thread before that state goes away.
 */
#include "VeskaLinux/Keyboard/X11ShortcutReleaseWatch.h"

#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "VeskaInput/Hotkey/KeyCodeTable.h"
#include "VeskaLinux/Keyboard/X11KeyTap.h"
#include "VeskaLinux/X11/X11Support.h"

namespace veska {

struct X11ShortcutReleaseWatch::Connection {
    x11::DisplayHandle display;
    std::string displayName;
    // The main thread's copy, which down() reads without the lock; the listener reads the one in
    // Releases.
    std::bitset<256> watched;
};

// The release listener: the tap and the thread exist from the first whenReleased() on.
struct X11ShortcutReleaseWatch::Releases {
    std::mutex mutex;
    // Guarded by mutex: a copy of the watched keys, the waiting handlers, and the listener's state.
    std::bitset<256> watched;
    std::vector<std::function<void()>> handlers;
    // Set by the first whenReleased() whether or not the listener starts, so a failed start is not
    // tried again.
    bool tried = false;
    // True from the start of the thread until its tap is lost; while it is false, whenReleased()
    // takes no handlers.
    bool hearing = false;
    bool stopping = false;
    // Made before the thread starts and used by it alone afterwards.
    std::unique_ptr<X11KeyTap> tap;
    int wakeFd = -1;
    std::thread thread;

    // stopping is set before the wake-up, so the thread finds it once poll() returns. The lock is
    // dropped before join(), because the thread must take it to see the flag. The descriptor is
    // closed last, when the thread can no longer poll it. Handlers still waiting are dropped
    // uncalled.
    ~Releases() {
        if (thread.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            wake();
            thread.join();
        }
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

    // Adds 1 to the eventfd's counter, which keeps the descriptor readable until listen() reads
    // it; several wake-ups before that read merge into one.
    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }

    void listen() {
        pthread_setname_np(pthread_self(), "veska-keys");
        std::array<pollfd, 2> fds{{{tap->fileDescriptor(), POLLIN, 0}, {wakeFd, POLLIN, 0}}};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                continue;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                // The read resets the counter to zero; without it poll() would keep returning at
                // once.
                [[maybe_unused]] const auto read = ::read(wakeFd, &count, sizeof count);
            }
            // The events themselves do not matter, only the state they leave; reading them keeps the queue empty.
            tap->readPending();
            std::vector<std::function<void()>> released;
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    return;
                }
                if (tap->lost()) {
                    // Nothing more will be heard: the waiters' deadlines take over.
                    hearing = false;
                    return;
                }
                // With nothing watched the intersection is empty, so a handler queued after
                // clear() is released at the next turn.
                if (!handlers.empty() && (tap->keysDown() & watched).none()) {
                    // Taking the whole list under the lock makes each handler run once.
                    released = std::exchange(handlers, {});
                }
            }
            // Called without the lock, so a slow handler does not hold up watch() or clear() on
            // the main thread.
            for (auto& handler : released) {
                handler();
            }
        }
    }
};

namespace x11_shortcut_release_watch_detail {

void addKeysyms(Display* display, std::bitset<256>& keys, std::initializer_list<KeySym> keysyms) {
    for (const KeySym keysym : keysyms) {
        // 0: no key of this keyboard produces it.
        if (const KeyCode code = XKeysymToKeycode(display, keysym); code != 0) {
            keys.set(code);
        }
    }
}

}  // namespace x11_shortcut_release_watch_detail

Result<std::unique_ptr<X11ShortcutReleaseWatch>, std::string> X11ShortcutReleaseWatch::open(const char* displayName) {
    auto display = x11::openDisplay(displayName);
    if (!display) {
        return fail(display.error());
    }
    auto connection = std::make_unique<Connection>();
    connection->display = std::move(display.value());
    // Kept so that whenReleased() can later open the tap on the same display.
    connection->displayName = displayName != nullptr ? displayName : "";
    return std::unique_ptr<X11ShortcutReleaseWatch>(new X11ShortcutReleaseWatch(std::move(connection)));
}

std::unique_ptr<ShortcutKeys> X11ShortcutReleaseWatch::forSession() {
    auto opened = open();
    if (!opened) {
        return std::make_unique<UnavailableShortcutKeys>(opened.error());
    }
    return std::move(opened.value());
}

X11ShortcutReleaseWatch::X11ShortcutReleaseWatch(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)), releases_(std::make_unique<Releases>()) {}

X11ShortcutReleaseWatch::~X11ShortcutReleaseWatch() = default;

void X11ShortcutReleaseWatch::watch(std::optional<HotkeyCode> key, HotkeyModifiers modifiers) {
    using x11_shortcut_release_watch_detail::addKeysyms;
    Display* display = connection_->display.get();
    std::bitset<256> keys;
    if (key) {
        if (const auto code = KeyCodeTable::xKeycode(*key)) {
            keys.set(*code);
        }
    }
    if (!x11::connectionLost(display)) {
        if (modifiers.contains(HotkeyModifiers::control)) {
            addKeysyms(display, keys, {XK_Control_L, XK_Control_R});
        }
        if (modifiers.contains(HotkeyModifiers::option)) {
            addKeysyms(display, keys, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});
        }
        if (modifiers.contains(HotkeyModifiers::command)) {
            addKeysyms(display, keys, {XK_Super_L, XK_Super_R});
        }
        if (modifiers.contains(HotkeyModifiers::shift)) {
            addKeysyms(display, keys, {XK_Shift_L, XK_Shift_R});
        }
    }
    // Both copies change together, the second under the lock because the listener may be reading
    // it.
    connection_->watched = keys;
    std::lock_guard lock(releases_->mutex);
    releases_->watched = keys;
}

void X11ShortcutReleaseWatch::clear() {
    connection_->watched.reset();
    std::lock_guard lock(releases_->mutex);
    releases_->watched.reset();
}

bool X11ShortcutReleaseWatch::whenReleased(std::function<void()> handler) {
    Releases& releases = *releases_;
    // Held while the thread starts, so the listener cannot check its state before the handler
    // below is queued.
    std::unique_lock lock(releases.mutex);
    if (!releases.tried) {
        releases.tried = true;
        auto tap = X11KeyTap::open(connection_->displayName.empty() ? nullptr : connection_->displayName.c_str());
        releases.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (tap && releases.wakeFd >= 0) {
            releases.tap = std::move(tap.value());
            releases.hearing = true;
            releases.thread = std::thread([&releases] { releases.listen(); });
        }
    }
    // false means the handler was not kept and will not be called, so the caller needs another way
    // to wait.
    if (!releases.hearing) {
        return false;
    }
    releases.handlers.push_back(std::move(handler));
    lock.unlock();
    // The keys may be up already: the listener looks at once.
    releases.wake();
    return true;
}

bool X11ShortcutReleaseWatch::down() {
    Display* display = connection_->display.get();
    if (connection_->watched.none() || x11::connectionLost(display)) {
        return false;
    }
    std::array<char, 32> state{};
    XQueryKeymap(display, state.data());
    if (x11::connectionLost(display)) {
        return false;
    }
    for (std::size_t code = 0; code < 256; ++code) {
        // One bit per keycode, lowest bit first: code 50 is bit 2 of byte 6.
        if (connection_->watched.test(code) && (static_cast<unsigned char>(state[code / 8]) >> (code % 8) & 1U) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace veska

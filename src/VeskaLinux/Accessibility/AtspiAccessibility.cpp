#include "VeskaLinux/Accessibility/AtspiAccessibility.h"

#include <atspi/atspi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "VeskaCore/Support/Unicode.h"
#include "VeskaInput/FinalRouting/FocusInfo.h"
#include "VeskaLinux/Accessibility/AtspiRoleMap.h"
#include "VeskaLinux/Accessibility/AtspiThread.h"

namespace veska {

// Touched only on the accessibility thread. Each pointer holds one reference, or is null.
struct AtspiAccessibility::Tracker {
    AtspiEventListener* listener = nullptr;
    // The element that last gained the focus, from the focus events or from the last search: a field focused
    // before this process listened sends no event, and each read would search its window again.
    AtspiAccessible* lastFocused = nullptr;
    // The top-level window of lastFocused, found by the walk up its parents the first time it was confirmed: the
    // walk is two calls into the application per level, and an element stays in its window while it keeps the
    // focus. Dropped whenever lastFocused changes.
    AtspiAccessible* lastFocusedWindow = nullptr;
    // The top-level window last seen active, from the window events or from the last search: where the focus is
    // looked for first when the last focused element lost it, so a read of the focus walks one window's tree at
    // most instead of every application's windows on the bus.
    AtspiAccessible* activeWindow = nullptr;

    // Counts the focus and window events heard and the changes of lastFocused: what a read found stands while
    // this is unchanged.
    std::uint64_t focusChanges = 0;
    // What the last snapshot found of the focused element. A final's set follows its route's read within a moment
    // and takes these instead of confirming the focus and reading the element's role and states again (three
    // calls into the application), while no focus or window event has come since and the read is recent.
    AtspiAccessible* readElement = nullptr;
    bool readSecure = false;
    bool readSettable = false;
    std::uint64_t readChanges = 0;
    std::chrono::steady_clock::time_point readAt;

    // What never changes for one application's connection to the bus, asked once per connection: its process id
    // is a call to the bus daemon (a process that sleeps between calls, so under load each asking waits for it to
    // get a time slice), and its toolkit's name is found from the application's root element, a walk up every
    // parent of the element. Keyed by the connection's unique name, which the bus never gives out twice.
    struct Application {
        std::optional<std::int32_t> pid;
        std::optional<bool> qt;
    };
    std::map<std::string, Application> applications;
};

namespace atspi_accessibility_detail {

// Bounds of the searches through other applications' trees, so a huge or cyclic tree cannot stall the thread.
constexpr int kParentWalkBudget = 64;
constexpr int kSearchBudget = 4000;
constexpr int kMaxChildrenPerNode = 500;

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Collects the GError of one call and frees it.
class CallError {
public:
    CallError() = default;
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;
    ~CallError() { clear(); }
    GError** out() {
        clear();
        return &error_;
    }
    bool failed() const { return error_ != nullptr; }
    void clear() {
        if (error_ != nullptr) {
            g_error_free(error_);
            error_ = nullptr;
        }
    }

private:
    GError* error_ = nullptr;
};

class AtspiElement final : public AccessibleElement {
public:
    // Adopts one reference.
    explicit AtspiElement(AtspiAccessible* object) : object_(object) {}
    ~AtspiElement() override {
        AtspiAccessible* const object = object_;
        AtspiThread::instance().post([object] { g_object_unref(object); });
    }
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;

    // Accessibility thread only.
    AtspiAccessible* object() const { return object_; }

private:
    AtspiAccessible* object_;
};

// Before any bus call on an object: its application's private connection must be dispatched by this thread.
void keepHome(AtspiAccessible* object) { AtspiThread::instance().adoptApplicationConnections(object); }

AtspiAccessible* objectOf(const AccessibleElementRef& element) {
    const auto* atspi = dynamic_cast<const AtspiElement*>(element.get());
    return atspi != nullptr ? atspi->object() : nullptr;
}

GRef<AtspiStateSet> statesOf(AtspiAccessible* object) {
    keepHome(object);
    return GRef<AtspiStateSet>(atspi_accessible_get_state_set(object));
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    const auto states = statesOf(object);
    return states && atspi_state_set_contains(states.get(), state);
}

std::optional<AtspiRole> roleOf(AtspiAccessible* object) {
    keepHome(object);
    CallError error;
    const AtspiRole role = atspi_accessible_get_role(object, error.out());
    if (error.failed() || role == ATSPI_ROLE_INVALID) {
        return std::nullopt;
    }
    return role;
}

// Calls into one application sent together: it answers them in one turn of its loop, where calls made one after
// another wait for a time slice of its each under load. Answers are read in the order asked; a call that failed
// answers nothing, and the caller then asks the usual way. Every object asked must belong to one application.
class CallBatch {
public:
    // As the accessibility thread bounds libatspi's own calls.
    static constexpr int kTimeoutMs = 300;

    explicit CallBatch(AtspiAccessible* object) : application_(object->parent.app) { keepHome(object); }
    CallBatch(const CallBatch&) = delete;
    CallBatch& operator=(const CallBatch&) = delete;
    ~CallBatch() {
        for (DBusPendingCall* pending : pending_) {
            if (pending != nullptr) {
                dbus_pending_call_cancel(pending);
                dbus_pending_call_unref(pending);
            }
        }
        for (DBusMessage* reply : replies_) {
            if (reply != nullptr) {
                dbus_message_unref(reply);
            }
        }
    }

    bool sameApplication(AtspiAccessible* object) const {
        return application_ != nullptr && object->parent.app == application_;
    }

    // A method without arguments, or with two 32-bit integers.
    std::size_t call(AtspiAccessible* object, const char* interface, const char* method) {
        return send(message(object, interface, method));
    }
    std::size_t call(AtspiAccessible* object, const char* interface, const char* method, dbus_int32_t first,
                     dbus_int32_t second) {
        DBusMessage* const request = message(object, interface, method);
        if (request != nullptr) {
            dbus_message_append_args(request, DBUS_TYPE_INT32, &first, DBUS_TYPE_INT32, &second, DBUS_TYPE_INVALID);
        }
        return send(request);
    }
    std::size_t property(AtspiAccessible* object, const char* interface, const char* name) {
        DBusMessage* const request = message(object, DBUS_INTERFACE_PROPERTIES, "Get");
        if (request != nullptr) {
            dbus_message_append_args(request, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        }
        return send(request);
    }

    // The answers' reader, at the answer's first value; false when the call failed. Waits for the answer.
    bool answer(std::size_t index, DBusMessageIter& values) {
        if (!flushed_) {
            flushed_ = true;
            if (application_ != nullptr && application_->bus != nullptr) {
                dbus_connection_flush(application_->bus);
            }
        }
        DBusPendingCall* const pending = pending_[index];
        if (pending == nullptr) {
            return false;
        }
        if (replies_[index] == nullptr) {
            dbus_pending_call_block(pending);
            replies_[index] = dbus_pending_call_steal_reply(pending);
        }
        DBusMessage* const reply = replies_[index];
        return reply != nullptr && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
               dbus_message_iter_init(reply, &values);
    }

    // The answer as a state set, a role, an integer (a property's too) or a string.
    GRef<AtspiStateSet> states(std::size_t index) {
        DBusMessageIter values;
        if (!answer(index, values) || dbus_message_iter_get_arg_type(&values) != DBUS_TYPE_ARRAY ||
            dbus_message_iter_get_element_type(&values) != DBUS_TYPE_UINT32) {
            return nullptr;
        }
        DBusMessageIter words;
        dbus_message_iter_recurse(&values, &words);
        std::uint64_t bits = 0;
        for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++word) {
            dbus_uint32_t value = 0;
            dbus_message_iter_get_basic(&words, &value);
            bits |= static_cast<std::uint64_t>(value) << (32 * word);
            dbus_message_iter_next(&words);
        }
        // A set of no element: asking it what it holds asks nobody.
        GRef<AtspiStateSet> set(atspi_state_set_new(nullptr));
        if (set) {
            set->states = static_cast<gint64>(bits);
        }
        return set;
    }
    std::optional<AtspiRole> role(std::size_t index) {
        DBusMessageIter values;
        if (!answer(index, values) || dbus_message_iter_get_arg_type(&values) != DBUS_TYPE_UINT32) {
            return std::nullopt;
        }
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(&values, &value);
        if (value == ATSPI_ROLE_INVALID) {
            return std::nullopt;
        }
        return static_cast<AtspiRole>(value);
    }
    std::optional<dbus_int32_t> integer(std::size_t index) {
        DBusMessageIter values;
        if (!answer(index, values)) {
            return std::nullopt;
        }
        DBusMessageIter inner;
        if (dbus_message_iter_get_arg_type(&values) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&values, &inner);
        } else {
            inner = values;
        }
        if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INT32) {
            return std::nullopt;
        }
        dbus_int32_t value = 0;
        dbus_message_iter_get_basic(&inner, &value);
        return value;
    }
    std::optional<std::string> string(std::size_t index) {
        DBusMessageIter values;
        if (!answer(index, values) || dbus_message_iter_get_arg_type(&values) != DBUS_TYPE_STRING) {
            return std::nullopt;
        }
        const char* value = nullptr;
        dbus_message_iter_get_basic(&values, &value);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

private:
    DBusMessage* message(AtspiAccessible* object, const char* interface, const char* method) const {
        if (!sameApplication(object) || application_->bus == nullptr || application_->bus_name == nullptr ||
            object->parent.path == nullptr) {
            return nullptr;
        }
        return dbus_message_new_method_call(application_->bus_name, object->parent.path, interface, method);
    }
    std::size_t send(DBusMessage* request) {
        DBusPendingCall* pending = nullptr;
        if (request != nullptr) {
            if (!dbus_connection_send_with_reply(application_->bus, request, &pending, kTimeoutMs)) {
                pending = nullptr;
            }
            dbus_message_unref(request);
        }
        pending_.push_back(pending);
        replies_.push_back(nullptr);
        return pending_.size() - 1;
    }

    AtspiApplication* application_;
    std::vector<DBusPendingCall*> pending_;
    std::vector<DBusMessage*> replies_;
    bool flushed_ = false;
};

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* kTextInterface = "org.a11y.atspi.Text";

GRef<AtspiAccessible> parentOf(AtspiAccessible* object) {
    keepHome(object);
    CallError error;
    GRef<AtspiAccessible> parent(atspi_accessible_get_parent(object, error.out()));
    return error.failed() ? nullptr : std::move(parent);
}

// The element's top-level window: the ancestor whose parent is the application.
GRef<AtspiAccessible> windowOf(AtspiAccessible* object) {
    GRef<AtspiAccessible> current(ATSPI_ACCESSIBLE(g_object_ref(object)));
    for (int budget = kParentWalkBudget; budget > 0 && current; --budget) {
        GRef<AtspiAccessible> parent = parentOf(current.get());
        if (!parent) {
            return nullptr;
        }
        const auto parentRole = roleOf(parent.get());
        if (parentRole == ATSPI_ROLE_APPLICATION || parentRole == ATSPI_ROLE_DESKTOP_FRAME) {
            return current;
        }
        current = std::move(parent);
    }
    return nullptr;
}

// A focused element with the states read to find it; `states` is null where none were read (an application element
// standing in for a focus that was not found). The states serve the questions asked right after (multi-line,
// editable): each read of them is a call into the application.
struct Focused {
    GRef<AtspiAccessible> element;
    GRef<AtspiStateSet> states;
    // Its role, where it was asked along with the states.
    std::optional<AtspiRole> role;

    explicit operator bool() const { return element != nullptr; }
};

std::vector<GRef<AtspiAccessible>> childrenOf(AtspiAccessible* object) {
    keepHome(object);
    std::vector<GRef<AtspiAccessible>> children;
    CallError error;
    const gint count = atspi_accessible_get_child_count(object, error.out());
    if (error.failed() || count <= 0) {
        return children;
    }
    const gint bounded = count < kMaxChildrenPerNode ? count : kMaxChildrenPerNode;
    for (gint i = 0; i < bounded; ++i) {
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(object, i, error.out()));
        if (!error.failed() && child) {
            children.push_back(std::move(child));
        }
    }
    return children;
}

GRef<AtspiAccessible> adopted(AtspiAccessible* object) {
    return GRef<AtspiAccessible>(object != nullptr ? ATSPI_ACCESSIBLE(g_object_ref(object)) : nullptr);
}

// Replaces what `slot` holds (one reference each).
void keep(AtspiAccessible*& slot, AtspiAccessible* object) {
    if (slot == object) {
        return;
    }
    if (slot != nullptr) {
        g_object_unref(slot);
    }
    slot = object != nullptr ? ATSPI_ACCESSIBLE(g_object_ref(object)) : nullptr;
}

// The element that has the focus now; its window is found again when it is another element.
void keepLastFocused(AtspiAccessibility::Tracker& tracker, AtspiAccessible* object) {
    if (tracker.lastFocused != object) {
        keep(tracker.lastFocusedWindow, nullptr);
        ++tracker.focusChanges;
    }
    keep(tracker.lastFocused, object);
}

// The last focused element while it is still focused and inside a window that is active (an element of a window
// the user left may keep its focused state in toolkits that do not clear it), with its states; else nothing.
Focused confirmedFocus(AtspiAccessibility::Tracker& tracker) {
    AtspiAccessible* const object = tracker.lastFocused;
    AtspiAccessible* const window = tracker.lastFocusedWindow;
    if (window != nullptr) {
        // The element's states, its window's and its role (which the route asks next) in one turn of the
        // application's loop.
        CallBatch calls(object);
        if (calls.sameApplication(window)) {
            const std::size_t elementStates = calls.call(object, kAccessibleInterface, "GetState");
            const std::size_t windowStates = calls.call(window, kAccessibleInterface, "GetState");
            const std::size_t role = calls.call(object, kAccessibleInterface, "GetRole");
            auto states = calls.states(elementStates);
            const auto active = calls.states(windowStates);
            if (states && active) {
                if (!atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED) ||
                    atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT) ||
                    !atspi_state_set_contains(active.get(), ATSPI_STATE_ACTIVE)) {
                    return {};
                }
                return Focused{adopted(object), std::move(states), calls.role(role)};
            }
        }
    }
    auto states = statesOf(object);
    if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED) ||
        atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT)) {
        return {};
    }
    if (tracker.lastFocusedWindow == nullptr) {
        const auto window = windowOf(object);
        if (!window) {
            return {};
        }
        keep(tracker.lastFocusedWindow, window.get());
    }
    if (!hasState(tracker.lastFocusedWindow, ATSPI_STATE_ACTIVE)) {
        return {};
    }
    return Focused{adopted(object), std::move(states), std::nullopt};
}

bool isActiveWindow(AtspiAccessible* window) {
    const auto states = statesOf(window);
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE) &&
           !atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT);
}

// The focused element inside `window`, searched breadth-first within a budget; none when nothing there has it.
Focused searchWindowFocus(AtspiAccessible* window) {
    std::vector<GRef<AtspiAccessible>> queue = childrenOf(window);
    int budget = kSearchBudget;
    for (std::size_t next = 0; next < queue.size() && budget > 0; ++next, --budget) {
        AtspiAccessible* const candidate = queue[next].get();
        auto states = statesOf(candidate);
        if (!states || atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT)) {
            continue;
        }
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)) {
            return Focused{adopted(candidate), std::move(states), std::nullopt};
        }
        // Only showing parts of the window can hold the focus.
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)) {
            for (auto& child : childrenOf(candidate)) {
                queue.push_back(std::move(child));
            }
        }
    }
    return {};
}

struct RegistryFocus {
    GRef<AtspiAccessible> window;
    Focused focus;
};

// A walk of the whole registry: every application's active top-level windows, one state read each, searched in
// turn. The first window holding a focused element, with that element; else the first active window with its
// application's element, as other platforms report the application itself as focused when an active window
// holds no focused element (a browser whose page tree is not exposed).
RegistryFocus searchRegistryFocus() {
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) {
        return {};
    }
    RegistryFocus firstActive;
    for (auto& app : childrenOf(desktop.get())) {
        for (auto& window : childrenOf(app.get())) {
            if (!isActiveWindow(window.get())) {
                continue;
            }
            if (auto focused = searchWindowFocus(window.get())) {
                return RegistryFocus{std::move(window), std::move(focused)};
            }
            if (!firstActive.window) {
                firstActive = RegistryFocus{std::move(window), Focused{adopted(app.get()), nullptr, std::nullopt}};
            }
        }
    }
    return firstActive;
}

// The focus: the last focused element while it keeps the focus in an active window; else the focused element
// inside the window last seen active while it stays so; else what a walk of the registry finds, whose window is
// kept: the next read (the insertion's, right after the routing's) searches that one window's tree only.
Focused focusedOnThread(AtspiAccessibility::Tracker& tracker) {
    if (!AtspiThread::instance().connected()) {
        return {};
    }
    if (tracker.lastFocused != nullptr) {
        if (Focused confirmed = confirmedFocus(tracker)) {
            return confirmed;
        }
    }
    if (tracker.activeWindow != nullptr && isActiveWindow(tracker.activeWindow)) {
        if (Focused focused = searchWindowFocus(tracker.activeWindow)) {
            keepLastFocused(tracker, focused.element.get());
            return focused;
        }
    }
    RegistryFocus found = searchRegistryFocus();
    keep(tracker.activeWindow, found.window.get());
    // An application element stands in for a focus that was not found: it is no focused element to confirm. An
    // element found by the search was focused by the states just read.
    if (found.focus.states) {
        keepLastFocused(tracker, found.focus.element.get());
    }
    return std::move(found.focus);
}

// libatspi refreshes the states it caches only from the events this process listens to: the window's "active"
// state is followed for that, and to know the active window without walking the registry.
constexpr const char* kFocusedEvent = "object:state-changed:focused";
constexpr const char* kActiveEvent = "object:state-changed:active";
constexpr const char* kActivateEvent = "window:activate";

void onFocusEvent(AtspiEvent* event, void* data) {
    auto* const tracker = static_cast<AtspiAccessibility::Tracker*>(data);
    const std::string_view type = event->type != nullptr ? std::string_view(event->type) : std::string_view();
    // Any of them, a focus lost or a window left included, may leave a read's findings behind.
    ++tracker->focusChanges;
    if (event->source != nullptr) {
        if (type == kFocusedEvent && event->detail1 != 0) {
            keepLastFocused(*tracker, event->source);
        } else if ((type == kActiveEvent && event->detail1 != 0) || type == kActivateEvent) {
            keep(tracker->activeWindow, event->source);
        }
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// The facts kept for the element's application connection; none for an element that names no connection.
AtspiAccessibility::Tracker::Application* applicationOf(AtspiAccessibility::Tracker& tracker, AtspiAccessible* object) {
    AtspiApplication* const application = object->parent.app;
    if (application == nullptr || application->bus_name == nullptr) {
        return nullptr;
    }
    // Applications come and go over a session; the few still around are asked again.
    constexpr std::size_t kKeptApplications = 256;
    if (tracker.applications.size() >= kKeptApplications &&
        tracker.applications.find(application->bus_name) == tracker.applications.end()) {
        tracker.applications.clear();
    }
    return &tracker.applications[application->bus_name];
}

std::optional<std::int32_t> pidOf(AtspiAccessibility::Tracker& tracker, AtspiAccessible* object) {
    AtspiAccessibility::Tracker::Application* const known = applicationOf(tracker, object);
    if (known != nullptr && known->pid) {
        return known->pid;
    }
    keepHome(object);
    CallError error;
    const guint pid = atspi_accessible_get_process_id(object, error.out());
    if (error.failed() || pid == 0) {
        return std::nullopt;
    }
    if (known != nullptr) {
        known->pid = static_cast<std::int32_t>(pid);
    }
    return static_cast<std::int32_t>(pid);
}

// Whether `states` (read now when null) hold `state`.
bool holds(AtspiAccessible* object, const GRef<AtspiStateSet>& states, AtspiStateType state) {
    return states ? atspi_state_set_contains(states.get(), state) != 0 : hasState(object, state);
}

bool isSettable(AtspiAccessible* object, const GRef<AtspiStateSet>& states = nullptr) {
    keepHome(object);
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
    return editable && holds(object, states, ATSPI_STATE_EDITABLE);
}

// The element's role and subrole in the routing rules' names; none when its role cannot be read.
std::optional<AtspiRoleMap::Mapped> mappedRoleOf(AtspiAccessible* object, const GRef<AtspiStateSet>& states = nullptr,
                                                 std::optional<AtspiRole> known = std::nullopt) {
    const auto role = known ? known : roleOf(object);
    if (!role) {
        return std::nullopt;
    }
    return AtspiRoleMap::map(*role, holds(object, states, ATSPI_STATE_MULTI_LINE));
}

FocusSnapshot snapshotOf(AtspiAccessibility::Tracker& tracker, const Focused& focused) {
    FocusSnapshot snapshot;
    if (!focused) {
        return snapshot;
    }
    AtspiAccessible* const object = focused.element.get();
    if (const auto mapped = mappedRoleOf(object, focused.states, focused.role)) {
        snapshot.role = mapped->role;
        snapshot.subrole = mapped->subrole;
    }
    snapshot.selectedTextSettable = isSettable(object, focused.states);
    snapshot.pid = pidOf(tracker, object);
    return snapshot;
}

WebTreeFacts webTreeOf(const Focused& found) {
    WebTreeFacts facts;
    if (!found) {
        return facts;
    }
    AtspiAccessible* const focused = found.element.get();
    if (const auto mapped = mappedRoleOf(focused, found.states, found.role)) {
        facts.role = mapped->role;
    }
    {
        CallError error;
        GRef<AtspiAccessible> app(atspi_accessible_get_application(focused, error.out()));
        facts.isAppElement = !error.failed() && app && app.get() == focused;
    }
    keepHome(focused);
    GRef<AtspiAccessible> current(ATSPI_ACCESSIBLE(g_object_ref(focused)));
    for (int budget = kParentWalkBudget; budget > 0; --budget) {
        if (roleOf(current.get()) == ATSPI_ROLE_DOCUMENT_WEB) {
            facts.inWebArea = true;
            break;
        }
        GRef<AtspiAccessible> parent = parentOf(current.get());
        if (!parent) {
            break;
        }
        current = std::move(parent);
    }
    return facts;
}

// The text of a text element; none when it cannot be read. An end offset of -1 stands for the end of the text
// (AT-SPI and ATK define it so), which spares a call for the count first.
std::optional<std::string> wholeText(AtspiText* text) {
    CallError error;
    gchar* const raw = atspi_text_get_text(text, 0, -1, error.out());
    if (error.failed() || raw == nullptr) {
        g_free(raw);
        return std::nullopt;
    }
    std::string result(raw);
    g_free(raw);
    return result;
}

// UTF-16 offset of a character offset into `text`; offsets past the end clamp to its end.
std::int64_t utf16OffsetOfCharacter(std::string_view text, std::int64_t characters) {
    std::int64_t units = 0;
    std::size_t byte = 0;
    for (std::int64_t seen = 0; seen < characters && byte < text.size(); ++seen) {
        const auto scalar = unicode::decodeScalar(text, byte);
        byte += scalar.length;
        units += scalar.scalar > 0xFFFF ? 2 : 1;
    }
    return units;
}

// Where a set replaces text: the selection, or the caret as an empty one, in AT-SPI's characters.
struct CharacterRange {
    gint start = 0;
    gint end = 0;
};

struct ProbeRead {
    AXTextProbe probe;
    // The same place as the probe's, as a set right after it takes it; none when the probe could not read it.
    std::optional<CharacterRange> place;
};

// The probe's count and place from the whole text: the first selection where there is one (asked now), else the
// caret (`caret()`, asked only then; below 0: unknown).
template <typename Caret>
void placeRead(ProbeRead& read, AtspiText* text, const std::string& content, gint selections, Caret caret) {
    AXTextProbe& probe = read.probe;
    probe.count = static_cast<std::int64_t>(unicode::utf16Length(content));
    if (selections > 0) {
        CallError error;
        AtspiRange* const range = atspi_text_get_selection(text, 0, error.out());
        if (!error.failed() && range != nullptr && range->end_offset >= range->start_offset) {
            const std::int64_t start = utf16OffsetOfCharacter(content, range->start_offset);
            probe.location = start;
            probe.length = utf16OffsetOfCharacter(content, range->end_offset) - start;
            read.place = CharacterRange{range->start_offset, range->end_offset};
        }
        g_free(range);
        if (probe.location) {
            return;
        }
    }
    const gint at = caret();
    if (at >= 0) {
        probe.location = utf16OffsetOfCharacter(content, at);
        probe.length = 0;
        read.place = CharacterRange{at, at};
    }
}

ProbeRead readProbe(AtspiAccessible* object) {
    keepHome(object);
    ProbeRead read;
    GRef<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text) {
        return read;
    }
    {
        // The text, the number of selections and the caret in one turn of the application's loop; the selection
        // itself, when there is one, is asked after.
        CallBatch calls(object);
        const std::size_t whole = calls.call(object, kTextInterface, "GetText", 0, -1);
        const std::size_t selections = calls.call(object, kTextInterface, "GetNSelections");
        const std::size_t caret = calls.property(object, kTextInterface, "CaretOffset");
        const auto content = calls.string(whole);
        const auto count = calls.integer(selections);
        const auto at = calls.integer(caret);
        if (content && count && at) {
            placeRead(read, text.get(), *content, *count, [caret = *at] { return caret; });
            return read;
        }
    }
    const auto content = wholeText(text.get());
    if (!content) {
        return read;
    }
    CallError error;
    const gint selections = atspi_text_get_n_selections(text.get(), error.out());
    placeRead(read, text.get(), *content, error.failed() ? 0 : selections, [&text] {
        CallError caretError;
        const gint caret = atspi_text_get_caret_offset(text.get(), caretError.out());
        return caretError.failed() ? -1 : caret;
    });
    return read;
}

AXTextProbe probeOf(AtspiAccessible* object) { return readProbe(object).probe; }

// The length argument of an insertion: toolkits read it differently. GTK (through ATK) takes bytes of the UTF-8
// text; Qt cuts or pads the text to that many UTF-16 units, so bytes would append garbage there.
gint insertLength(AtspiAccessibility::Tracker& tracker, AtspiAccessible* object, const std::string& text) {
    AtspiAccessibility::Tracker::Application* const known = applicationOf(tracker, object);
    if (known == nullptr || !known->qt) {
        keepHome(object);
        CallError error;
        // The toolkit's name is a property of the application's root element only.
        GRef<AtspiAccessible> application(atspi_accessible_get_application(object, error.out()));
        if (error.failed() || !application) {
            return static_cast<gint>(text.size());
        }
        gchar* const toolkit = atspi_accessible_get_toolkit_name(application.get(), error.out());
        const bool failed = error.failed() || toolkit == nullptr;
        const bool qt = !failed && std::string_view(toolkit) == "Qt";
        g_free(toolkit);
        if (failed || known == nullptr) {
            return static_cast<gint>(qt ? unicode::utf16Length(text) : text.size());
        }
        known->qt = qt;
    }
    return static_cast<gint>(*known->qt ? unicode::utf16Length(text) : text.size());
}

// `place`: the selection or caret as a probe read it just before, which the set then need not read again.
std::int32_t setSelectedTextOf(AtspiAccessibility::Tracker& tracker, AtspiAccessible* object,
                               const std::string& inserted, std::optional<CharacterRange> place = std::nullopt) {
    keepHome(object);
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
    GRef<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!editable || !text) {
        return AccessibilityError::unsupported;
    }
    CallError error;
    gint start = place ? place->start : -1;
    gint end = place ? place->end : -1;
    const gint selections = place ? 0 : atspi_text_get_n_selections(text.get(), error.out());
    if (!error.failed() && selections > 0) {
        AtspiRange* const range = atspi_text_get_selection(text.get(), 0, error.out());
        if (!error.failed() && range != nullptr && range->end_offset >= range->start_offset) {
            start = range->start_offset;
            end = range->end_offset;
        }
        g_free(range);
    }
    if (start < 0) {
        start = atspi_text_get_caret_offset(text.get(), error.out());
        if (error.failed() || start < 0) {
            return AccessibilityError::callFailed;
        }
        end = start;
    }
    if (end > start) {
        const gboolean deleted = atspi_editable_text_delete_text(editable.get(), start, end, error.out());
        if (error.failed()) {
            return AccessibilityError::callFailed;
        }
        if (!deleted) {
            return AccessibilityError::refused;
        }
    }
    const gboolean insertedOk = atspi_editable_text_insert_text(editable.get(), start, inserted.c_str(),
                                                                insertLength(tracker, object, inserted), error.out());
    if (error.failed()) {
        return AccessibilityError::callFailed;
    }
    if (!insertedOk) {
        return AccessibilityError::refused;
    }
    // Toolkits differ on where an inserted text leaves the caret; put it after the text, as typing would. A
    // refusal here does not undo the insertion, so it is not reported.
    const auto characters = static_cast<gint>(g_utf8_strlen(inserted.c_str(), static_cast<gssize>(inserted.size())));
    atspi_text_set_caret_offset(text.get(), start + characters, error.out());
    return AccessibilityError::success;
}

// Longer than a final's way from its route's read to its set takes on a loaded machine; a read older than this
// (a paragraph wait came between) is made again.
constexpr auto kReadStands = std::chrono::milliseconds(20);

// Whether the bus has brought anything this thread has not dispatched yet: a focus event may be among it. Reads
// what the socket holds without waiting.
bool busHasUndispatched() {
    DBusConnection* const bus = atspi_get_a11y_bus();
    if (bus == nullptr) {
        return true;
    }
    dbus_connection_read_write(bus, 0);
    return dbus_connection_get_dispatch_status(bus) != DBUS_DISPATCH_COMPLETE;
}

// The focus read of snapshot(), kept when it found a focused element.
FocusSnapshot keepRead(AtspiAccessibility::Tracker& tracker, const Focused& focused, FocusSnapshot snapshot) {
    if (focused.states && focused.element.get() == tracker.lastFocused) {
        keep(tracker.readElement, focused.element.get());
        tracker.readSecure = snapshot.subrole == FocusInfo::secureSubrole;
        tracker.readSettable = snapshot.selectedTextSettable;
        tracker.readChanges = tracker.focusChanges;
        tracker.readAt = std::chrono::steady_clock::now();
    } else {
        keep(tracker.readElement, nullptr);
    }
    return snapshot;
}

// The element of the last read while what it found still stands; else null.
AtspiAccessible* standingRead(const AtspiAccessibility::Tracker& tracker) {
    if (tracker.readElement == nullptr || tracker.readElement != tracker.lastFocused ||
        tracker.readChanges != tracker.focusChanges ||
        std::chrono::steady_clock::now() - tracker.readAt > kReadStands || busHasUndispatched()) {
        return nullptr;
    }
    return tracker.readElement;
}

// The steps of AccessibilityLayer::setFocusedSelectedText, on this thread.
AXSetAttempt setFocusedOnThread(AtspiAccessibility::Tracker& tracker, const std::string& text, bool set,
                                bool probeAfterError) {
    AXSetAttempt attempt;
    GRef<AtspiAccessible> element;
    bool secure = false;
    std::optional<bool> settable;
    if (AtspiAccessible* const read = standingRead(tracker)) {
        element = adopted(read);
        secure = tracker.readSecure;
        settable = tracker.readSettable;
    } else {
        Focused focused = focusedOnThread(tracker);
        if (!focused) {
            return attempt;
        }
        const auto mapped = mappedRoleOf(focused.element.get(), focused.states, focused.role);
        secure = mapped && mapped->subrole == FocusInfo::secureSubrole;
        if (!secure && set) {
            settable = isSettable(focused.element.get(), focused.states);
        }
        element = std::move(focused.element);
    }
    AtspiAccessible* const object = element.get();
    attempt.element = AccessibleElementRef(std::make_shared<AtspiElement>(element.release()));
    if (secure) {
        attempt.secure = true;
        return attempt;
    }
    if (!set) {
        return attempt;
    }
    attempt.settable = settable.value_or(false);
    if (!*attempt.settable) {
        return attempt;
    }
    // The probe's place is where the set goes: read once for both.
    const ProbeRead before = readProbe(object);
    attempt.before = before.probe;
    attempt.error = setSelectedTextOf(tracker, object, text, before.place);
    if (*attempt.error == AccessibilityError::success || probeAfterError) {
        attempt.after = probeOf(object);
    }
    return attempt;
}

}  // namespace atspi_accessibility_detail

namespace detail_atspi = atspi_accessibility_detail;

std::unique_ptr<AccessibilityLayer> AtspiAccessibility::forSession() {
    if (const auto& why = AtspiThread::instance().unreachableReason()) {
        return std::make_unique<UnavailableAccessibilityLayer>(*why);
    }
    return std::make_unique<AtspiAccessibility>();
}

AtspiAccessibility::AtspiAccessibility() : tracker_(std::make_shared<Tracker>()) {
    AtspiThread::instance().post([tracker = tracker_] {
        if (!AtspiThread::instance().connected()) {
            return;
        }
        tracker->listener = atspi_event_listener_new(&detail_atspi::onFocusEvent, tracker.get(), nullptr);
        detail_atspi::CallError error;
        atspi_event_listener_register(tracker->listener, detail_atspi::kFocusedEvent, error.out());
        atspi_event_listener_register(tracker->listener, detail_atspi::kActiveEvent, error.out());
        atspi_event_listener_register(tracker->listener, detail_atspi::kActivateEvent, error.out());
        // The active window found now is kept up to date by the events from here on: the first final into a field
        // focused before this process started searches that window only, without a walk of the registry.
        (void)detail_atspi::focusedOnThread(*tracker);
    });
}

AtspiAccessibility::~AtspiAccessibility() {
    // The tracker is released on the thread, after the listener is gone, so no event can reach a freed tracker.
    AtspiThread::instance().post([tracker = std::move(tracker_)] {
        if (tracker->listener != nullptr) {
            detail_atspi::CallError error;
            atspi_event_listener_deregister(tracker->listener, detail_atspi::kFocusedEvent, error.out());
            atspi_event_listener_deregister(tracker->listener, detail_atspi::kActiveEvent, error.out());
            atspi_event_listener_deregister(tracker->listener, detail_atspi::kActivateEvent, error.out());
            g_object_unref(tracker->listener);
        }
        detail_atspi::keep(tracker->lastFocused, nullptr);
        detail_atspi::keep(tracker->lastFocusedWindow, nullptr);
        detail_atspi::keep(tracker->activeWindow, nullptr);
        detail_atspi::keep(tracker->readElement, nullptr);
    });
}

bool AtspiAccessibility::connected() const noexcept { return AtspiThread::instance().connected(); }

Awaitable<std::optional<AccessibleElementRef>> AtspiAccessibility::focusedElement() {
    std::function<std::optional<AccessibleElementRef>()> work =
        [tracker = tracker_]() -> std::optional<AccessibleElementRef> {
        detail_atspi::Focused focused = detail_atspi::focusedOnThread(*tracker);
        if (!focused) {
            return std::nullopt;
        }
        return AccessibleElementRef(std::make_shared<detail_atspi::AtspiElement>(focused.element.release()));
    };
    auto result = co_await AtspiThread::instance().call(std::move(work));
    co_return result;
}

Awaitable<FocusSnapshot> AtspiAccessibility::snapshot() {
    std::function<FocusSnapshot()> work = [tracker = tracker_] {
        const detail_atspi::Focused focused = detail_atspi::focusedOnThread(*tracker);
        return detail_atspi::keepRead(*tracker, focused, detail_atspi::snapshotOf(*tracker, focused));
    };
    auto result = co_await AtspiThread::instance().call(std::move(work));
    co_return result;
}

Awaitable<WebTreeFacts> AtspiAccessibility::webTree() {
    std::function<WebTreeFacts()> work = [tracker = tracker_] {
        return detail_atspi::webTreeOf(detail_atspi::focusedOnThread(*tracker));
    };
    auto result = co_await AtspiThread::instance().call(std::move(work));
    co_return result;
}

Awaitable<std::optional<std::string>> AtspiAccessibility::subrole(AccessibleElementRef element) {
    std::function<std::optional<std::string>()> work = [element] {
        AtspiAccessible* const object = detail_atspi::objectOf(element);
        const auto mapped = object != nullptr ? detail_atspi::mappedRoleOf(object) : std::nullopt;
        return mapped ? mapped->subrole : std::nullopt;
    };
    auto result = co_await AtspiThread::instance().call(std::move(work));
    co_return result;
}

Awaitable<std::optional<bool>> AtspiAccessibility::isSelectedTextSettable(AccessibleElementRef element) {
    std::function<std::optional<bool>()> work = [element]() -> std::optional<bool> {
        AtspiAccessible* const object = detail_atspi::objectOf(element);
        if (object == nullptr) {
            return std::nullopt;
        }
        return detail_atspi::isSettable(object);
    };
    auto result = co_await AtspiThread::instance().call(std::move(work));
    co_return result;
}

Awaitable<AXTextProbe> AtspiAccessibility::probe(AccessibleElementRef element) {
    std::function<AXTextProbe()> work = [element] {
        AtspiAccessible* const object = detail_atspi::objectOf(element);
        return object != nullptr ? detail_atspi::probeOf(object) : AXTextProbe{};
    };
    auto result = co_await AtspiThread::instance().call(std::move(work));
    co_return result;
}

Awaitable<std::int32_t> AtspiAccessibility::setSelectedText(AccessibleElementRef element, std::string text) {
    std::function<std::int32_t()> work = [tracker = tracker_, element, text = std::move(text)] {
        AtspiAccessible* const object = detail_atspi::objectOf(element);
        return object != nullptr ? detail_atspi::setSelectedTextOf(*tracker, object, text)
                                 : AccessibilityError::callFailed;
    };
    auto result = co_await AtspiThread::instance().call(std::move(work));
    co_return result;
}

Awaitable<std::optional<std::int32_t>> AtspiAccessibility::processId(AccessibleElementRef element) {
    std::function<std::optional<std::int32_t>()> work = [tracker = tracker_, element]() -> std::optional<std::int32_t> {
        AtspiAccessible* const object = detail_atspi::objectOf(element);
        return object != nullptr ? detail_atspi::pidOf(*tracker, object) : std::nullopt;
    };
    auto result = co_await AtspiThread::instance().call(std::move(work));
    co_return result;
}

Awaitable<std::int32_t> AtspiAccessibility::requestTree(std::int32_t, std::string) {
    co_return AccessibilityError::attributeUnsupported;
}

Awaitable<AXSetAttempt> AtspiAccessibility::setFocusedSelectedText(std::string text, bool set, bool probeAfterError) {
    std::function<AXSetAttempt()> work = [tracker = tracker_, text = std::move(text), set, probeAfterError] {
        return detail_atspi::setFocusedOnThread(*tracker, text, set, probeAfterError);
    };
    auto result = co_await AtspiThread::instance().call(std::move(work));
    co_return result;
}

Awaitable<std::optional<std::string>> AtspiAccessibility::focusedText() {
    std::function<std::optional<std::string>()> work = [tracker = tracker_]() -> std::optional<std::string> {
        const detail_atspi::Focused focused = detail_atspi::focusedOnThread(*tracker);
        if (!focused) {
            return std::nullopt;
        }
        detail_atspi::GRef<AtspiText> text(atspi_accessible_get_text_iface(focused.element.get()));
        return text ? detail_atspi::wholeText(text.get()) : std::nullopt;
    };
    auto result = co_await AtspiThread::instance().call(std::move(work));
    co_return result;
}

}  // namespace veska

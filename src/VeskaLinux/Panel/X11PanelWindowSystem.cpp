/*
 * Sets and reads the X properties that make a toolkit window behave as a floating panel. connect()
 * opens the display and looks up the atoms once, and the other methods share them through
 * Connection. prepare() writes the properties, setInputRegion() limits where the pointer hits,
 * inspect() reads the window's state back as facts, and activeWindow() finds where the focus is.
 * The windows belong to another connection and can vanish between two requests, so the methods
 * that take a window id hold an error trap while they talk to the server.
 */
#include "VeskaLinux/Panel/X11PanelWindowSystem.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VeskaLinux/X11/X11Support.h"

namespace veska {

namespace {

// The EWMH desktop number that stands for every desktop.
constexpr unsigned long kAllDesktops = 0xFFFFFFFFUL;
// The add action of a _NET_WM_STATE message; unlike a toggle, it leaves a state that is already
// set as it is.
constexpr long kNetWmStateAdd = 1;

// 32-bit items of a property of that type (atoms, cardinals); empty when missing. Called inside the caller's
// error trap.
std::vector<unsigned long> longProperty(Display* display, Window window, Atom property, Atom wantedType) {
    std::vector<unsigned long> atoms;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 64 items are read. A property of another type or
    // format also returns Success, which is why both are checked before the data is used.
    if (XGetWindowProperty(display, window, property, 0, 64, False, wantedType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (type == wantedType && format == 32) {
            // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, so the
            // buffer must not be read as 32-bit integers.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            atoms.assign(items, items + count);
        }
        // Freed whether or not the items were taken, because Xlib can return a buffer with nothing
        // usable in it.
        XFree(data);
    }
    return atoms;
}

// Atom is an unsigned long in Xlib, so the items need no conversion.
std::vector<Atom> atomProperty(Display* display, Window window, Atom property) {
    return longProperty(display, window, property, XA_ATOM);
}

bool contains(const std::vector<Atom>& atoms, Atom atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

}  // namespace

// The display and what connect() looked up on it. An atom keeps its value as long as the server
// runs, so one lookup per connection is enough.
struct X11PanelWindowSystem::Connection {
    x11::DisplayHandle display;
    Atom wmState = 0;
    Atom sticky = 0;
    Atom above = 0;
    Atom skipTaskbar = 0;
    Atom skipPager = 0;
    Atom desktop = 0;
    Atom windowType = 0;
    Atom utility = 0;
    Atom protocols = 0;
    Atom takeFocus = 0;
    Atom activeWindow = 0;
    Atom compositor = 0;
    bool hasShape = false;

    // False makes the server create a missing atom, so a name that no client has used yet still
    // gets a value.
    Atom atom(const char* name) const { return XInternAtom(display.get(), name, False); }
    Window root() const { return DefaultRootWindow(display.get()); }

    // Asks the window manager to add two states, the most one message can carry, so prepare()
    // sends two messages for its four. The event goes to the root window with the substructure
    // masks because the window manager listens there; the window field names the panel.
    void sendState(Window window, Atom first, Atom second) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = wmState;
        event.xclient.format = 32;
        event.xclient.data.l[0] = kNetWmStateAdd;
        event.xclient.data.l[1] = static_cast<long>(first);
        event.xclient.data.l[2] = static_cast<long>(second);
        event.xclient.data.l[3] = 1;  // a normal application
        XSendEvent(display.get(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
};

// Returns null on failure and drops the reason; forSession() keeps it.
std::unique_ptr<X11PanelWindowSystem> X11PanelWindowSystem::open() {
    auto opened = connect();
    return opened ? std::move(opened.value()) : nullptr;
}

std::unique_ptr<PanelWindowSystem> X11PanelWindowSystem::forSession() {
    auto opened = connect();
    if (!opened) {
        return std::make_unique<UnavailablePanelWindowSystem>(opened.error(), false);
    }
    return std::move(opened.value());
}

Result<std::unique_ptr<X11PanelWindowSystem>, std::string> X11PanelWindowSystem::connect() {
    auto display = x11::openDisplay();
    if (!display) {
        return fail(display.error());
    }
    auto connection = std::make_unique<Connection>();
    connection->display = std::move(display).value();
    connection->wmState = connection->atom("_NET_WM_STATE");
    connection->sticky = connection->atom("_NET_WM_STATE_STICKY");
    connection->above = connection->atom("_NET_WM_STATE_ABOVE");
    connection->skipTaskbar = connection->atom("_NET_WM_STATE_SKIP_TASKBAR");
    connection->skipPager = connection->atom("_NET_WM_STATE_SKIP_PAGER");
    connection->desktop = connection->atom("_NET_WM_DESKTOP");
    connection->windowType = connection->atom("_NET_WM_WINDOW_TYPE");
    connection->utility = connection->atom("_NET_WM_WINDOW_TYPE_UTILITY");
    connection->protocols = connection->atom("WM_PROTOCOLS");
    connection->takeFocus = connection->atom("WM_TAKE_FOCUS");
    connection->activeWindow = connection->atom("_NET_ACTIVE_WINDOW");
    // The selection is named per screen: on screen 0 it is _NET_WM_CM_S0.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(connection->display.get()));
    connection->compositor = connection->atom(selection.c_str());
    int eventBase = 0;
    int errorBase = 0;
    // The call demands the two bases, but only the presence of the extension is used.
    connection->hasShape = XShapeQueryExtension(connection->display.get(), &eventBase, &errorBase) != 0;
    return std::unique_ptr<X11PanelWindowSystem>(new X11PanelWindowSystem(std::move(connection)));
}

X11PanelWindowSystem::X11PanelWindowSystem(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11PanelWindowSystem::~X11PanelWindowSystem() = default;

// A running compositing manager owns this selection. The owner is asked for on each call, so the
// answer follows a manager that starts or stops.
bool X11PanelWindowSystem::translucentWindows() {
    return XGetSelectionOwner(connection_->display.get(), connection_->compositor) != None;
}

// Writes the properties for the window manager to find when the window is mapped, and sends the
// states as requests too if it is mapped already.
void X11PanelWindowSystem::prepare(std::uint64_t windowId) {
    Display* display = connection_->display.get();
    const auto window = static_cast<Window>(windowId);
    x11::ErrorTrap trap(display);

    // The property is replaced whole below, so the states already there are read first and only
    // missing ones appended: a window with just ABOVE ends with ABOVE, STICKY, SKIP_TASKBAR and
    // SKIP_PAGER.
    std::vector<Atom> states = atomProperty(display, window, connection_->wmState);
    for (Atom wanted : {connection_->sticky, connection_->above, connection_->skipTaskbar, connection_->skipPager}) {
        if (!contains(states, wanted)) {
            states.push_back(wanted);
        }
    }
    XChangeProperty(display, window, connection_->wmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    // Xlib reads format 32 data as longs, so a 32-bit variable here would be read past its end.
    const unsigned long desktop = kAllDesktops;
    XChangeProperty(display, window, connection_->desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);
    const unsigned long type = connection_->utility;
    XChangeProperty(display, window, connection_->windowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);

    // The toolkit offers WM_TAKE_FOCUS even on windows that refuse the focus, which invites the window manager to
    // hand it over on a click; without it (and with the input hint off) the window is in the "no input" model.
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0 && protocols != nullptr) {
        std::vector<Atom> kept;
        for (int i = 0; i < count; ++i) {
            if (protocols[i] != connection_->takeFocus) {
                kept.push_back(protocols[i]);
            }
        }
        // Written back only if WM_TAKE_FOCUS was found; the other protocols, such as
        // WM_DELETE_WINDOW, keep their order.
        if (static_cast<int>(kept.size()) != count) {
            XSetWMProtocols(display, window, kept.data(), static_cast<int>(kept.size()));
        }
        XFree(protocols);
    }

    // A window that is already mapped takes state changes only as requests to the window manager.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state != IsUnmapped) {
        connection_->sendState(window, connection_->sticky, connection_->above);
        connection_->sendState(window, connection_->skipTaskbar, connection_->skipPager);
    }
    // The server reports errors some time after the request, so the trap is synced before it goes
    // out of scope.
    trap.sync();
}

// Replaces the window's input shape; what is drawn does not change. An empty region leaves no part
// that takes the pointer, so clicks go to whatever lies below. Without the SHAPE extension the
// call does nothing.
void X11PanelWindowSystem::setInputRegion(std::uint64_t windowId, std::span<const PanelPixelRect> region) {
    if (!connection_->hasShape) {
        return;
    }
    Display* display = connection_->display.get();
    std::vector<XRectangle> rectangles;
    for (const PanelPixelRect& rect : region) {
        // X sizes are unsigned 16-bit numbers: a width of -1 would turn into 65535, so negative
        // sizes become 0.
        rectangles.push_back(XRectangle{static_cast<short>(rect.x), static_cast<short>(rect.y),
                                        static_cast<unsigned short>(std::max(0, rect.width)),
                                        static_cast<unsigned short>(std::max(0, rect.height))});
    }
    x11::ErrorTrap trap(display);
    XShapeCombineRectangles(display, static_cast<Window>(windowId), ShapeInput, 0, 0, rectangles.data(),
                            static_cast<int>(rectangles.size()), ShapeSet, Unsorted);
    trap.sync();
}

// Gives no facts if the window is gone at the start or if the trap reports an error from the
// reads, so half-read values are not taken for the window's state.
std::optional<PanelWindowFacts> X11PanelWindowSystem::inspect(std::uint64_t windowId) {
    Display* display = connection_->display.get();
    const auto window = static_cast<Window>(windowId);
    x11::ErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        trap.sync();
        return std::nullopt;
    }
    PanelWindowFacts facts;
    const std::vector<Atom> states = atomProperty(display, window, connection_->wmState);
    const std::vector<unsigned long> desktop = longProperty(display, window, connection_->desktop, XA_CARDINAL);
    // Either sign is enough: the sticky state or the number for every desktop. The mask leaves the
    // low 32 bits, so the upper half of a 64-bit long cannot spoil the comparison.
    facts.sticky = contains(states, connection_->sticky) ||
                   (!desktop.empty() && (desktop.front() & kAllDesktops) == kAllDesktops);
    facts.above = contains(states, connection_->above);
    facts.skipTaskbar = contains(states, connection_->skipTaskbar);
    facts.skipPager = contains(states, connection_->skipPager);
    facts.utilityType = contains(atomProperty(display, window, connection_->windowType), connection_->utility);
    if (XWMHints* hints = XGetWMHints(display, window)) {
        // The input field means something only when the InputHint flag is set; without the flag
        // the fact is false.
        facts.inputHint = (hints->flags & InputHint) != 0 && hints->input != False;
        XFree(hints);
    }
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0 && protocols != nullptr) {
        facts.takeFocus = std::find(protocols, protocols + count, connection_->takeFocus) != protocols + count;
        XFree(protocols);
    }
    // Being transient for the toolkit's hidden group leader ties the panel to nothing the user sees; only a
    // visible owner would hide or raise it.
    Window owner = 0;
    if (XGetTransientForHint(display, window, &owner) != 0 && owner != 0 && owner != connection_->root()) {
        XWindowAttributes ownerAttributes{};
        facts.transient = XGetWindowAttributes(display, owner, &ownerAttributes) != 0 &&
                          ownerAttributes.map_state == IsViewable;
    }
    if (trap.sync() != 0) {
        return std::nullopt;
    }
    return facts;
}

std::uint64_t X11PanelWindowSystem::activeWindow() {
    Display* display = connection_->display.get();
    x11::ErrorTrap trap(display);
    const auto reported = x11::cardinalProperty(display, connection_->root(), connection_->activeWindow, XA_WINDOW);
    const Window active = reported && !reported->empty() ? static_cast<Window>(reported->front()) : 0;
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    // No focus, focus that follows the pointer and focus on the root end here, before the reported
    // window is considered, so a stale property alone cannot name a window.
    if (focus == 0 || focus == PointerRoot || focus == connection_->root()) {
        return 0;
    }
    // The window manager may leave the property naming a window that has gone, and the server hands a
    // departed client's window ids to the next client: a new window can then carry the stale id. The claim
    // counts only while the keyboard focus is inside the window it names.
    for (Window window = focus; active != 0 && window != 0 && window != connection_->root();) {
        // The focus may sit on a child window, so the walk climbs by parents until it meets the
        // reported one. With focus on 30, whose parent 20 is reported active, the second turn
        // returns 20; if the root comes first, the answer is 30.
        if (window == active) {
            return active;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A window can vanish during the climb; the answer is then the focus window.
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
            break;
        }
        // Only the parent is needed, but Xlib leaves the list of children for the caller to free.
        if (children != nullptr) {
            XFree(children);
        }
        window = parent;
    }
    return focus;
}

}  // namespace veska

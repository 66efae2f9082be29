// A clipboard manager reduced to the save-at-exit convention, for the desktop tests of the clipboard at quit.
//
// Usage: veska-clipboard-manager-stub
// Owns the CLIPBOARD_MANAGER selection and prints "READY". When a quitting program asks it to convert
// SAVE_TARGETS, it reads every target of the CLIPBOARD from that program, prints "SAVED <target> <hex>" for each
// (in the owner's order) and "STORED", answers the request, then owns the CLIPBOARD itself with the saved
// content (printing "OWNING") and serves it to any reader. Exits when its standard input closes. Transfers by
// increments (INCR) are not followed: such a target prints "INCR <target>" and is not kept.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// One target's content as taken from the property. items counts units of the given format while
// bytes holds Xlib's in-memory layout, so the two sizes differ: three atoms at format 32 are 3
// items but 24 bytes where long is 8 bytes wide.
struct SavedTarget {
    Atom target = None;
    Atom type = None;
    int format = 8;
    unsigned long items = 0;
    std::vector<unsigned char> bytes;
};

struct Stub {
    Display* display = nullptr;
    Window window = None;
    Atom clipboard = None;
    Atom manager = None;
    Atom saveTargets = None;
    Atom targets = None;
    Atom incr = None;
    // Every conversion lands in this one property, so only one fetch can be under way at a time.
    Atom property = None;
    std::vector<SavedTarget> saved;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Output to a pipe is block-buffered, so without the flush a test waiting for READY or STORED
    // would not see the line.
    std::fflush(stdout);
}

std::string atomName(Display* display, Atom atom) {
    char* name = XGetAtomName(display, atom);
    std::string text = name ? name : "?";
    XFree(name);
    return text;
}

// High nibble first, two digits a byte: 0x4f becomes "4f". Any byte can then be printed on one
// line.
std::string hex(const std::vector<unsigned char>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Converts the CLIPBOARD to `target` into our window's property and takes the result; false when the owner
// refused or did not answer within two seconds.
bool fetch(Stub& stub, Atom target, SavedTarget& out) {
    XConvertSelection(stub.display, stub.clipboard, target, stub.property, stub.window, CurrentTime);
    XFlush(stub.display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    XEvent event;
    // Takes only SelectionNotify for our window out of the queue; a SelectionRequest that arrives
    // meanwhile stays there for the main loop.
    while (!XCheckTypedWindowEvent(stub.display, stub.window, SelectionNotify, &event)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pollfd descriptor{ConnectionNumber(stub.display), POLLIN, 0};
        poll(&descriptor, 1, 20);
    }
    if (event.xselection.property == None) {
        return false;
    }
    unsigned char* data = nullptr;
    unsigned long after = 0;
    // The length is counted in 32-bit units, so LONG_MAX / 4 asks for the whole property in one
    // read. True deletes it once read, which leaves the property free for the next fetch.
    if (XGetWindowProperty(stub.display, stub.window, stub.property, 0, LONG_MAX / 4, True, AnyPropertyType, &out.type,
                           &out.format, &out.items, &after, &data) != Success) {
        return false;
    }
    // Xlib hands format 32 data back as an array of long, whatever the width of long, so 4 bytes
    // an item would cut the data short on a 64-bit system. Formats 8 and 16 take 1 and 2 bytes.
    const std::size_t unit = out.format == 32 ? sizeof(long) : static_cast<std::size_t>(out.format / 8);
    out.target = target;
    out.bytes.assign(data, data + out.items * unit);
    XFree(data);
    return true;
}

void saveClipboard(Stub& stub) {
    // What an earlier request saved is dropped first, even when this one ends in NO-TARGETS.
    stub.saved.clear();
    SavedTarget list;
    // The bytes are read as Atom values below, which only a format 32 reply can hold.
    if (!fetch(stub, stub.targets, list) || list.format != 32) {
        say("NO-TARGETS");
        return;
    }
    const auto* atoms = reinterpret_cast<const Atom*>(list.bytes.data());
    // These names are protocol queries or operations rather than content; converting DELETE, for
    // one, would ask the owner to delete the selection.
    static const std::set<std::string> meta{"TARGETS", "TIMESTAMP",        "MULTIPLE",       "SAVE_TARGETS",
                                            "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY"};
    for (unsigned long i = 0; i < list.items; ++i) {
        const std::string name = atomName(stub.display, atoms[i]);
        if (meta.count(name) != 0) {
            continue;
        }
        SavedTarget target;
        if (!fetch(stub, atoms[i], target)) {
            say("UNREADABLE " + name);
            continue;
        }
        // A reply of type INCR carries no content, only the announcement that it would follow in
        // pieces.
        if (target.type == stub.incr) {
            say("INCR " + name);
            continue;
        }
        say("SAVED " + name + " " + hex(target.bytes));
        stub.saved.push_back(std::move(target));
    }
}

// Ends a request with the SelectionNotify the requestor waits for; property None means refused.
// Any data must already be in the requestor's property when this is called, because the event
// tells it to read.
void answer(Stub& stub, const XSelectionRequestEvent& request, bool done) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = done ? request.property : None;
    reply.xselection.time = request.time;
    XSendEvent(stub.display, request.requestor, False, NoEventMask, &reply);
    XFlush(stub.display);
}

// Answers from saved alone, so it works after the program that owned the content has gone. TARGETS
// is offered besides the saved targets: two saved ones give a list of three atoms.
void serveClipboard(Stub& stub, const XSelectionRequestEvent& request) {
    if (request.target == stub.targets) {
        std::vector<Atom> atoms{stub.targets};
        for (const auto& target : stub.saved) {
            atoms.push_back(target.target);
        }
        XChangeProperty(stub.display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        answer(stub, request, true);
        return;
    }
    for (const auto& target : stub.saved) {
        if (target.target == request.target) {
            // The length is items, not bytes. Format 32 content still has the long layout from
            // fetch, which is what XChangeProperty expects.
            XChangeProperty(stub.display, request.requestor, request.property, target.type, target.format,
                            PropModeReplace, target.bytes.data(), static_cast<int>(target.items));
            answer(stub, request, true);
            return;
        }
    }
    // A target that was not saved is refused explicitly, so the reader is not left waiting.
    answer(stub, request, false);
}

void handle(Stub& stub, const XEvent& event) {
    if (event.type != SelectionRequest) {
        return;
    }
    const XSelectionRequestEvent& request = event.xselectionrequest;
    if (request.selection == stub.manager && request.target == stub.saveTargets) {
        // The order matters: the content is read while the quitting program still owns the
        // CLIPBOARD and waits for its answer, since it may exit once answered. Ownership is taken
        // last; done earlier, the conversions would be sent to this stub itself.
        saveClipboard(stub);
        say("STORED");
        answer(stub, request, true);
        XSetSelectionOwner(stub.display, stub.clipboard, stub.window, CurrentTime);
        XFlush(stub.display);
        // Asking the server who owns the selection confirms the change, as XSetSelectionOwner
        // reports no refusal.
        say(XGetSelectionOwner(stub.display, stub.clipboard) == stub.window ? "OWNING" : "NOT-OWNING");
    } else if (request.selection == stub.clipboard) {
        serveClipboard(stub, request);
    } else {
        answer(stub, request, false);
    }
}

}  // namespace

int main() {
    Stub stub;
    stub.display = XOpenDisplay(nullptr);
    if (stub.display == nullptr) {
        say("NO-DISPLAY");
        return 1;
    }
    // The window is never mapped; it exists to own the selections and to receive properties and
    // events.
    stub.window = XCreateSimpleWindow(stub.display, DefaultRootWindow(stub.display), 0, 0, 1, 1, 0, 0, 0);
    stub.clipboard = XInternAtom(stub.display, "CLIPBOARD", False);
    stub.manager = XInternAtom(stub.display, "CLIPBOARD_MANAGER", False);
    stub.saveTargets = XInternAtom(stub.display, "SAVE_TARGETS", False);
    stub.targets = XInternAtom(stub.display, "TARGETS", False);
    stub.incr = XInternAtom(stub.display, "INCR", False);
    stub.property = XInternAtom(stub.display, "VESKA_STUB_SAVED", False);
    XSetSelectionOwner(stub.display, stub.manager, stub.window, CurrentTime);
    // READY is printed only after the server confirms ownership, so a test that waits for it can
    // send SAVE_TARGETS at once.
    if (XGetSelectionOwner(stub.display, stub.manager) != stub.window) {
        say("FAILED");
        return 1;
    }
    say("READY");
    for (;;) {
        // The queue is emptied before poll, because events Xlib has already read into memory no
        // longer make the descriptor readable.
        while (XPending(stub.display) > 0) {
            XEvent event;
            XNextEvent(stub.display, &event);
            handle(stub, event);
        }
        pollfd descriptors[2] = {{ConnectionNumber(stub.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        poll(descriptors, 2, 200);
        // Nonzero covers a hang-up as well as data. Input bytes are discarded; end of input or a
        // read error ends the loop.
        if (descriptors[1].revents != 0) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                break;
            }
        }
    }
    // Closing the connection destroys the window and gives up both selections, so the saved
    // content is served only while the stub runs.
    XCloseDisplay(stub.display);
    return 0;
}

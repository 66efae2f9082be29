#!/usr/bin/python3
"""Uses the real `veska` program's windows from the keyboard alone and through the accessibility bus, as a
keyboard user and a screen reader would, on the private test desktop.

    app_keyboard.py --veska BIN --fields BIN --out DIR SCENARIO

Runs inside scripts/desktop-session.sh, with the helpers of app_take.py. veska starts with three dictations in
its log and the on-screen microphone showing; its popover opens from the microphone's context menu (a right
click, as where no tray host runs), the other windows from the popover's menu by the keyboard. Keys go through
XTest (xdotool); what has the focus, its name and its role are read over AT-SPI (python3-gi, Atspi 2.0), and
every button is also pressed through its AT-SPI action.

Scenarios:
  popover   Tab and Shift+Tab run the recent rows and the menu in order and wrap; Down and Up walk the same
            rows in order, with the ring on the row reached, and wrap; Return copies a row reached by the
            arrows; Escape closes; the hidden update button is not exposed; the rows' and the menu's Press
            actions copy, open the log window, open the settings and quit
  settings  Tab reaches every control of the settings window in layout order, each scrolled into view with its
            ring; Shift+Tab walks back; Space and Return toggle; Escape ends the shortcut recorder; texts are
            readable; every button, box and choice answers its Press action
  log       Tab runs Copy and Delete of each entry and wraps; Return copies, Space deletes and the focus goes to
            the next entry; the buttons' Press actions copy and delete
  alert     the storage confirmation holds the focus (Tab stays on its two buttons), Escape closes it and keeps
            the stored choice; its title and message are readable; its buttons' Press actions cancel and confirm
  reach     from a fresh start and with no pointer: a second `veska` opens the running one's popover with the
            focus in it, and the keyboard reaches Settings, the log window and Quit (with an XEmbed tray host
            and without one); the microphone's ShowMenu action and the rows' Press actions do the same
  log-scroll  with the keyboard's focus on an entry of a long log, the wheel and the scroll bar move the
            list to its end and it stays there; Tab then brings the focused entry back
  names     the popover's window is named and its shadow is no frame on the bus; the log's buttons carry their
            entry's text; Down and Up move a radio group's choice
  alerts    the problem card (bubble and popover), a log entry's "Copied" and the shortcut recorder's refusal show with
            the alert role, so a screen reader speaks them
  bubble    the bubble's problem card and the microphone never take the focus, and their buttons answer Press; a
            final left in the bubble is copied by the bubble's Press action
Exits 0 when the scenario's checks hold, 1 otherwise, 77 when the desktop is missing.
"""

import json
import os
import subprocess
import sys
import time
import uuid
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_take import (SENTENCE, Atspi, Desktop, active_window, fail, keys, mic_window,  # noqa: E402
                      normalised, run_scenarios, wait_for)

# libatspi names its action calls deprecated in favour of ones this Debian release lacks.
warnings.filterwarnings("ignore", category=DeprecationWarning)

# The seeded log, newest first (the popover and the log window list them in this order).
ENTRIES = [
    "The first entry says the weather is fine today.",
    "A second entry about the meeting at ten.",
    "Third and oldest entry of the seeded log.",
]


def seeded_log(texts=ENTRIES):
    now = time.time() - 978307200  # seconds since 2001-01-01T00:00:00Z
    entries = [{"id": str(uuid.uuid4()).upper(), "text": text, "finishedAt": now - 60 * i, "appName": "Fields",
                "latencyMs": 400 + i} for i, text in enumerate(texts)]
    return {"entries": entries}


# A log long enough that its first entries leave the list's cache when scrolled to the end.
LONG_LOG = ["Entry %d of the long log, written long enough to take two lines in the log window so that the list "
            "has to scroll a good way." % (i + 1) for i in range(60)]


class Screen:
    """The accessibility tree of one veska process, read fresh each time (libatspi's cache is cleared first, so
    a state or a name is never an old one)."""

    def __init__(self, pid):
        self.atspi = Atspi()
        self.m = self.atspi.m
        self.pid = pid

    def app(self):
        app = wait_for(lambda: self.atspi.app_of(self.pid), 20, "veska on the accessibility bus")
        app.clear_cache()
        return app

    def nodes(self, root=None):
        for node in self.atspi.walk(root if root is not None else self.app()):
            yield node

    def states(self, node):
        try:
            return node.get_state_set()
        except Exception:
            return None

    def has(self, node, state):
        states = self.states(node)
        return states is not None and states.contains(state)

    def windows(self):
        """The veska windows that are showing, by name."""
        found = {}
        app = self.app()
        for i in range(app.get_child_count()):
            window = app.get_child_at_index(i)
            if window is not None and self.has(window, self.m.StateType.VISIBLE):
                found[window.get_name() or ""] = window
        return found

    def window_with(self, role, name):
        """The showing window that holds a showing node of that role and name."""
        app = self.app()
        for i in range(app.get_child_count()):
            window = app.get_child_at_index(i)
            if window is None or not self.has(window, self.m.StateType.VISIBLE):
                continue
            for node in self.nodes(window):
                if self.describe(node) == (name, role) and self.has(node, self.m.StateType.VISIBLE):
                    return window
        return None

    def shown(self, node):
        """Not hidden: visible, or only scrolled out of its window's view (Qt then drops VISIBLE too, but the
        node keeps its place; a hidden item has no extents)."""
        if self.has(node, self.m.StateType.VISIBLE):
            return True
        try:
            rect = node.get_extents(self.m.CoordType.SCREEN)
        except Exception:
            return False
        return rect.width > 0 and rect.height > 0

    def describe(self, node):
        try:
            return node.get_name() or "", node.get_role_name()
        except Exception:
            return None

    def focused(self):
        """(name, role, node) of the control with the keyboard focus, or None. A focus scope around it (an
        alert) has the focus too: the deepest focused node is the control."""
        found = None
        for node in self.nodes():
            if node.get_role() in (self.m.Role.APPLICATION, self.m.Role.FRAME, self.m.Role.WINDOW):
                continue
            if self.has(node, self.m.StateType.FOCUSED):
                name, role = self.describe(node)
                found = name, role, node
        return found

    def find(self, root, name, role=None):
        for node in self.nodes(root):
            described = self.describe(node)
            if described and described[0] == name and (role is None or described[1] == role) \
                    and self.shown(node):
                return node
        return None

    def action_names(self, node):
        action = self.m.Action
        try:
            return [action.get_action_name(node, i) for i in range(action.get_n_actions(node))]
        except Exception:
            return []

    def act(self, node, wanted):
        """Runs the node's action named `wanted`, as a screen reader's action menu does."""
        names = self.action_names(node)
        if wanted not in names:
            fail("%r offers no %s action, only %r" % (self.describe(node), wanted, names))
        self.m.Action.do_action(node, names.index(wanted))

    def press(self, node):
        """Runs the node's Press action (Toggle where it has no Press), as a screen reader does."""
        if node is None:
            import traceback
            fail("no such control to press:\n" + "".join(traceback.format_stack(limit=3)))
        action = self.m.Action
        try:
            names = [action.get_action_name(node, i) for i in range(action.get_n_actions(node))]
        except Exception:
            names = []
        for wanted in ("press", "Press", "toggle", "Toggle"):
            if wanted in names:
                action.do_action(node, names.index(wanted))
                return
        fail("%r offers no Press action, only %r" % (self.describe(node), names))

    def extents(self, node):
        rect = node.get_extents(self.m.CoordType.SCREEN)
        return rect.x, rect.y, rect.width, rect.height

    def texts(self, root):
        return [self.describe(node) for node in self.nodes(root)
                if self.describe(node) and self.describe(node)[1] in ("static", "label", "heading")
                and self.has(node, self.m.StateType.VISIBLE)]


def press_key(key, pause=0.25):
    keys("key", key)
    time.sleep(pause)


def place(screen, focus):
    """What tells two stops apart: name, role and where on screen (the log's Copy buttons share a name)."""
    if focus is None:
        return None
    try:
        return focus[:2] + screen.extents(focus[2])[:2]
    except Exception:
        return focus[:2]


def next_focus(screen, key, before):
    """Presses `key` and returns the focus that follows, once it moved from `before` (or where it is after 1 s)."""
    keys("key", key)
    deadline = time.monotonic() + 1.0
    now = None
    while time.monotonic() < deadline:
        now = screen.focused()
        if now is not None and (before is None or place(screen, now) != place(screen, before)):
            return now
        time.sleep(0.05)
    return now


def tab_cycle(screen, key, limit=120, by_place=False):
    """Presses `key` until the focus comes back to where the walk began; the (name, role, node) visited in order.
    Stops are told apart by name and role, or with `by_place` also by where they are (a window that scrolls
    moves its controls, so only one that does not can use it)."""
    identity = (lambda focus: place(screen, focus)) if by_place else (lambda focus: focus[:2])
    first = next_focus(screen, key, screen.focused())
    if first is None:
        fail("%s put the focus on nothing" % key)
    start = identity(first)
    visited = [first]
    while len(visited) < limit:
        now = next_focus(screen, key, visited[-1])
        if now is None:
            fail("%s lost the focus after %r" % (key, visited[-1][:2]))
        if identity(now) == start:
            return visited
        visited.append(now)
    fail("%s never came back to %r: %r" % (key, first[:2], [v[:2] for v in visited]))


CONTROL_ROLES = ("push button", "check box", "radio button", "menu item", "text", "entry")


def focusable_in(screen, window):
    """The controls of a window that the keyboard can reach (shown and enabled; a disabled one is skipped by
    Tab), in the tree's order, which is the layout's."""
    return [screen.describe(n) for n in screen.nodes(window)
            if screen.describe(n) and screen.describe(n)[1] in CONTROL_ROLES and screen.shown(n)
            and screen.has(n, screen.m.StateType.ENABLED)]


def check_exposed_are_shown(screen, window, what):
    """Hidden controls are not exposed: every node under a showing window is itself visible."""
    hidden = [screen.describe(n) for n in screen.nodes(window) if not screen.shown(n)]
    if hidden:
        fail("%s exposes hidden nodes: %r" % (what, hidden))


def open_dialogs(screen, window):
    """The alerts showing over a window."""
    return [n for n in screen.nodes(window)
            if n.get_role() == screen.m.Role.DIALOG and screen.has(n, screen.m.StateType.VISIBLE)]


def check_named(visited, what):
    unnamed = [v[:2] for v in visited if not v[0]]
    if unnamed:
        fail("%s: controls without a name: %r" % (what, unnamed))


def same_cycle(visited, expected):
    """Whether a Tab cycle, which may begin anywhere, runs through `expected` (name, role) in that order."""
    got = [v[:2] for v in visited]
    return len(got) == len(expected) and any(got[i:] + got[:i] == expected for i in range(len(got)))


def show(visited):
    return " > ".join("%s [%s]" % v[:2] for v in visited)


class Session:
    """veska with the seeded log, the microphone showing, and a clipboard reader."""

    def __init__(self, args, scenario, server=None, tray_host=False, log=ENTRIES, **settings):
        self.d = Desktop(args, scenario)
        self.args = args
        if tray_host:
            # An XEmbed tray host (trayer): its icons take no keyboard focus.
            self.d.procs.append(subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                                                  "request", "--height", "24"], stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL))
            wait_for(lambda: subprocess.run(["xdotool", "search", "--classname", "trayer"],
                                            capture_output=True).stdout.strip(), 10, "the tray host")
        if server:
            self.d.server = server
        else:
            self.d.start_standin()
        settings = dict({"shortcut": "combo", "languages": ["en"], "insertIntoFocusedField": True,
                         "showMicOnScreen": True}, **settings)
        with open(os.path.join(self.d.home, "config", "Veska", "defaults.json"), "w") as out:
            # Settings that open by themselves for a missing permission would take the focus.
            json.dump({"veska.settings.v1": {"text": json.dumps(settings)},
                       "veska.dictations.v1": {"text": json.dumps(seeded_log(log))},
                       "veska.openedSettingsForPermissions": True}, out)
        home = self.d.home
        env = dict(os.environ, VESKA_SERVER=self.d.server,
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        self.env = env
        self.d.veska_err = os.path.join(self.d.out, "veska.stderr")
        self.d.veska = subprocess.Popen([args.veska], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(self.d.veska_err, "w"), env=env)
        self.d.procs.append(self.d.veska)
        wait_for(lambda: "shortcut on (" in self.d.stderr(), 20, "the shortcut to be installed")
        self.screen = Screen(self.d.veska.pid)

    def close(self):
        self.d.close()

    def shot(self, name):
        time.sleep(0.3)
        path = self.d.screenshot(name)
        print("screenshot: " + path)
        return path

    def open_popover(self):
        _, x, y = wait_for(mic_window, 10, "the on-screen microphone")
        keys("mousemove", str(x + 40), str(y + 40), "click", "3")
        return wait_for(lambda: self.screen.window_with("menu item", "Quit Veska"), 10, "the popover")

    def start_again(self):
        """Runs `veska` again, as a terminal or a desktop's launcher does: it hands over to the running program,
        whose popover opens with the keyboard focus in it, and ends with status 0."""
        again = subprocess.run([self.args.veska], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               env=self.env, timeout=30)
        if again.returncode != 0:
            fail("the second start ended with status %d: %s" % (again.returncode, again.stderr))
        popover = wait_for(lambda: self.screen.window_with("menu item", "Quit Veska"), 10,
                           "the popover after a second start")
        # Its keys go to it: the arrows enter its menu from there.
        wait_for(lambda: self.active(popover), 10, "the popover to be the active window")
        if self.d.veska.poll() is not None:
            fail("the running program ended when started again")
        return popover

    def active(self, window):
        """Whether `window` is the one the keyboard types into."""
        return self.screen.has(window, self.screen.m.StateType.ACTIVE)

    def quit_by(self, what):
        try:
            status = self.d.veska.wait(15)
        except subprocess.TimeoutExpired:
            fail(what + " did not quit the program")
        if status != 0:
            # A crash at quit says why only in the program's own output: show its end.
            tail = "\n".join(self.d.stderr().splitlines()[-40:])
            fail("%s quit the program with status %d; its output ended:\n%s" % (what, status, tail))
        self.d.procs.remove(self.d.veska)

    def clipboard(self):
        out = subprocess.run(["/usr/bin/python3", "-c",
                              "import gi; gi.require_version('Gtk', '3.0');"
                              "from gi.repository import Gtk, Gdk;"
                              "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')"],
                             capture_output=True, text=True, timeout=10)
        return out.stdout

    def wait_clipboard(self, text, what):
        wait_for(lambda: self.clipboard() == text, 10, what + " (the clipboard holds %r)" % self.clipboard())

    def menu_to(self, name):
        """From the open popover, the arrows to the menu row `name` and Return. They walk the recent rows too
        (at most five) and wrap, so a dozen presses reach any row from wherever the focus is."""
        now = next_focus(self.screen, "Down", None)
        for _ in range(12):
            if now and now[0] == name:
                break
            now = next_focus(self.screen, "Down", now)
        if not now or now[0] != name:
            fail("the arrows never reached the menu row " + name)
        press_key("Return", 0.5)

    def open_settings(self):
        """The settings window, opened from the popover's menu by the keyboard."""
        self.open_popover()
        self.menu_to("Settings…")
        return wait_for(lambda: self.screen.windows().get("Settings"), 10, "the settings window")


def scenario_popover(args):
    s = Session(args, "keyboard-popover")
    try:
        screen = s.screen
        popover = s.open_popover()
        check_exposed_are_shown(screen, popover, "the popover")
        if screen.find(popover, "Get the update") is not None:
            fail("the popover exposes the hidden update button")
        texts = [t[0] for t in screen.texts(popover)]
        print("popover texts: " + " | ".join(texts))
        if not any(t for t in texts):
            fail("the popover's status line is not readable")

        forward = tab_cycle(screen, "Tab")
        print("Tab: " + show(forward))
        check_named(forward, "the popover")
        expected = [(text, "push button") for text in ENTRIES] + [
            ("Veska · dictations", "menu item"), ("Settings…", "menu item"), ("Quit Veska", "menu item")]
        if not same_cycle(forward, expected):
            fail("the popover's Tab order: " + show(forward))
        backward = tab_cycle(screen, "shift+Tab")
        if not same_cycle(backward, list(reversed(expected))):
            fail("Shift+Tab is not Tab reversed: " + show(backward))

        # The arrows walk the same rows as Tab, from the first recent row through the menu, and wrap at both
        # ends. On a popover just opened no row has the focus: Down enters at the first.
        press_key("Escape")
        if screen.window_with("menu item", "Quit Veska") is not None:
            fail("Escape left the popover open")
        popover = s.open_popover()
        walked = [next_focus(screen, "Down", None)]
        if walked[0] is None or walked[0][:2] != expected[0]:
            fail("Down on the popover just opened did not enter at its first row: %r"
                 % (walked[0][:2] if walked[0] else None,))
        for _ in range(len(expected)):
            walked.append(next_focus(screen, "Down", walked[-1]))
        walked.append(next_focus(screen, "Up", walked[-1]))
        print("Down from the first row, then Up: " + show([w for w in walked if w]))
        if [w[:2] if w else None for w in walked] != expected + [expected[0], expected[-1]]:
            fail("the arrows do not walk every row in order and wrap: " + show([w for w in walked if w]))
        s.shot("popover-focus-menu.png")
        # Each row reached shows the ring: a picture with it on a recent row.
        now = next_focus(screen, "Down", walked[-1])
        now = next_focus(screen, "Down", now)
        if now is None or now[:2] != expected[1]:
            fail("Down from the last row and again did not reach the second recent row: %r"
                 % (now[:2] if now else None,))
        s.shot("popover-focus-entry.png")

        # Return on a recent row reached by the arrows copies it.
        press_key("Return")
        s.wait_clipboard(ENTRIES[1], "Return on the second recent row to copy it")
        # The copy remakes the rows; the focus stays on the copied one.
        wait_for(lambda: (screen.focused() or ("",))[0] == ENTRIES[1], 5, "the focus back on the copied row")
        s.shot("popover-focus-row.png")
        # ... and after the copied mark's end, which remakes them again.
        time.sleep(3)
        if (screen.focused() or ("",))[0] != ENTRIES[1]:
            fail("the copied mark's end took the focus from the row: %r" % (screen.focused() or ("",))[:2])

        # Every button through its accessibility action.
        popover = screen.window_with("menu item", "Quit Veska") or s.open_popover()
        screen.press(screen.find(popover, ENTRIES[2], "push button"))
        s.wait_clipboard(ENTRIES[2], "the third row's Press action")
        screen.press(screen.find(popover, "Veska · dictations", "menu item"))
        wait_for(lambda: screen.window_with("push button", "Copy"), 10, "the log window from the menu's Press")
        popover = s.open_popover()
        screen.press(screen.find(popover, "Settings…", "menu item"))
        wait_for(lambda: "Settings" in screen.windows(), 10, "the settings window from the menu's Press")
        popover = s.open_popover()
        screen.press(screen.find(popover, "Quit Veska", "menu item"))
        if s.d.veska.wait(10) != 0:
            fail("Quit's Press action: veska ended with status %d" % s.d.veska.returncode)
        print("popover: Tab order, arrows, Return, Escape and every Press action hold")
    finally:
        s.close()


def scenario_settings(args):
    s = Session(args, "keyboard-settings")
    try:
        screen = s.screen
        settings = s.open_settings()
        check_exposed_are_shown(screen, settings, "the settings window")
        # Each permission row's state is read with the permission's name (or offers its button).
        permissions = screen.find(settings, "Permissions", "panel")
        labels = [t[0] for t in screen.texts(permissions)]
        states = [t for t in labels if ": " in t]
        buttons = [screen.describe(n) for n in screen.nodes(permissions) if screen.describe(n)[1] == "push button"]
        print("permission states: %s; buttons: %r" % (" | ".join(states), buttons))
        # Two rows on an X display: the global shortcut keys, which it always allows, have none.
        if len(states) + len(buttons) != 2 or [t for t in labels if t.startswith("Global shortcut keys")]:
            fail("the two permission rows do not each read a state or offer a button: %r" % labels)
        reachable = focusable_in(screen, settings)
        forward = tab_cycle(screen, "Tab")
        print("Tab (%d stops): %s" % (len(forward), show(forward)))
        check_named(forward, "the settings window")
        got = [v[:2] for v in forward]
        extra = [g for g in got if g not in reachable]
        if extra:
            fail("Tab reaches what the tree does not show: %r" % extra)
        # Qt 6.4 does not tell the accessibility bus that a control is disabled; Tab rightly skips one, so a
        # control Tab misses must be one whose Press changes nothing.
        for name, role in [r for r in reachable if r not in got]:
            node = screen.find(settings, name, role)
            was = screen.has(node, screen.m.StateType.CHECKED)
            screen.press(node)
            time.sleep(0.5)
            if screen.has(screen.find(settings, name, role), screen.m.StateType.CHECKED) != was:
                fail("Tab never reaches %r, which works" % ((name, role),))
            print("skipped by Tab, disabled: %s [%s]" % (name, role))
        reachable = [r for r in reachable if r in got]
        if not same_cycle(forward, reachable):
            fail("the Tab order is not the layout order:\n  tab:    %r\n  layout: %r" % (got, reachable))
        wx, wy, ww, wh = screen.extents(settings)
        backward = tab_cycle(screen, "shift+Tab")
        if not same_cycle(backward, list(reversed(reachable))):
            fail("Shift+Tab is not Tab reversed: " + show(backward))

        # Each stop is scrolled into view: walk again and check where the focused control is.
        now = screen.focused()
        for _ in range(len(forward)):
            now = next_focus(screen, "Tab", now)
            x, y, w, h = screen.extents(now[2])
            if y < wy or y + h > wy + wh:
                fail("%r has the focus outside the window (%d..%d, window %d..%d)" % (now[:2], y, y + h, wy, wy + wh))

        def focus_on(name):
            now = screen.focused()
            for _ in range(len(forward) + 1):
                if now and now[0] == name:
                    return now
                now = next_focus(screen, "Tab", now)
            fail("Tab never reached " + name)

        # Space and Return toggle a box.
        box = focus_on("Start Veska when you sign in")
        was = screen.has(box[2], screen.m.StateType.CHECKED)
        s.shot("settings-focus-checkbox.png")
        press_key("space")
        if screen.has(screen.focused()[2], screen.m.StateType.CHECKED) == was:
            fail("Space did not toggle the box")
        press_key("Return")
        if screen.has(screen.focused()[2], screen.m.StateType.CHECKED) != was:
            fail("Return did not toggle the box back")

        # The shortcut recorder: Return starts it, Escape ends it.
        focus_on("Change…")
        press_key("Return")
        if screen.find(settings, "Cancel", "push button") is None:
            fail("Return on Change… did not start the recorder")
        press_key("Escape")
        if screen.find(settings, "Change…", "push button") is None:
            fail("Escape did not end the recorder")
        if "Settings" not in screen.windows():
            fail("Escape in the recorder closed the settings window")

        # Every button, box and choice through its accessibility action.
        pressed = []
        for name, role in reachable:
            node = screen.find(settings, name, role)
            if node is None:
                continue
            if role in ("check box", "radio button"):
                if not screen.has(node, screen.m.StateType.ENABLED):
                    continue
                was = screen.has(node, screen.m.StateType.CHECKED)
                if role == "radio button" and was:
                    continue
                if name in ("Keep nothing",):  # the storage confirmation is the alert scenario's
                    continue
                screen.press(node)
                wait_for(lambda: screen.has(screen.find(settings, name, role), screen.m.StateType.CHECKED) != was,
                         5, "%s's Press action to change it" % name)
                if role == "check box" and screen.find(settings, name, role) is None:
                    # A chosen language that the service did not list goes from the grid once unticked.
                    pressed.append(name)
                    continue
                if role == "check box":
                    screen.press(screen.find(settings, name, role))
                    wait_for(lambda: screen.has(screen.find(settings, name, role),
                                                screen.m.StateType.CHECKED) == was, 5, name + " back")
                pressed.append(name)
        # Back to the first shortcut kind, where the recorder's button shows.
        first_kind = [n for n, r in reachable if r == "radio button"][0]
        screen.press(screen.find(settings, first_kind, "radio button"))
        wait_for(lambda: screen.find(settings, "Change…", "push button"), 5, "the recorder's button")
        screen.press(screen.find(settings, "Change…", "push button"))
        wait_for(lambda: screen.find(settings, "Cancel", "push button"), 5, "Change…'s Press to record")
        screen.press(screen.find(settings, "Cancel", "push button"))
        wait_for(lambda: screen.find(settings, "Change…", "push button"), 5, "Cancel's Press to stop recording")
        screen.press(screen.find(settings, "Copy log", "push button"))
        wait_for(lambda: screen.find(settings, "Copied", "push button"), 5, "Copy log's Press")
        wait_for(lambda: s.clipboard(), 5, "the diagnostic log on the clipboard")
        shown = set(screen.windows())
        screen.press(screen.find(settings, "Export…", "push button"))
        wait_for(lambda: set(screen.windows()) - shown, 10, "the export dialog from Export…'s Press")
        press_key("Escape", 0.5)
        wait_for(lambda: not set(screen.windows()) - shown, 5, "Escape to close the export dialog")
        for name, role in reachable:
            if role == "push button" and name not in ("Change…", "Copy log", "Export…", "Copied"):
                node = screen.find(settings, name, role)
                before = set(screen.windows())
                log_before = s.d.stderr()
                screen.press(node)
                time.sleep(0.8)
                after = set(screen.windows())
                if after == before and s.d.stderr() == log_before and not open_dialogs(screen, settings):
                    fail("%s's Press action did nothing visible" % name)
                press_key("Escape", 0.3)
                pressed.append(name)
        print("pressed through AT-SPI: " + ", ".join(pressed + ["Change…", "Cancel", "Copy log", "Export…"]))
    finally:
        s.close()


def scenario_log(args):
    s = Session(args, "keyboard-log")
    try:
        screen = s.screen
        s.open_popover()
        s.menu_to("Veska · dictations")
        log = wait_for(lambda: screen.windows().get("Veska · dictations"), 10, "the log window")
        check_exposed_are_shown(screen, log, "the log window")
        texts = [t[0] for t in screen.texts(log)]
        print("log texts: " + " | ".join(texts))
        # Each entry's text is readable (the selectable text's content), and its time line beside it.
        readable = screen.atspi.texts(s.d.veska.pid)
        for entry in ENTRIES:
            if entry not in readable:
                fail("the log window does not expose %r: %r" % (entry, readable))
        if len([t for t in texts if "Fields" in t]) != len(ENTRIES):
            fail("the entries' time and application lines are not readable: %r" % texts)
        forward = tab_cycle(screen, "Tab", by_place=True)
        print("Tab: " + show(forward))
        expected = [("Copy", "push button"), ("Delete", "push button")] * len(ENTRIES)
        got = [v[:2] for v in forward]
        if got != expected:
            fail("the log's Tab order: " + show(forward))
        # The entry of each stop: Copy and Delete of the first entry, then the second...
        rows = []
        for _, _, node in forward:
            rows.append(screen.extents(node)[1])
        if rows != sorted(rows):
            fail("Tab does not go down the list: %r" % rows)
        backward = tab_cycle(screen, "shift+Tab", by_place=True)
        if [v[:2] for v in backward] != list(reversed(expected)):
            fail("Shift+Tab: " + show(backward))

        # Return on the second Copy copies the second entry.
        now = screen.focused()
        while screen.extents(now[2])[1] != rows[2] or now[0] != "Copy":
            now = next_focus(screen, "Tab", now)
        copied = place(screen, now)
        press_key("Return")
        s.wait_clipboard(ENTRIES[1], "Return on the second entry's Copy")
        # The copy and the end of its mark remake the entries; the focus stays on that Copy through both.
        wait_for(lambda: place(screen, screen.focused()) == copied, 5, "the focus back on the second Copy")
        s.shot("log-focus-copy.png")
        time.sleep(2)
        now = screen.focused()
        if place(screen, now) != copied:
            fail("the copied mark's end moved the focus to %r" % (place(screen, now),))
        # Space on the last Delete removes it and gives the focus to the entry now last.
        now = next_focus(screen, "Tab", now)
        now = next_focus(screen, "Tab", now)
        now = next_focus(screen, "Tab", now)
        if now[0] != "Delete" or screen.extents(now[2])[1] != rows[5]:
            fail("expected the last entry's Delete, got %r" % (now[:2],))
        press_key("space", 0.6)
        wait_for(lambda: ENTRIES[2] not in screen.atspi.texts(s.d.veska.pid), 5, "Space on Delete to remove the entry")
        # The focus goes to the Copy of the entry now last.
        wait_for(lambda: place(screen, screen.focused()) == copied, 5,
                 "the focus on the remaining last entry's Copy after the delete (it is on %r)"
                 % (place(screen, screen.focused()),))
        # Press actions: Copy of the first entry, then Delete of it.
        copies = [n for n in screen.nodes(log) if screen.describe(n) == ("Copy", "push button")]
        screen.press(copies[0])
        s.wait_clipboard(ENTRIES[0], "the first Copy's Press action")
        deletes = [n for n in screen.nodes(log) if screen.describe(n) == ("Delete", "push button")]
        screen.press(deletes[0])
        wait_for(lambda: len([n for n in screen.nodes(log) if screen.describe(n) == ("Delete", "push button")]) == 1,
                 5, "the first Delete's Press action to remove the entry")
        print("log: Tab order, Return, Space and the Press actions hold")
    finally:
        s.close()


def scenario_alert(args):
    s = Session(args, "keyboard-alert")
    try:
        screen = s.screen
        settings = s.open_settings()

        def open_alert():
            now = screen.focused()
            for _ in range(80):
                if now and now[0] == "Keep nothing":
                    break
                now = next_focus(screen, "Tab", now)
            press_key("space", 0.6)
            dialog = wait_for(lambda: [n for n in screen.nodes(settings) if n.get_role() == screen.m.Role.DIALOG
                                       and screen.has(n, screen.m.StateType.VISIBLE)], 5, "the storage alert")
            return dialog[0]

        def stored_choice():
            return [screen.describe(n)[0] for n in screen.nodes(settings)
                    if screen.describe(n)[1] == "radio button" and screen.has(n, screen.m.StateType.CHECKED)]

        before = stored_choice()
        dialog = open_alert()
        texts = [t[0] for t in screen.texts(dialog)]
        print("alert texts: " + " | ".join(texts))
        if len([t for t in texts if t]) < 2:
            fail("the alert's title and message are not readable: %r" % texts)
        now = screen.focused()
        if now is None or now[0] != "Cancel":
            fail("the alert opened with the focus on %r" % (now[:2] if now else None,))
        s.shot("alert-focus-cancel.png")
        walked = tab_cycle(screen, "Tab")
        if sorted(w[0] for w in walked) != ["Cancel", "Delete now"]:
            fail("Tab leaves the alert: " + show(walked))
        press_key("Escape", 0.6)
        if any(screen.has(n, screen.m.StateType.VISIBLE) for n in screen.nodes(settings)
               if n.get_role() == screen.m.Role.DIALOG):
            fail("Escape left the alert open")
        if stored_choice() != before:
            fail("Escape changed the stored choice: %r" % stored_choice())
        back = wait_for(screen.focused, 3, "the focus after the alert")
        if back[:2] != ("Keep nothing", "radio button"):
            fail("after the alert the focus is on %r, not on the choice that opened it" % (back[:2],))
        if "Settings" not in screen.windows():
            fail("Escape in the alert closed the settings window")

        dialog = open_alert()
        screen.press(screen.find(dialog, "Cancel", "push button"))
        wait_for(lambda: not screen.has(dialog, screen.m.StateType.VISIBLE), 5, "Cancel's Press to close the alert")
        if stored_choice() != before:
            fail("Cancel changed the stored choice")
        dialog = open_alert()
        screen.press(screen.find(dialog, "Delete now", "push button"))
        wait_for(lambda: stored_choice() == [("Keep nothing" if c == "Keep text only" else c) for c in before], 5,
                 "Delete now's Press to store the stricter choice")
        print("alert: focus, Tab, Escape and both Press actions hold; chosen %r" % stored_choice())
    finally:
        s.close()


def scenario_reach(args):
    # No pointer at all: from a fresh start, each window by the keyboard alone, with an XEmbed tray host and
    # without one.
    for tray_host in (False, True):
        where = "with a tray host" if tray_host else "without a tray host"
        s = Session(args, "keyboard-reach", tray_host=tray_host)
        try:
            screen = s.screen
            s.start_again()
            s.shot("reach-popover-%s.png" % ("tray" if tray_host else "mic"))
            s.menu_to("Settings…")
            settings = wait_for(lambda: screen.windows().get("Settings"), 10, "the settings window")
            wait_for(lambda: s.active(settings), 10, "the settings window to be active")
            s.start_again()
            s.menu_to("Veska · dictations")
            log = wait_for(lambda: screen.windows().get("Veska · dictations"), 10, "the log window")
            wait_for(lambda: s.active(log), 10, "the log window to be active")
            s.start_again()
            s.menu_to("Quit Veska")
            s.quit_by("Quit from the keyboard (%s)" % where)
            print("reach: Settings, the log and Quit by the keyboard alone, %s" % where)
        finally:
            s.close()
    # No pointer and no keyboard focus needed: the microphone's menu action, then the rows' Press actions.
    s = Session(args, "keyboard-reach")
    try:
        screen = s.screen

        def from_menu_action(row):
            mic = wait_for(lambda: screen.find(None, "Start dictation", "push button"), 10, "the microphone")
            print("microphone actions: %r" % screen.action_names(mic))
            screen.act(mic, "ShowMenu")
            popover = wait_for(lambda: screen.window_with("menu item", "Quit Veska"), 10,
                               "the popover from the microphone's menu action")
            screen.press(screen.find(popover, row, "menu item"))

        # Each window is waited for until it is the active one: a popover asked for while the window manager
        # has yet to activate the window just opened shows and at once loses the activation to it, and closes.
        from_menu_action("Settings…")
        settings = wait_for(lambda: screen.windows().get("Settings"), 10,
                            "the settings window by accessibility actions")
        wait_for(lambda: s.active(settings), 10, "the settings window to be active")
        from_menu_action("Veska · dictations")
        log = wait_for(lambda: screen.windows().get("Veska · dictations"), 10,
                       "the log window by accessibility actions")
        wait_for(lambda: s.active(log), 10, "the log window to be active")
        s.shot("reach-actions-log.png")
        from_menu_action("Quit Veska")
        s.quit_by("Quit's Press action")
        print("reach: Settings, the log and Quit by accessibility actions alone, without a tray host")
    finally:
        s.close()


def scenario_names(args):
    s = Session(args, "keyboard-names")
    try:
        screen = s.screen
        popover = s.start_again()
        if popover.get_name() != "Veska":
            fail("the popover's window is named %r" % popover.get_name())
        px, py, pw, ph = screen.extents(popover)
        for name, window in screen.windows().items():
            x, y, w, h = screen.extents(window)
            if window.get_name() != "Veska" and x <= px and y <= py and x + w >= px + pw and y + h >= py + ph:
                fail("a second frame %r lies under the popover (its shadow?)" % name)
        # The log's buttons tell their entry.
        s.menu_to("Veska · dictations")
        log = wait_for(lambda: screen.windows().get("Veska · dictations"), 10, "the log window")
        described = [(screen.describe(n), n.get_description()) for n in screen.nodes(log)
                     if (screen.describe(n) or ("", ""))[1] == "push button"]
        print("log buttons: %r" % [(d[0][0], d[1][:24]) for d in described])
        if sorted(d[1] for d in described) != sorted(ENTRIES * 2):
            fail("the log's Copy and Delete buttons do not each carry their entry's text")
        # The arrows move a radio group's choice.
        s.start_again()
        s.menu_to("Settings…")
        settings = wait_for(lambda: screen.windows().get("Settings"), 10, "the settings window")
        now = screen.focused()
        for _ in range(40):
            if now and now[:2] == ("Key combination", "radio button"):
                break
            now = next_focus(screen, "Tab", now)
        if not now or now[0] != "Key combination":
            fail("Tab never reached the shortcut's choices")
        moved = next_focus(screen, "Down", now)
        if moved is None or moved[1] != "radio button" or moved[0] == now[0]:
            fail("Down on a choice did not move to the next one: %r" % (moved[:2] if moved else None,))
        wait_for(lambda: screen.has(screen.find(settings, moved[0], "radio button"), screen.m.StateType.CHECKED),
                 5, "Down to choose %s" % moved[0])
        back = next_focus(screen, "Up", moved)
        if back is None or back[0] != "Key combination":
            fail("Up did not move back to Key combination: %r" % (back[:2] if back else None,))
        wait_for(lambda: screen.has(screen.find(settings, "Key combination", "radio button"),
                                    screen.m.StateType.CHECKED), 5, "Up to choose Key combination again")
        print("names: the popover is named, its shadow is not a frame, the log's buttons tell their entry, "
              "the arrows move a choice")
    finally:
        s.close()


def entry_top(screen, window, text):
    """Where on the screen the log entry with that full text begins, or None while it has no delegate."""
    for node in screen.nodes(window):
        try:
            if (screen.describe(node) or ("", ""))[0] == text:
                return screen.extents(node)[1]
            iface = node.get_text_iface()
            if iface is not None and iface.get_text(0, iface.get_character_count()) == text:
                return screen.extents(node)[1]
        except Exception:
            continue
    return None


def scenario_log_scroll(args):
    s = Session(args, "keyboard-log-scroll", log=LONG_LOG)
    try:
        screen = s.screen
        s.start_again()
        s.menu_to("Veska · dictations")
        log = wait_for(lambda: screen.windows().get("Veska · dictations"), 10, "the log window")
        wait_for(lambda: s.active(log), 10, "the log window to be active")
        # The keyboard's focus on the second entry's Copy (the first is the list's current row, which the list
        # never lets go of).
        wanted = LONG_LOG[1]
        now = screen.focused()
        for _ in range(6):
            if now and now[0] == "Copy" and now[2].get_description() == wanted:
                break
            now = next_focus(screen, "Tab", now)
        if not now or now[0] != "Copy" or now[2].get_description() != wanted:
            fail("Tab never reached the second entry's Copy: %r" % (now[:2] if now else None,))
        wx, wy, ww, wh = screen.extents(log)

        def scrolled_away():
            top = entry_top(screen, log, wanted)
            return top is None or top < wy

        def settled_away(what):
            # Each read is a round trip through the program's event loop, where a pull-back would run: the focused
            # entry must stay away over several of them.
            for _ in range(5):
                if not scrolled_away():
                    fail("%s: the list went back to the focused entry" % what)

        # The wheel, over the list, to the end.
        subprocess.run(["xdotool", "mousemove", str(wx + ww // 2), str(wy + wh // 2)], check=True)
        subprocess.run(["xdotool", "click", "--repeat", "60", "--delay", "20", "5"], check=True)
        wait_for(lambda: entry_top(screen, log, LONG_LOG[-1]) is not None, 10, "the wheel to reach the last entry")
        settled_away("the wheel")
        s.shot("log-scroll-wheel.png")
        # The scroll bar: its handle dragged to the top, then back to the bottom.
        bar_x = wx + ww - 4
        subprocess.run(["xdotool", "mousemove", str(bar_x), str(wy + wh - 20), "mousedown", "1"], check=True)
        subprocess.run(["xdotool", "mousemove", str(bar_x), str(wy + 2), "mouseup", "1"], check=True)
        wait_for(lambda: entry_top(screen, log, LONG_LOG[0]) is not None, 10, "the scroll bar to reach the top")
        # (Back at the top, the entry is in view again: nothing to check there but that the bar moved it.)
        subprocess.run(["xdotool", "mousemove", str(bar_x), str(wy + 10), "mousedown", "1"], check=True)
        subprocess.run(["xdotool", "mousemove", str(bar_x), str(wy + wh - 2), "mouseup", "1"], check=True)
        wait_for(lambda: entry_top(screen, log, LONG_LOG[-1]) is not None, 10,
                 "the scroll bar to reach the bottom")
        settled_away("the scroll bar")
        # The focus stayed with the list: Tab brings the second entry's Copy back into view.
        keys("key", "Tab")
        wait_for(lambda: not scrolled_away(), 10, "Tab to bring the focused entry back")
        back = wait_for(lambda: screen.focused(), 5, "the focus after Tab")
        if back[0] != "Copy" or back[2].get_description() != wanted:
            fail("Tab after scrolling focused %r, not the second entry's Copy" % (back[:2],))
        print("log: the wheel and the scroll bar moved the list after a keyboard focus; Tab came back to it")
    finally:
        s.close()


def alerts_in(screen, root, name):
    """The showing nodes under `root` with the alert role and that name."""
    return [n for n in screen.nodes(root) if screen.describe(n) == (name, "alert") and screen.shown(n)]


def scenario_alerts(args):
    # Nothing listens on the discard port: a take ends in a problem card, in the bubble and in the popover.
    s = Session(args, "keyboard-alerts", server="ws://127.0.0.1:9")
    try:
        screen = s.screen
        screen.press(wait_for(lambda: screen.find(None, "Start dictation", "push button"), 10, "the microphone"))
        wait_for(lambda: screen.find(None, "Retry", "push button"), 40, "the problem card")
        title = wait_for(lambda: [screen.describe(n)[0] for n in bubble_nodes(screen)
                                  if screen.describe(n)[1] == "alert"], 10, "the bubble's card as an alert")[0]
        print("bubble card alert: %r" % title)
        popover = s.start_again()
        wait_for(lambda: alerts_in(screen, popover, title), 10, "the popover's card as an alert named %r" % title)
        s.shot("alerts-popover-card.png")
        # Return on an entry's Copy in the log window: its "Copied" is an alert.
        s.menu_to("Veska · dictations")
        log = wait_for(lambda: screen.windows().get("Veska · dictations"), 10, "the log window")
        wait_for(lambda: s.active(log), 10, "the log window to be active")
        now = screen.focused()
        for _ in range(4):
            if now and now[0] == "Copy":
                break
            now = next_focus(screen, "Tab", now)
        if not now or now[0] != "Copy":
            fail("Tab never reached a Copy in the log window")
        keys("key", "Return")
        wait_for(lambda: alerts_in(screen, log, "Copied"), 5, "the entry's Copied as an alert")
        # The shortcut recorder's refusal.
        s.start_again()
        s.menu_to("Settings…")
        settings = wait_for(lambda: screen.windows().get("Settings"), 10, "the settings window")
        screen.press(wait_for(lambda: screen.find(settings, "Change…", "push button"), 10, "Change…"))
        wait_for(lambda: screen.find(settings, "Cancel", "push button"), 5, "the recorder")
        keys("key", "a")
        wait_for(lambda: alerts_in(screen, settings, "Use Ctrl, Alt or Super with a key."), 5,
                 "the recorder's refusal as an alert")
        s.shot("alerts-recorder-refusal.png")
        keys("key", "Escape")
        print("alerts: the bubble's and the popover's cards, Copied and the recorder's refusal have the alert role")
    finally:
        s.close()


def bubble_nodes(screen):
    """The showing nodes of the bubble's window (named "Veska bubble" for the window system)."""
    for name, window in screen.windows().items():
        for node in screen.nodes(window):
            if screen.describe(node) and screen.shown(node):
                yield node


def scenario_bubble(args):
    # Nothing listens on the discard port: a take ends in the bubble's problem card.
    s = Session(args, "keyboard-bubble", server="ws://127.0.0.1:9")
    try:
        screen = s.screen
        s.d.start_fields()
        field = wait_for(active_window, 5, "the field's window to be active")
        mic = wait_for(lambda: screen.find(None, "Start dictation", "push button"), 10, "the microphone's button")
        screen.press(mic)
        card = wait_for(lambda: screen.find(None, "Retry", "push button"), 40, "the problem card after the Press")
        described = [screen.describe(n) for n in bubble_nodes(screen)]
        print("bubble and microphone: " + " | ".join("%s [%s]" % d for d in described))
        if active_window() != field:
            fail("the microphone's Press or the card moved the focus away from the field")
        # (Qt calls every text focusable, for a reading caret; the controls are what matters.)
        focusable = [screen.describe(n) for n in bubble_nodes(screen)
                     if screen.has(n, screen.m.StateType.FOCUSABLE) and screen.describe(n)[1] in CONTROL_ROLES]
        if focusable:
            fail("the bubble or the microphone offers the focus: %r" % focusable)
        texts = [d[0] for d in described if d[1] in ("static", "label") and d[0]]
        if not texts:
            fail("the problem card's text is not readable")
        s.shot("bubble-problem-card.png")
        # Retry sends the saved recording again: the card goes while it tries, and comes back.
        screen.press(card)
        wait_for(lambda: screen.find(None, "Retry", "push button") is None, 20, "Retry's Press to try again")
        discard = wait_for(lambda: screen.find(None, "Discard and start new", "push button"), 40, "the card again")
        screen.press(discard)
        wait_for(lambda: screen.find(None, "Discard and start new", "push button") is None, 20,
                 "Discard's Press to drop the card")
        if active_window() != field:
            fail("the card's buttons moved the focus away from the field")
    finally:
        s.close()
    # A take that ends with a final: the bubble's Close answers Press.
    s = Session(args, "keyboard-bubble")
    try:
        screen = s.screen
        s.d.start_fields()
        field = wait_for(active_window, 5, "the field's window to be active")
        wav = s.d.speech()
        screen.press(wait_for(lambda: screen.find(None, "Start dictation", "push button"), 10, "the microphone"))
        stop = wait_for(lambda: screen.find(None, "Stop dictation", "push button"), 10, "the take to start")
        player = s.d.play(wav, background=True)

        def bubble_texts():
            return [screen.describe(n)[0] for n in bubble_nodes(screen) if screen.describe(n)[1] == "label"]
        # The live transcript and the status line are readable while the take runs.
        live = wait_for(lambda: [t for t in bubble_texts() if "Hello" in t], 30, "the live text over AT-SPI")
        print("live, read over AT-SPI: " + " | ".join(bubble_texts()))
        player.wait()
        time.sleep(0.4)
        screen.press(stop)
        close = wait_for(lambda: screen.find(None, "Close", "push button"), 40, "the bubble's Close after the take")
        final = wait_for(lambda: [t for t in bubble_texts() if normalised(t) == normalised(SENTENCE)], 10,
                         "the final text over AT-SPI (the bubble shows %r)" % bubble_texts())
        print("final, read over AT-SPI: %s (live was %r)" % (final[0], live[0]))
        if screen.has(close, screen.m.StateType.FOCUSABLE):
            fail("the bubble's Close offers the focus")
        s.shot("bubble-final-close.png")
        screen.press(close)
        wait_for(lambda: screen.find(None, "Close", "push button") is None, 10, "Close's Press to hide the bubble")
        if active_window() != field:
            fail("the bubble's Close moved the focus away from the field")
        print("bubble: Retry, Discard and Close answer Press and the field kept the focus")
    finally:
        s.close()
    # A final left in the bubble (nothing to insert into): the bubble's Press copies it, as its click does.
    s = Session(args, "keyboard-bubble", insertIntoFocusedField=False)
    try:
        screen = s.screen
        wav = s.d.speech()
        screen.press(wait_for(lambda: screen.find(None, "Start dictation", "push button"), 10, "the microphone"))
        stop = wait_for(lambda: screen.find(None, "Stop dictation", "push button"), 10, "the take to start")
        s.d.play(wav)
        # The last words heard live: the audio reached the service before the stop.
        wait_for(lambda: [n for n in bubble_nodes(screen) if "service" in (screen.describe(n) or ("", ""))[0]], 30,
                 "the whole sentence live")
        screen.press(stop)

        def waiting_final():
            return [n for n in bubble_nodes(screen)
                    if (screen.describe(n) or ("", ""))[1] == "panel"
                    and normalised(screen.describe(n)[0]) == normalised(SENTENCE)]
        bubble = wait_for(waiting_final, 40, "the final waiting in the bubble, named by its text")[0]
        if normalised(s.clipboard()) == normalised(SENTENCE):
            fail("the final was on the clipboard before the bubble's Press")
        s.shot("bubble-final-waiting.png")
        screen.press(bubble)
        s.wait_clipboard(SENTENCE, "the bubble's Press to copy its final")
        print("bubble: the waiting final was copied by its Press action")
    finally:
        s.close()


def main():
    run_scenarios({"keyboard-popover": scenario_popover, "keyboard-settings": scenario_settings,
                   "keyboard-log": scenario_log, "keyboard-alert": scenario_alert,
                   "keyboard-bubble": scenario_bubble, "keyboard-reach": scenario_reach,
                   "keyboard-alerts": scenario_alerts, "keyboard-log-scroll": scenario_log_scroll,
                   "keyboard-names": scenario_names})


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Presses a push button of another process through the accessibility bus, as a screen reader would.

Usage: atspi_press.py PID NAME. Prints "pressed" and exits 0 once the button's press action ran; exits 1 when
no such button appeared within a few seconds.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_button(node, name, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
            return node
        for index in range(node.get_child_count()):
            found = find_button(node.get_child_at_index(index), name, depth + 1)
            if found is not None:
                return found
    except gi.repository.GLib.Error:
        return None
    return None


def press(pid, name):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_process_id() != pid:
            continue
        button = find_button(application, name)
        if button is None:
            return False
        actions = button.get_action_iface()
        for action in range(actions.get_n_actions()):
            if actions.get_action_name(action).lower() == "press":
                return actions.do_action(action)
    return False


def dump(node, depth=0):
    """What the bus shows, for the failure message."""
    if node is None or depth > 6:
        return
    try:
        print("  " * depth + "%s %r pid=%s" % (node.get_role_name(), node.get_name(), node.get_process_id()),
              file=sys.stderr)
        for index in range(node.get_child_count()):
            dump(node.get_child_at_index(index), depth + 1)
    except gi.repository.GLib.Error as error:
        print("  " * depth + "error: %s" % error, file=sys.stderr)


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    deadline = time.monotonic() + 8
    while time.monotonic() < deadline:
        if press(pid, name):
            print("pressed", flush=True)
            return 0
        time.sleep(0.2)
    print("no such button", flush=True)
    dump(Atspi.get_desktop(0))
    return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""A GTK 3 window with a text entry, a password entry and a text view, for the accessibility tests.

Usage: gtk_fields.py entry|password|view [initial text]
Focuses the named field (with the initial text and the caret at its end), prints "ready <pid>" once the window
is active, then answers each line "text" on standard input with the named field's text as one JSON string.
"""
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    which = sys.argv[1]
    initial = sys.argv[2] if len(sys.argv) > 2 else ""
    window = Gtk.Window(title="veska-gtk-fields")
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    entry = Gtk.Entry()
    password = Gtk.Entry()
    password.set_visibility(False)
    view = Gtk.TextView()
    for widget in (entry, password, view):
        box.pack_start(widget, False, False, 2)
    window.add(box)
    fields = {"entry": entry, "password": password, "view": view}
    target = fields[which]

    def text_of(widget):
        if isinstance(widget, Gtk.TextView):
            buffer = widget.get_buffer()
            return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        return widget.get_text()

    if isinstance(target, Gtk.TextView):
        target.get_buffer().set_text(initial)
        buffer = target.get_buffer()
        buffer.place_cursor(buffer.get_end_iter())
    else:
        target.set_text(initial)

    announced = [False]

    def announce_when_active(*_):
        if window.is_active() and target.has_focus() and not announced[0]:
            announced[0] = True
            if not isinstance(target, Gtk.TextView):
                target.set_position(-1)
            print("ready", os.getpid(), flush=True)
        return False

    window.connect("notify::is-active", announce_when_active)
    target.connect("focus-in-event", lambda *a: GLib.idle_add(announce_when_active))

    def on_stdin(channel, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        if line.strip() == "text":
            print(json.dumps(text_of(target)), flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    target.grab_focus()
    window.present()
    Gtk.main()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Small GTK 3 programs the desktop tests start as other applications.

  window NAME                 shows a window whose WM_CLASS is NAME, VeskaProbe
  clipboard-own TEXT HTML PNGFILE
                              owns the clipboard with text/plain, text/html and image/png at once
  clipboard-read TARGET       prints the clipboard's TARGET as hex (or NONE), then END, and exits
  clipboard-targets           prints the clipboard's targets, one a line, then END, and exits

The long-running commands print READY once in place and "FETCHED <target>" whenever another client reads
their clipboard; they exit when their standard input closes.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def quit_when_stdin_closes():
    def on_stdin(_channel, _condition):
        Gtk.main_quit()
        return False

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.HUP | GLib.IOCondition.IN | GLib.IOCondition.ERR, on_stdin)


def show_window(name):
    GLib.set_prgname(name)
    Gdk.set_program_class("VeskaProbe")
    window = Gtk.Window(title=name)
    window.set_default_size(200, 100)
    window.show_all()

    def ready():
        say("READY")
        return False

    window.connect("map-event", lambda *_: GLib.idle_add(ready))
    return window


def own_clipboard(text, html, png_path):
    with open(png_path, "rb") as f:
        png = f.read()
    contents = {
        "text/plain": text.encode("utf-8"),
        "UTF8_STRING": text.encode("utf-8"),
        "text/html": html.encode("utf-8"),
        "image/png": png,
    }
    widget = Gtk.Invisible()
    clipboard = Gdk.Atom.intern("CLIPBOARD", False)
    for info, target in enumerate(contents):
        Gtk.selection_add_target(widget, clipboard, Gdk.Atom.intern(target, False), info)
    targets = list(contents)

    def on_get(_widget, selection, info, _time):
        target = targets[info]
        say("FETCHED " + target)
        selection.set(Gdk.Atom.intern(target, False), 8, contents[target])

    widget.connect("selection-get", on_get)
    if not Gtk.selection_owner_set(widget, clipboard, Gdk.CURRENT_TIME):
        say("FAILED")
        sys.exit(1)
    widget.connect("selection-clear-event", lambda *_: say("LOST"))
    say("READY")
    return widget


def read_clipboard(target):
    clipboard = Gtk.Clipboard.get(Gdk.Atom.intern("CLIPBOARD", False))
    data = clipboard.wait_for_contents(Gdk.Atom.intern(target, False))
    raw = data.get_data() if data is not None else None
    say(raw.hex() if raw is not None and data.get_length() >= 0 else "NONE")
    say("END")


def list_targets():
    clipboard = Gtk.Clipboard.get(Gdk.Atom.intern("CLIPBOARD", False))
    ok, atoms = clipboard.wait_for_targets()
    for atom in atoms if ok else []:
        say(atom.name())
    say("END")


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "window" and len(argv) == 3:
        keep = show_window(argv[2])
    elif command == "clipboard-own" and len(argv) == 5:
        keep = own_clipboard(argv[2], argv[3], argv[4])
    elif command == "clipboard-read" and len(argv) == 3:
        read_clipboard(argv[2])
        return 0
    elif command == "clipboard-targets":
        list_targets()
        return 0
    else:
        sys.stderr.write(__doc__)
        return 2
    quit_when_stdin_closes()
    Gtk.main()
    del keep
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

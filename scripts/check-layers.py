#!/usr/bin/env python3
"""Checks that every `#include "Module/..."` follows the layers of the modules.

    scripts/check-layers.py [--root DIR]

Reads the C and C++ files under src/, native-host/, tools/, bench/ and fuzz/ of DIR (the repository by default)
and compares each include of a module's header with the table below: a module may include its own headers and
those of the modules it lists, nothing else; inside a module, a folder of FOLDER_BARRIERS may not include the
folders it lists. Prints one line per include that crosses the layers the wrong way
(file:line, the edge) and exits 1 if there is any, else exits 0. A module missing from the table is reported too,
so a new library has to take its place here first. Only the include lines are read: what CMake links is not
compared.
"""

import argparse
import os
import re
import sys

# module -> the modules it may include. Bottom first: core, the platform-free libraries with their ports
# (Platform/ folders), then the Qt user interface and the desktop platform beside it, then the program.
ALLOWED = {
    "VeskaCore": set(),
    "VeskaInput": {"VeskaCore"},
    "VeskaNet": {"VeskaCore"},
    "VeskaHub": {"VeskaCore"},
    "VeskaHubTrace": {"VeskaCore"},
    "VeskaUiModel": {"VeskaCore", "VeskaInput"},
    "VeskaQtNet": {"VeskaCore", "VeskaNet"},
    "VeskaUI": {"VeskaCore", "VeskaInput", "VeskaUiModel"},
    "VeskaLinux": {"VeskaCore", "VeskaInput", "VeskaUiModel"},
    "VeskaApp": {"VeskaCore", "VeskaInput", "VeskaNet", "VeskaHub", "VeskaUiModel", "VeskaUI", "VeskaLinux"},
    "VeskaTesting": {"VeskaCore", "VeskaInput", "VeskaUiModel"},
    # Programs beside the libraries: none of them is included by anything.
    "native-host": {"VeskaCore", "VeskaHub"},
    "fuzz": {"VeskaCore", "VeskaInput", "VeskaNet", "VeskaHub", "VeskaHubTrace", "VeskaUiModel", "VeskaTesting"},
    "tools": {"VeskaCore", "VeskaInput", "VeskaNet", "VeskaHub", "VeskaHubTrace", "VeskaUiModel", "VeskaQtNet",
              "VeskaUI", "VeskaLinux", "VeskaTesting"},
    "bench": {"VeskaCore", "VeskaInput", "VeskaNet", "VeskaHub", "VeskaHubTrace", "VeskaUiModel", "VeskaQtNet",
              "VeskaUI", "VeskaLinux", "VeskaApp", "VeskaTesting"},
}

# src/<folder> -> the folders of the same module it may not include. The program's self-test reaches the shell
# only through the interface the shell lends it (SelfTest/TestDriverShell.h); the shell includes the self-test
# to make it, so an include the other way would close a loop.
FOLDER_BARRIERS = {
    "VeskaApp/SelfTest": ("VeskaApp/Shell/",),
}

PROGRAM_FOLDERS = ("native-host", "tools", "bench", "fuzz")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"((Veska[A-Za-z0-9]*)/[^"]*)"')


def sources(root):
    """(layer, path) for every source file the check reads."""
    src = os.path.join(root, "src")
    if os.path.isdir(src):
        for module in sorted(os.listdir(src)):
            if os.path.isdir(os.path.join(src, module)):
                yield from ((module, path) for path in walk(os.path.join(src, module)))
    for folder in PROGRAM_FOLDERS:
        yield from ((folder, path) for path in walk(os.path.join(root, folder)))


def walk(folder):
    for directory, subfolders, files in os.walk(folder):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


def violations(root):
    """Each wrong include as 'file:line: message'; the number of files read."""
    found = []
    count = 0
    for layer, path in sources(root):
        count += 1
        shown = os.path.relpath(path, root)
        allowed = ALLOWED.get(layer)
        folder = os.path.relpath(os.path.dirname(path), os.path.join(root, "src")).replace(os.sep, "/")
        barred = next((b for f, b in FOLDER_BARRIERS.items() if folder == f or folder.startswith(f + "/")), ())
        if allowed is None:
            found.append(f"{shown}:1: {layer} has no entry in the layer table of scripts/check-layers.py")
            continue
        with open(path, encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included, target = match.group(1), match.group(2)
                if target == layer and any(included.startswith(prefix) for prefix in barred):
                    found.append(f"{shown}:{number}: {folder} -> {included} crosses a folder barrier "
                                 f"({folder} may not include {', '.join(barred)})")
                    continue
                if target == layer or target in allowed:
                    continue
                if target not in ALLOWED:
                    found.append(f"{shown}:{number}: {layer} -> {target}: {target} is no module of the layer table")
                else:
                    found.append(f"{shown}:{number}: {layer} -> {target} crosses the layers "
                                 f"({layer} may include {', '.join(sorted(allowed)) or 'only itself'})")
    return found, count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the tree to check (default: this repository)")
    arguments = parser.parse_args()
    found, count = violations(arguments.root)
    for line in found:
        print(line)
    if found:
        print(f"check-layers: {len(found)} include(s) against the layers in {count} files", file=sys.stderr)
        return 1
    print(f"check-layers: {count} files follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs one batch of a GoogleTest program's cases in as few processes as it can, as one CTest entry.

A process per case paid the program's start-up (sanitizers, Qt, the fonts) once for every case; a batch pays
it once, and again only after a crash, to run the cases the crash kept from running. What every case did is
kept in a results file for the test command's tally, which names cases, not batches:

    <results>/<entry>.json   {"entry", "run", "cases": [{"name", "first", "last"}, ...]}

Statuses are CTest's words: Passed, Failed, Skipped, Timeout, Exception (a crash or an abort), NotRun.

Retries belong to CTest (`--repeat until-pass:2`). When VESKA_TEST_RUN_ID is set and the results file holds
the same run, this invocation is the entry's retry: only the cases that did not pass run again, so a case that
passed once is never at the mercy of a second run. Without VESKA_TEST_RUN_ID (a run by hand) every invocation
starts afresh.

A batch that needs no desktop runs with every way to one removed (display, buses, sound server) and with
private XDG folders and HOME, so nothing it does reaches the user's session: `--no-desktop`.

The cases come from `--cases FILE` (one full name a line, as the program listed them when CTest found the
entries), so the program starts only to run them; without it the program lists them first.

    gtest-batch.py --binary PROGRAM --filter 'Suite.*' [--cases FILE] --entry Module/Suite --results DIR
                   [--no-desktop]
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree

PASSED, FAILED, SKIPPED, TIMEOUT, EXCEPTION, NOT_RUN = "Passed", "Failed", "Skipped", "Timeout", "Exception", "NotRun"
SETTLED = (PASSED, SKIPPED)

RUN_LINE = re.compile(r"^\[ RUN      \] (\S+)")
# "[  FAILED  ] Suite.Case (3 ms)", or with ", where GetParam() = ..." after a parameterised case's name.
END_LINE = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] ([^\s,]+)(?:, where .*)?(?: \(\d+ ms\))?\s*$")
END_STATUS = {"OK": PASSED, "FAILED": FAILED, "SKIPPED": SKIPPED}

DESKTOP_VARIABLES = (
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "VESKA_DESKTOP_SESSION", "VESKA_TEST_SINK",
    "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH",
)


def list_cases(binary, gtest_filter, env):
    """The full names the filter selects, in the program's order (GoogleTest prints "Suite." then "  Case")."""
    listing = subprocess.run([binary, "--gtest_list_tests", f"--gtest_filter={gtest_filter}"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    if listing.returncode != 0:
        sys.stdout.write(listing.stdout)
        raise SystemExit(f"gtest-batch: {binary} could not list its tests (status {listing.returncode})")
    cases, suite = [], None
    for line in listing.stdout.splitlines():
        # Parameterised and typed names carry "  # GetParam() = ..." or "  # TypeParam = ...".
        text = line.split("  #", 1)[0].rstrip()
        if not text:
            continue
        if not line.startswith(" "):
            suite = text if text.endswith(".") else None
        elif suite is not None:
            cases.append(suite + text.strip())
    return cases


def read_cases(path):
    """The full names in a cases file; a name it holds that the program no longer has fails as not run."""
    with open(path, encoding="utf-8") as stream:
        return [line.strip() for line in stream if line.strip()]


def read_xml(path):
    """Statuses from GoogleTest's XML report, or None where it was not written whole (a crash)."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        return None
    statuses = {}
    for case in root.iter("testcase"):
        name = f"{case.get('classname')}.{case.get('name')}"
        if case.get("result") == "skipped" or case.find("skipped") is not None:
            statuses[name] = SKIPPED
        elif case.find("failure") is not None or case.find("error") is not None:
            statuses[name] = FAILED
        elif case.get("status") == "notrun" or case.get("result") == "suppressed":
            continue
        else:
            statuses[name] = PASSED
    return statuses


def run_once(binary, names, gtest_filter, env, case_timeout, scratch):
    """Runs the cases in one process. Returns {name: status} for each case it reached; the case a crash or a
    hang ended is Exception or Timeout, and the cases after it are left out (the caller runs them again)."""
    report = os.path.join(scratch, "report.xml")
    if os.path.exists(report):
        os.remove(report)
    process = subprocess.Popen([binary, f"--gtest_filter={gtest_filter}", f"--gtest_output=xml:{report}"],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               errors="replace", bufsize=1, start_new_session=True)
    statuses, current = {}, [None, time.monotonic()]
    timed_out = threading.Event()

    def watchdog():
        # A hung case would hold the whole batch until CTest's own limit, which names no case: stop it here.
        while process.poll() is None:
            name, started = current
            if name is not None and time.monotonic() - started > case_timeout:
                timed_out.set()
                os.killpg(process.pid, signal.SIGKILL)
                return
            time.sleep(0.5)

    guard = threading.Thread(target=watchdog, daemon=True)
    guard.start()
    for line in process.stdout:
        sys.stdout.write(line)
        started = RUN_LINE.match(line)
        if started:
            current[:] = [started.group(1), time.monotonic()]
            continue
        ended = END_LINE.match(line)
        if ended and ended.group(2) == current[0]:
            statuses[ended.group(2)] = END_STATUS[ended.group(1)]
            current[:] = [None, time.monotonic()]
    code = process.wait()
    guard.join()
    sys.stdout.flush()

    from_xml = read_xml(report) if code >= 0 and not timed_out.is_set() else None
    if from_xml is not None and all(name in from_xml for name in names):
        statuses, current[0] = from_xml, None
    if current[0] is not None:
        statuses[current[0]] = TIMEOUT if timed_out.is_set() else EXCEPTION
        print(f"gtest-batch: {current[0]} ended the process "
              f"({'timed out' if timed_out.is_set() else f'status {code}'})", flush=True)
    elif code != 0 and not statuses:
        # Nothing started: the program itself failed (a crash at start-up, a bad filter). Every case failed.
        for name in names:
            statuses[name] = EXCEPTION
    elif code != 0 and all(status in SETTLED for status in statuses.values()):
        # Every case that began also ended well, but the process failed after them (at exit: a leak report,
        # say): the cases it ran are not trusted.
        print(f"gtest-batch: the process ended with status {code} after its cases", flush=True)
        for name in statuses:
            if statuses[name] == PASSED:
                statuses[name] = EXCEPTION
    return statuses


def run_cases(binary, names, whole_filter, env, case_timeout, scratch):
    """Runs every named case once, in as few processes as crashes allow."""
    results, remaining = {}, list(names)
    gtest_filter = whole_filter
    while remaining:
        reached = run_once(binary, remaining, gtest_filter, env, case_timeout, scratch)
        reached = {name: status for name, status in reached.items() if name in remaining}
        if not reached:
            for name in remaining:
                results[name] = EXCEPTION
            break
        results.update(reached)
        remaining = [name for name in remaining if name not in reached]
        gtest_filter = ":".join(remaining)
    return results


def load(path, run_id):
    if not run_id or not os.path.exists(path):
        return None
    try:
        with open(path, encoding="utf-8") as stream:
            saved = json.load(stream)
    except (OSError, ValueError):
        return None
    return saved if saved.get("run") == run_id else None


def save(path, entry, run_id, cases):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as stream:
        json.dump({"entry": entry, "run": run_id, "cases": cases}, stream, indent=1)
    os.replace(temporary, path)


def private_environment(scratch):
    env = dict(os.environ)
    for name in DESKTOP_VARIABLES:
        env.pop(name, None)
    env["QT_QPA_PLATFORM"] = "offscreen"
    for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                 "XDG_RUNTIME_DIR"):
        folder = os.path.join(scratch, name.lower())
        os.makedirs(folder, mode=0o700)
        env[name] = folder
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--filter", required=True)
    parser.add_argument("--cases")
    parser.add_argument("--entry", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--no-desktop", action="store_true")
    parser.add_argument("--case-timeout", type=float, default=300)
    args = parser.parse_args()

    run_id = os.environ.get("VESKA_TEST_RUN_ID", "")
    path = os.path.join(args.results, args.entry.replace("/", "__") + ".json")
    scratch = tempfile.mkdtemp(prefix="veska-batch.")
    try:
        env = private_environment(scratch) if args.no_desktop else dict(os.environ)
        saved = load(path, run_id)
        if saved is None:
            names = read_cases(args.cases) if args.cases else list_cases(args.binary, args.filter, env)
            cases = [{"name": name, "first": NOT_RUN, "last": NOT_RUN} for name in names]
            to_run, whole_filter = names, args.filter
        else:
            cases = saved["cases"]
            to_run = [case["name"] for case in cases if case["last"] not in SETTLED]
            whole_filter = ":".join(to_run)
            print(f"gtest-batch: retrying {len(to_run)} of {len(cases)} cases", flush=True)
        # Written before anything runs, so a batch that CTest stops still accounts for every case.
        save(path, args.entry, run_id, cases)
        if to_run:
            results = run_cases(args.binary, to_run, whole_filter, env, args.case_timeout, scratch)
            for case in cases:
                if case["name"] in results:
                    if case["first"] == NOT_RUN:
                        case["first"] = results[case["name"]]
                    case["last"] = results[case["name"]]
            save(path, args.entry, run_id, cases)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    unsettled = [case for case in cases if case["last"] not in SETTLED]
    counts = {status: sum(1 for case in cases if case["last"] == status) for status in (PASSED, SKIPPED)}
    print(f"gtest-batch: {args.entry}: {counts[PASSED]} passed, {len(unsettled)} failed, "
          f"{counts[SKIPPED]} skipped", flush=True)
    for case in unsettled:
        print(f"gtest-batch: failed: {case['name']} ({case['last']})", flush=True)
    return 1 if unsettled or not cases else 0


if __name__ == "__main__":
    sys.exit(main())

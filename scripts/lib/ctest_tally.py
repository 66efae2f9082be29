"""The test command's closing tally: see scripts/ctest-tally.sh."""

import glob
import json
import os
import re
import sys

# A result line is "  3/812 Test  #17: Name ......   Passed    0.12 sec"; a retry's line has no "k/N". A name may
# hold spaces; CTest pads it with a space and at least three dots. The status is the first word after the dots
# and stars: Passed, Failed, Skipped, Timeout, Exception (any crash, an abort too), Not (Run).
RESULT = re.compile(r"^ *(?:[0-9]+/[0-9]+ +)?Test +#[0-9]+: (.*)$")
STATUS = re.compile(r" \.\.\.+(\*\*\*| *)([A-Za-z])")
TOTAL = re.compile(r"tests passed, [0-9]+ tests failed out of ([0-9]+) *$")
SETTLED = ("Passed", "Skipped")


def read_log(path):
    order, first, last, total = [], {}, {}, None
    with open(path, encoding="utf-8", errors="replace") as stream:
        for line in stream:
            line = line.rstrip("\n")
            result = RESULT.match(line)
            if result:
                rest = result.group(1)
                found = STATUS.search(rest)
                if not found:
                    continue
                name = rest[:found.start()]
                status = re.match(r"[A-Za-z]+", rest[found.start(2):]).group(0)
                # An abort reads "Subprocess aborted***Exception:", straight after the dots: a crash like any other.
                if "***Exception" in rest:
                    status = "Exception"
                if name not in first:
                    order.append(name)
                    first[name] = status
                last[name] = status
                continue
            counted = TOTAL.search(line)
            if counted:
                total = int(counted.group(1))
    return order, first, last, total


def read_batches(folder):
    batches = {}
    if folder:
        for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
            with open(path, encoding="utf-8") as stream:
                saved = json.load(stream)
            batches[saved["entry"]] = saved["cases"]
    return batches


def main(argv):
    if len(argv) not in (2, 3):
        print(f"usage: {argv[0]} ctest-output.log [results-folder]", file=sys.stderr)
        return 2
    order, first, last, total = read_log(argv[1])
    batches = read_batches(argv[2] if len(argv) == 3 else None)

    passed = failed = skipped = 0
    retried, skipped_names, failed_names, broken = [], [], [], []

    def count(name, first_status, last_status):
        nonlocal passed, failed, skipped
        if last_status == "Passed":
            passed += 1
            if first_status != "Passed":
                retried.append(name)
        elif last_status == "Skipped":
            skipped += 1
            skipped_names.append(name)
        else:
            failed += 1
            failed_names.append(f"{name} ({'Not Run' if last_status == 'NotRun' else last_status})")

    for entry in order:
        cases = batches.get(entry)
        if cases is None:
            count(entry, first[entry], last[entry])
            continue
        for case in cases:
            count(case["name"], case["first"], case["last"])
        all_settled = all(case["last"] in SETTLED for case in cases)
        if last[entry] == "Passed" and not all_settled:
            broken.append(f"{entry} passed, but its results name cases that did not")
        elif last[entry] != "Passed" and all_settled:
            # The batch failed around its cases (stopped by CTest after the last one, say): the entry fails.
            count(entry, first[entry], last[entry])
        if not cases:
            broken.append(f"{entry} ran no case")

    if retried:
        print("tests passed only on their retry: " + ", ".join(retried))
    if skipped_names:
        print("tests skipped: " + ", ".join(skipped_names))
    if failed_names:
        print("tests failed: " + ", ".join(failed_names))
    if total is None:
        print("ctest printed no total: the run did not finish", file=sys.stderr)
        broken.append("no total")
    elif len(order) != total:
        print(f"read {len(order)} test results, ctest counted {total}", file=sys.stderr)
        broken.append("count")
    for reason in broken:
        if reason not in ("no total", "count"):
            print(reason, file=sys.stderr)
    print(f"tests: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed or broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

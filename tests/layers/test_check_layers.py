#!/usr/bin/env python3
"""scripts/check-layers.py against small fixture trees: a clean one passes, one with upward includes (and one
across a folder barrier) fails and names each of them (file:line and the edge), and nothing else."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts", "check-layers.py")

# fixture, expected exit status, the violation lines it must print (exactly these, in any order)
CASES = [
    ("fixture-clean", 0, []),
    ("fixture-upward", 1, [
        "src/VeskaCore/Support/Clock.h:5: VeskaCore -> VeskaUI",
        "native-host/main.cpp:2: native-host -> VeskaLinux",
        "src/VeskaApp/SelfTest/Surfaces.cpp:4: VeskaApp/SelfTest -> VeskaApp/Shell/AppShell.h",
    ]),
]


def main():
    failures = []
    for fixture, status, expected in CASES:
        run = subprocess.run([sys.executable, CHECK, "--root", os.path.join(HERE, fixture)],
                             capture_output=True, text=True, timeout=60)
        printed = [line for line in run.stdout.splitlines() if not line.startswith("check-layers:")]
        if run.returncode != status:
            failures.append(f"{fixture}: exit {run.returncode}, expected {status}\n{run.stdout}{run.stderr}")
        unmatched = [line for line in printed if not any(line.startswith(prefix) for prefix in expected)]
        missing = [prefix for prefix in expected if not any(line.startswith(prefix) for line in printed)]
        if unmatched or missing:
            failures.append(f"{fixture}: unexpected {unmatched}, missing {missing}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

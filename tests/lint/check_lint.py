#!/usr/bin/env python3
"""Runs `orvo lint --json` over the table of author mistakes in cases.jsonl.

Each line of the table is one case: {"case": what it shows, "args": the
lint arguments (files relative to the repository's root), "status": the
exit status, "findings": every finding expected, in order, each
{"file", "line", "column", "pointer", "severity", "message"}}. The findings
must match exactly, the place included, so a finding that moves to another
member or line fails the case as much as a missing one.

    check_lint.py ORVO REPOSITORY
"""
import json
import subprocess
import sys


def main():
    orvo, root = sys.argv[1], sys.argv[2]
    failed = 0
    passed = 0
    with open(f"{root}/tests/lint/cases.jsonl", encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            case = json.loads(line)
            run = subprocess.run([orvo, "lint", "--json", *case["args"]], cwd=root,
                                 capture_output=True, text=True, timeout=60)
            got = [json.loads(l) for l in run.stdout.splitlines() if l.strip()]
            problems = []
            if run.returncode != case["status"]:
                problems.append(f"exit status {run.returncode}, expected {case['status']}")
            if got != case["findings"]:
                problems.append("findings:\n    " + "\n    ".join(json.dumps(g) for g in got) +
                                "\n  expected:\n    " + "\n    ".join(json.dumps(e) for e in case["findings"]))
            if problems:
                failed += 1
                print(f"FAIL cases.jsonl:{number} {case['case']}: " + "; ".join(problems))
            else:
                passed += 1
                print(f"ok   cases.jsonl:{number} {case['case']}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

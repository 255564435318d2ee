#!/usr/bin/env python3
"""orvo lint over every pack of the case tables (tests/cases), valid or not:
each run must end by itself with exit status 0 or 1 and no internal fault,
and a pack the engine refuses must get an error finding.

    lint_corpus.py ORVO REPOSITORY [STRIDE]

With STRIDE, every STRIDE-th pack is linted (the sanitizer builds, where each
run is many times slower, take a spread sample); the output says how many.
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "schemas"))
from check_schemas import case_table_packs  # noqa: E402


def main():
    orvo, root = sys.argv[1], sys.argv[2]
    stride = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    packs = case_table_packs(root)
    print(f"linting every pack of {len(packs)}" if stride == 1 else
          f"linting every {stride}th pack of {len(packs)} (a sample for this build)")
    requests = "".join(json.dumps({"op": "install_rules", "rules_id": f"corpus_{i}", "rules": p}) + "\n"
                       for i, p in enumerate(packs))
    answers = subprocess.run([orvo, "eval"], input=requests, capture_output=True, text=True).stdout.splitlines()
    passed = failed = 0
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "pack.json")
        for i, pack in enumerate(packs):
            if i % stride != 0:
                continue
            with open(path, "w", encoding="utf-8") as f:
                json.dump(pack, f, ensure_ascii=False)
            run = subprocess.run([orvo, "lint", "--json", path], capture_output=True, text=True, timeout=60)
            findings = [json.loads(line) for line in run.stdout.splitlines()]
            problems = []
            if run.returncode not in (0, 1) or "internal fault" in run.stdout + run.stderr:
                problems.append(f"exit status {run.returncode}: {run.stderr.strip()[:200]}")
            if not json.loads(answers[i])["ok"] and not any(f["severity"] == "error" for f in findings):
                problems.append("the engine refuses the pack, lint finds no error")
            if problems:
                failed += 1
                print(f"FAIL pack {i}: " + "; ".join(problems) + ": " + json.dumps(pack)[:200])
            else:
                passed += 1
    print(f"linted {passed + failed} of the {len(packs)} packs of the case tables")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

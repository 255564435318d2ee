#!/usr/bin/env python3
"""The editor schemas of schemas/, checked with a real JSON Schema validator.

- Each schema is a valid JSON Schema 2020-12 document.
- Every example pack, device, options and input file of the project is valid.
- The rule-pack schema is the engine's embedded schema plus descriptions:
  without its annotations it is the embedded one, member for member.
- Over every pack of the case tables (tests/cases), the schema accepts
  exactly the packs the engine accepts when they are installed. The one
  difference JSON Schema cannot express, a version written 1.0 (a float,
  which the engine refuses and JSON Schema counts equal to 1), is counted
  and reported, and checked to be refused by the engine.
- Seeded mistakes that a schema can catch are caught.

    check_schemas.py ORVO REPOSITORY
"""
import glob
import json
import re
import subprocess
import sys

import jsonschema

ANNOTATIONS = {"description", "title", "$comment", "examples", "default"}


def strip(node):
    if isinstance(node, dict):
        return {k: strip(v) for k, v in node.items() if k not in ANNOTATIONS or not isinstance(v, str)}
    if isinstance(node, list):
        return [strip(v) for v in node]
    return node


def keep_floats(text):
    # Numbers keep their kind: 1.0 stays a float, as the engine reads it.
    return json.loads(text)


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL {what}")


def substitute(value, names, rounds=8):
    for _ in range(rounds):
        changed = [False]

        def walk(v):
            if isinstance(v, str) and v.startswith("$") and v[1:] in names:
                changed[0] = True
                return names[v[1:]]
            if isinstance(v, list):
                return [walk(x) for x in v]
            if isinstance(v, dict):
                return {k: walk(x) for k, x in v.items()}
            return v
        value = walk(value)
        if not changed[0]:
            break
    return value


def case_table_packs(root):
    """Every object given as "rules" in a request of the case tables."""
    packs = []
    for path in sorted(glob.glob(f"{root}/tests/cases/*.jsonl")):
        names = {}
        for line in open(path, encoding="utf-8"):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            try:
                case = json.loads(line)
            except json.JSONDecodeError:
                continue
            if "define" in case:
                names.update(case["define"])
                continue
            for step in case.get("steps", [case]):
                request = step.get("request")
                if not isinstance(request, dict):
                    continue
                request = substitute(request, {**names, **step.get("with", {})})
                rules = request.get("rules")
                if isinstance(rules, dict):
                    packs.append(rules)
    return packs


def main():
    orvo, root = sys.argv[1], sys.argv[2]
    r = Results()
    schemas = {}
    for name in ("rule-pack", "device", "options", "input"):
        schema = json.load(open(f"{root}/schemas/{name}.schema.json", encoding="utf-8"))
        try:
            jsonschema.Draft202012Validator.check_schema(schema)
            r.check(True, "")
        except jsonschema.SchemaError as e:
            r.check(False, f"{name}.schema.json is not a valid schema: {e.message}")
        schemas[name] = jsonschema.Draft202012Validator(schema)

        # What orvo schema prints is the file itself.
        printed = subprocess.run([orvo, "schema", name], capture_output=True, text=True)
        r.check(printed.returncode == 0 and json.loads(printed.stdout) == schema, f"orvo schema {name} prints the file")

    def valid(kind, value, what):
        errors = sorted(schemas[kind].iter_errors(value), key=lambda e: list(e.path))
        r.check(not errors, f"{what}: " + "; ".join(f"{'/'.join(map(str, e.path))}: {e.message}" for e in errors[:3]))

    files = {
        "rule-pack": ["examples/rules/home.json", "tests/cli/minimal_pack.json", "tests/cli/numbers_pack.json",
                      "tests/lint/thermostat.json"],
        "device": sorted(glob.glob("examples/devices/*.json", root_dir=root)) + ["tests/lint/thermostat_device.json"],
        "options": sorted(glob.glob("examples/options/*.json", root_dir=root)),
    }
    for kind, paths in files.items():
        for path in paths:
            valid(kind, keep_floats(open(f"{root}/{path}", encoding="utf-8").read()), path)
    inputs = 0
    for path in sorted(glob.glob("examples/inputs/*.jsonl", root_dir=root)):
        for number, line in enumerate(open(f"{root}/{path}", encoding="utf-8"), 1):
            if line.strip() and not line.lstrip().startswith("#"):
                valid("input", json.loads(line), f"{path}:{number}")
                inputs += 1
    for path in sorted(glob.glob("examples/tests/*.test.jsonl", root_dir=root)):
        first = True
        for number, line in enumerate(open(f"{root}/{path}", encoding="utf-8"), 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if first:
                first = False
                continue
            valid("input", json.loads(line)["input"], f"{path}:{number}")
            inputs += 1
    print(f"validated {sum(len(p) for p in files.values())} pack, device and options files and {inputs} input records")

    # The rule-pack schema is the embedded one with descriptions.
    source = open(f"{root}/engine/src/rules/schema.cpp", encoding="utf-8").read()
    embedded = json.loads(re.search(r'R"json\((.*?)\)json"', source, re.S).group(1))
    file_schema = json.load(open(f"{root}/schemas/rule-pack.schema.json", encoding="utf-8"))
    r.check(strip(file_schema) == strip(embedded),
            "schemas/rule-pack.schema.json differs from the embedded schema in more than its descriptions")

    # Agreement with the engine over the case tables' packs.
    packs = case_table_packs(root)
    requests = "".join(json.dumps({"op": "install_rules", "rules_id": f"schema_check_{i}", "rules": p}) + "\n" for i, p in enumerate(packs))
    answers = subprocess.run([orvo, "eval"], input=requests, capture_output=True, text=True).stdout.splitlines()
    r.check(len(answers) == len(packs), "orvo eval answered every install")
    agreed = float_versions = 0
    for pack, answer in zip(packs, answers):
        engine_accepts = json.loads(answer)["ok"]
        schema_accepts = schemas["rule-pack"].is_valid(pack)
        if isinstance(pack.get("version"), float) and pack["version"] == 1:
            float_versions += 1
            r.check(not engine_accepts, f"the engine accepts version 1.0: {json.dumps(pack)[:200]}")
            continue
        r.check(engine_accepts == schema_accepts,
                f"engine {'accepts' if engine_accepts else 'refuses'} but the schema "
                f"{'accepts' if schema_accepts else 'refuses'}: {json.dumps(pack)[:300]}")
        agreed += 1
    print(f"the schema and the engine agree on {agreed} packs of the case tables "
          f"({sum(1 for a in answers if json.loads(a)['ok'])} accepted); "
          f"{float_versions} with version 1.0, which JSON Schema cannot tell from 1, are refused by the engine")
    r.check(agreed > 50, "fewer than 50 packs compared")

    # Seeded mistakes a schema catches.
    bad_pack = keep_floats(open(f"{root}/tests/lint/schema_version.json", encoding="utf-8").read())
    r.check(not schemas["rule-pack"].is_valid(bad_pack), "version 2 is accepted by the schema")
    base = json.load(open(f"{root}/tests/lint/thermostat.json", encoding="utf-8"))
    mistakes = [
        ("a misspelt top-level member", {**{k: v for k, v in base.items() if k != "entities"}, "entites": base["entities"]}),
        ("an entity member the engine does not know", {**base, "entities": {"climate": {**base["entities"]["climate"], "action": {}}}}),
        ("a function without a body", {**base, "functions": {"f": {"params": []}}}),
        ("strategies given twice", {**base, "strategies": ["default", "default"]}),
    ]
    for what, pack in mistakes:
        r.check(not schemas["rule-pack"].is_valid(pack), f"the schema accepts {what}")
    r.check(not schemas["input"].is_valid({"type": "mesage", "json": {}}), "the schema accepts an unknown input type")
    r.check(not schemas["input"].is_valid({"type": "command", "value": 1}), "the schema accepts a command without prop")
    r.check(not schemas["options"].is_valid({"dpmap": {"1": 1}}), "the schema accepts a dpmap to a number")
    r.check(not schemas["device"].is_valid({"id": "d", "function": {"x": {"values": "{}"}}}),
            "the schema accepts a data point without type")

    print(f"{r.passed} passed, {r.failed} failed")
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())

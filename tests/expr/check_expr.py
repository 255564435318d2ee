#!/usr/bin/env python3
"""`orvo expr --plan` answers what a "read" request answers.

For every plan of the example devices (and of the lint fixtures' thermostat,
one of whose packs has a failing field), the entity's state fields are
evaluated twice: as a "read" request through the C interface (orvo eval),
and by orvo expr as one "record" expression over the same fields, with the
same pack, plan and status. The value, or the error message, must be the
same.

    check_expr.py ORVO REPOSITORY
"""
import json
import subprocess
import sys
import tempfile


def run(orvo, *args, stdin=None):
    return subprocess.run([orvo, *args], input=stdin, capture_output=True, text=True, timeout=60)


def main():
    orvo, root = sys.argv[1], sys.argv[2]
    pairs = [(f"{root}/examples/rules/home.json", f"{root}/examples/devices/{d}.json")
             for d in ("switch_kg", "plug_cz", "sensor_wsdcg", "light_dj", "curtain_cl", "button_wxkg")]
    pairs += [(f"{root}/tests/lint/{p}.json", f"{root}/tests/lint/thermostat_device.json")
              for p in ("thermostat", "unknown_op", "get_path_variable")]
    passed = failed = 0
    for pack_path, device_path in pairs:
        pack = json.load(open(pack_path, encoding="utf-8"))
        device = json.load(open(device_path, encoding="utf-8"))
        status = device.get("status", {})
        plans = run(orvo, "classify", "--pack", pack_path, device_path)
        if plans.returncode != 0:
            print(f"FAIL classify {pack_path} {device_path}: {plans.stderr}")
            failed += 1
            continue
        for line in plans.stdout.splitlines():
            plan = json.loads(line)
            fields = pack["entities"].get(plan["platform"], {}).get("state", {}).get("fields")
            if not isinstance(fields, dict):
                continue
            request = {"op": "read", "rules": pack, "plan": plan, "status": status}
            answer = json.loads(run(orvo, "eval", stdin=json.dumps(request) + "\n").stdout)
            with tempfile.NamedTemporaryFile("w", suffix=".json") as plan_file:
                json.dump(plan, plan_file)
                plan_file.flush()
                got = run(orvo, "expr", "--pack", pack_path, "--plan", plan_file.name, "--status",
                          json.dumps(status), json.dumps({"op": "record", "fields": fields}))
            if answer["ok"]:
                same = got.returncode == 0 and json.loads(got.stdout) == answer["value"] and \
                    got.stdout.strip() == json.dumps(answer["value"], separators=(",", ":"), ensure_ascii=False)
                what = got.stdout.strip()
            else:
                first = got.stderr.splitlines()[0] if got.stderr else ""
                same = got.returncode == 1 and first == "orvo: error: " + answer["error"]
                what = first
            name = f"{pack_path.rsplit('/', 1)[1]} {plan['platform']}:{plan['key']}"
            if same:
                passed += 1
                print(f"ok   {name}: {what[:100]}")
            else:
                failed += 1
                print(f"FAIL {name}: read answered {json.dumps(answer)[:300]}, expr {what[:300]}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

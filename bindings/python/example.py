"""A short host session in Python: the example curtain motor connects,
reports, is told to open and to stop, and the link goes down.

    ORVO_RULE_ENGINE_LIBRARY=build/native/bin/liborvo_rule_engine.so \
        python3 bindings/python/example.py [EXAMPLES]

EXAMPLES is the repository's examples folder (by default the one beside
bindings/). The clock is explicit: each input gives its `now`.
"""
import json
import os
import sys
from typing import Any, List

from orvo_rule_engine import Engine, EngineError, Record

EXAMPLES = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")


def load(*parts: str) -> Any:
    with open(os.path.join(EXAMPLES, *parts), encoding="utf-8") as f:
        return json.load(f)


def show(records: List[Record]) -> None:
    for record in records:
        kind = record["type"]
        if kind == "describe":
            print("  describe: properties", ", ".join(record["desc"]["props"]))
        else:
            print(" ", kind, json.dumps({k: v for k, v in record.items() if k != "type"}, ensure_ascii=False))


engine = Engine()
engine.install_rules("home", load("rules", "home.json"))
curtain = engine.create_driver(load("devices", "curtain_cl.json"), load("options", "curtain_cl.json"), rules_id="home")

print("connected")
show(curtain.connect(now=0))
print("report: stopped at 40 %")
show(curtain.report({"1": "stop", "2": 40, "3": 40}, channel="passive", now=1))
print("command: position 80")
show(curtain.command("position", 80, now=2))
print("command: position 250")
show(curtain.command("position", 250, now=3))
try:
    curtain.handle({"type": "connected"}, now="later")  # type: ignore[arg-type]  # not a number, on purpose
except EngineError as refused:
    print("refused:", refused.message, "- the stored driver is kept")
print("disconnected")
show(curtain.disconnect(now=4))
print("stored driver:", len(json.dumps(curtain.stored)), "bytes; values", curtain.values)

"""The Python wrapper against the native library: requests and refusals,
the memory contract over many calls, and a driver kept between inputs."""
import ctypes
import json
import os
import sys
import tempfile
import unittest
from unittest import mock

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "bindings", "python"))

import orvo_rule_engine  # noqa: E402
from orvo_rule_engine import Driver, Engine, EngineError, find_library  # noqa: E402


def example(*parts):
    with open(os.path.join(ROOT, "examples", *parts), encoding="utf-8") as f:
        return json.load(f)


class EngineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.engine = Engine()

    def test_pipeline_request_and_text(self):
        request = {"version": 1, "value": 215, "ops": [{"op": "scale", "scale": 1}]}
        self.assertEqual(self.engine.request(request), 21.5)
        self.assertEqual(self.engine.eval_text(json.dumps(request)), '{"ok":true,"value":21.5}')
        self.assertEqual(self.engine.eval_text(json.dumps(request).encode("utf-8")), '{"ok":true,"value":21.5}')
        self.assertEqual(self.engine.eval_text("{"),
                         '{"ok":false,"error":"EOF while parsing an object at line 1 column 1"}')

    def test_refusals_raise_with_the_engines_message(self):
        with self.assertRaises(EngineError) as caught:
            self.engine.op("frobnicate")
        self.assertEqual(caught.exception.message, "unknown engine operation")
        with self.assertRaises(ValueError):
            self.engine.eval_text("{\0}")

    def test_unicode_and_number_kinds_survive(self):
        value = self.engine.request({"version": 1, "value": "Küche \U0001F600", "ops": []})
        self.assertEqual(value, "Küche \U0001F600")
        self.assertEqual(self.engine.eval_text('{"version":1,"value":5.0,"ops":[]}'), '{"ok":true,"value":5.0}')
        self.assertIsInstance(self.engine.request({"version": 1, "value": 5.0, "ops": []}), float)
        self.assertIsInstance(self.engine.request({"version": 1, "value": 5, "ops": []}), int)

    def test_many_calls_release_every_response(self):
        # Each response goes back to orvo_engine_free; a leak or a double
        # free would show under a memory checker, and a wrong pointer at once.
        for i in range(2000):
            self.assertEqual(self.engine.request({"version": 1, "value": i, "ops": []}), i)


class CountingLibrary:
    """Stands between an Engine and the library: every response address
    orvo_engine_eval gives must come back to orvo_engine_free exactly once."""

    def __init__(self, lib):
        self.lib = lib
        self.given = []
        self.freed = []

    def orvo_engine_eval(self, request):
        address = self.lib.orvo_engine_eval(request)
        self.given.append(address)
        return address

    def orvo_engine_free(self, address):
        self.freed.append(address)
        self.lib.orvo_engine_free(address)


class ResponsesAreFreedTest(unittest.TestCase):
    def test_every_response_is_freed_once_on_every_path(self):
        engine = Engine()
        counting = CountingLibrary(engine._lib)
        engine._lib = counting
        engine.install_rules("python-freed", example("rules", "home.json"))
        driver = engine.create_driver(example("devices", "curtain_cl.json"), rules_id="python-freed")
        driver.connect(now=1)
        for i in range(200):
            self.assertEqual(engine.request({"version": 1, "value": i, "ops": []}), i)
        # Refusals, at the engine and at the C boundary, and a response that
        # the caller's own code fails on after it arrived.
        with self.assertRaises(EngineError):
            engine.op("frobnicate")
        with self.assertRaises(EngineError):
            driver.handle({"type": "connected"}, now="x")
        with self.assertRaises(ValueError):
            engine.eval_text("{\0}")
        with mock.patch.object(ctypes, "string_at", side_effect=MemoryError):
            with self.assertRaises(MemoryError):
                engine.eval_text("[1]")
        self.assertGreater(len(counting.given), 200)
        self.assertNotIn(None, counting.given)
        self.assertEqual(counting.freed, counting.given)
        self.assertEqual(sorted(counting.freed), sorted(counting.given))


class LibraryAndClockTest(unittest.TestCase):
    def test_the_library_is_found_in_order(self):
        default = "orvo_rule_engine.dll" if sys.platform == "win32" else "liborvo_rule_engine.so"
        with mock.patch.dict(os.environ, {"ORVO_RULE_ENGINE_LIBRARY": "/from/environment.so"}):
            self.assertEqual(find_library("/given.so"), "/given.so")
            self.assertEqual(find_library(), "/from/environment.so")
        with mock.patch.dict(os.environ, {}, clear=True):
            with tempfile.TemporaryDirectory() as folder:
                beside = os.path.join(folder, default)
                with mock.patch.object(orvo_rule_engine, "__file__", os.path.join(folder, "__init__.py")):
                    self.assertEqual(find_library(), default)
                    open(beside, "wb").close()
                    self.assertEqual(find_library(), beside)
        self.assertTrue(orvo_rule_engine.__version__)

    def test_the_clock_is_explicit(self):
        engine = Engine()
        engine.install_rules("python-clock", example("rules", "home.json"))
        device = example("devices", "curtain_cl.json")
        driver = engine.create_driver(device, rules_id="python-clock")
        with self.assertRaises(ValueError):
            driver.connect()
        self.assertFalse(driver.stored["linked"])
        driver.connect(now=5)
        self.assertTrue(driver.stored["linked"])

        readings = []

        def clock():
            readings.append(10 + len(readings))
            return readings[-1]

        clocked = engine.create_driver(device, rules_id="python-clock", clock=clock)
        clocked.connect()
        clocked.report({"1": "open"})
        self.assertEqual(readings, [10, 11])
        before = json.dumps(clocked.stored)
        with self.assertRaises(ValueError):
            clocked.report({"1": "stop"}, now=12)
        self.assertEqual(readings, [10, 11])
        self.assertEqual(json.dumps(clocked.stored), before)
        # The clock's reading is the request's "now": one the engine refuses
        # is refused as any other.
        clocked.clock = lambda: float("inf")
        with self.assertRaises(ValueError):  # JSON cannot carry it
            clocked.connect()
        clocked.clock = lambda: "later"
        with self.assertRaises(EngineError):
            clocked.connect()
        self.assertEqual(json.dumps(clocked.stored), before)


class DriverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.engine = Engine()
        cls.pack = example("rules", "home.json")
        cls.engine.install_rules("python-home", cls.pack)

    def make(self):
        return self.engine.create_driver(example("devices", "curtain_cl.json"),
                                         example("options", "curtain_cl.json"), rules_id="python-home")

    def test_a_session_keeps_the_driver(self):
        driver = self.make()
        outputs = driver.connect(now=1)
        self.assertEqual(outputs[0]["type"], "describe")
        self.assertTrue(driver.stored["linked"])
        driver.report({"3": 40}, channel="passive", now=2)
        self.assertTrue(driver.values["available"])
        self.assertEqual(driver.stored["seq"], 1)
        sent = [r for r in driver.command("position", 80, now=3) if r["type"] == "send_message"]
        self.assertEqual(len(sent), 1)
        self.assertEqual(sent[0]["channel"], "set")
        refused = driver.command("no_such_property", 1, now=4)
        self.assertEqual(refused, [{"type": "reject", "prop": "no_such_property",
                                    "code": "unknown_property", "reason": "no_such_property"}])
        self.assertIsInstance(driver.settings(), dict)

    def test_a_refused_input_keeps_the_stored_driver(self):
        driver = self.make()
        driver.connect(now=1)
        before = json.dumps(driver.stored)
        with self.assertRaises(EngineError) as caught:
            driver.handle({"type": "connected"}, now="12")
        self.assertEqual(caught.exception.message, "now must be a finite number supplied by the host")
        self.assertEqual(json.dumps(driver.stored), before)
        other = Driver.from_stored(self.engine, driver.stored, rules={**self.pack, "units": {"x": {}}})
        with self.assertRaises(EngineError) as caught:
            other.connect(now=2)
        self.assertEqual(caught.exception.message, "driver rules do not match the supplied rule pack")
        self.assertEqual(json.dumps(other.stored), before)

    def test_the_stored_driver_round_trips_exactly(self):
        driver = self.make()
        driver.connect(now=1)
        driver.report({"3": 40}, now=2)
        text = self.engine.eval_text(json.dumps({"op": "carry", "driver": driver.stored, "old": driver.stored},
                                                separators=(",", ":"), ensure_ascii=False))
        self.assertEqual(text, json.dumps({"ok": True, "value": {"driver": driver.stored}},
                                          separators=(",", ":"), ensure_ascii=False))


if __name__ == "__main__":
    unittest.main()

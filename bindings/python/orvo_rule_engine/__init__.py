"""The rule engine from Python, over the native library with ctypes.

For hosts written in Python and for test scripts:

    from orvo_rule_engine import Engine

    engine = Engine()                       # finds liborvo_rule_engine.so
    engine.install_rules("home", pack)      # pack: the rule pack as a dict
    driver = engine.create_driver(device, options, rules_id="home")
    for record in driver.connect():
        print(record)
    for record in driver.report({"1": "open", "3": 40}):
        print(record)
    driver.command("position", 80)

Every request goes through orvo_engine_eval; the response text is copied
and handed back to orvo_engine_free at once, so Python never holds engine
memory. A refused request raises EngineError with the engine's message.

A `Driver` keeps the stored driver for you: each successful "handle" replaces
it with the driver of the response, and a refused one leaves it as it was,
as a host keeps its stored driver. `Driver.stored` is the JSON a host would
store; `Driver.from_stored` takes it back.

Numbers keep their kind both ways: Python ints are written as JSON integers
and floats as JSON floats (5.0 stays 5.0), and the JSON module reads them
back the same, so a stored driver survives the round trip byte for byte.
"""

import ctypes
import json
import os
import time

__all__ = ["Engine", "Driver", "EngineError", "__version__"]

# The release of the engine this package belongs to (the C header's
# ORVO_VERSION_STRING; a test keeps them equal).
__version__ = "0.1.0"


class EngineError(Exception):
    """A request the engine refused; `message` is the engine's text."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message


def _default_library():
    found = os.environ.get("ORVO_RULE_ENGINE_LIBRARY")
    if found:
        return found
    here = os.path.dirname(os.path.abspath(__file__))
    for candidate in (os.path.join(here, "liborvo_rule_engine.so"),
                      os.path.join(here, "..", "..", "build", "native", "bin", "liborvo_rule_engine.so")):
        if os.path.exists(candidate):
            return candidate
    return "liborvo_rule_engine.so"


def _text(value):
    # Compact, and UTF-8 as it stands: the engine reads UTF-8.
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), allow_nan=False)


class Engine:
    """One loaded engine library. Safe to share between threads."""

    def __init__(self, library=None):
        self._lib = ctypes.CDLL(library or _default_library())
        # The response is taken as a plain address, so that the very pointer
        # the engine returned goes back to orvo_engine_free.
        self._lib.orvo_engine_eval.restype = ctypes.c_void_p
        self._lib.orvo_engine_eval.argtypes = [ctypes.c_char_p]
        self._lib.orvo_engine_free.restype = None
        self._lib.orvo_engine_free.argtypes = [ctypes.c_void_p]

    def eval_text(self, request):
        """Sends one request text (str or UTF-8 bytes); the response text."""
        if isinstance(request, str):
            request = request.encode("utf-8")
        if b"\0" in request:
            raise ValueError("a request text cannot hold a NUL byte")
        response = self._lib.orvo_engine_eval(request)
        try:
            return ctypes.string_at(response).decode("utf-8")
        finally:
            self._lib.orvo_engine_free(response)

    def request(self, request):
        """Sends one request (a dict); the "value" of the response, or
        EngineError with its "error"."""
        envelope = json.loads(self.eval_text(_text(request)))
        if envelope["ok"]:
            return envelope["value"]
        raise EngineError(envelope["error"])

    def op(self, name, **members):
        """The operation `name` with the given request members."""
        return self.request({"op": name, **members})

    def install_rules(self, rules_id, rules):
        """Registers a rule pack under an id; requests may then name it."""
        return self.op("install_rules", rules_id=rules_id, rules=rules)

    def create_driver(self, device, options=None, rules_id=None, rules=None):
        """A new `Driver` for a device, with a registered pack (rules_id) or
        an inline one (rules)."""
        pack = _pack_members(rules_id, rules)
        value = self.request({"op": "create", **pack, "device": device, "options": options or {}})
        return Driver(self, value["driver"], pack, value["warnings"])


def _pack_members(rules_id, rules):
    if (rules_id is None) == (rules is None):
        raise ValueError("give either rules_id or rules")
    return {"rules_id": rules_id} if rules_id is not None else {"rules": rules}


class Driver:
    """A device's driver, kept between inputs as a host keeps it."""

    def __init__(self, engine, stored, pack, warnings=()):
        self.engine = engine
        self.stored = stored
        self.warnings = list(warnings)
        self._pack = pack

    @classmethod
    def from_stored(cls, engine, stored, rules_id=None, rules=None):
        """A driver a host stored earlier, with the pack it was made from."""
        return cls(engine, stored, _pack_members(rules_id, rules))

    @property
    def values(self):
        """The property values the host has been told of."""
        return self.stored["values"]

    def handle(self, input_record, now=None):
        """Feeds one input record; its output records. A refused input raises
        EngineError and leaves the stored driver as it was."""
        value = self.engine.request({"op": "handle", **self._pack, "driver": self.stored,
                                     "now": time.time() if now is None else now, "input": input_record})
        self.stored = value["driver"]
        return value["outputs"]

    def connect(self, now=None):
        return self.handle({"type": "connected"}, now)

    def disconnect(self, now=None):
        return self.handle({"type": "disconnected"}, now)

    def describe(self, seed=None, now=None):
        return self.handle({"type": "describe", "seed": seed or []}, now)

    def report(self, dps, channel="active", now=None):
        """A device report: data-point id (text) -> raw value."""
        return self.handle({"type": "message", "json": dps, "channel": channel}, now)

    def command(self, prop, value, now=None):
        return self.handle({"type": "command", "prop": prop, "value": value}, now)

    def timer(self, name, now=None):
        return self.handle({"type": "timer", "name": name}, now)

    def settings(self):
        """The settings block: the settings that differ from their defaults."""
        return self.engine.op("settings", driver=self.stored)

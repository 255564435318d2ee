"""The rule engine from Python, over its C library with ctypes.

For hosts written in Python and for test scripts:

    from orvo_rule_engine import Engine

    engine = Engine()                       # finds the library (see find_library)
    engine.install_rules("home", pack)      # pack: the rule pack as a dict
    driver = engine.create_driver(device, options, rules_id="home")
    for record in driver.connect(now=0):
        print(record)
    for record in driver.report({"1": "open", "3": 40}, now=1):
        print(record)
    driver.command("position", 80, now=2)

Every request goes through orvo_engine_eval; the response text is copied
and handed back to orvo_engine_free at once, so Python never holds engine
memory. A refused request raises EngineError with the engine's message.

A `Driver` keeps the stored driver for you: each successful "handle" replaces
it with the driver of the response, and a refused one leaves it as it was,
as a host keeps its stored driver. `Driver.stored` is the JSON a host would
store; `Driver.from_stored` takes it back.

The clock is the host's, and one clock per driver: either every call that
hands the driver an input gives `now` (the host's time, in the unit of the
rule pack's delays: seconds for the example pack), or the driver was made
with `clock=` (for instance `time.time`) and reads it for every input, and
then a `now` given anyway is refused with ValueError. A driver never falls
back to the wall clock on its own.

Numbers keep their kind both ways: Python ints are written as JSON integers
and floats as JSON floats (5.0 stays 5.0), and the JSON module reads them
back the same, so a stored driver survives the round trip byte for byte.
"""

import ctypes
import json
import os
import sys
from typing import Any, Callable, Dict, Iterable, List, Mapping, Optional, Union

__all__ = ["Engine", "Driver", "EngineError", "Record", "find_library", "LIBRARY_ENVIRONMENT", "__version__"]

# The release of the engine this package belongs to (the C header's
# ORVO_VERSION_STRING; a test keeps them equal).
__version__ = "0.1.0"

# The environment variable that names the library file.
LIBRARY_ENVIRONMENT = "ORVO_RULE_ENGINE_LIBRARY"

# A JSON value as the json module reads and writes it.
Json = Any
# One input or output record.
Record = Dict[str, Json]
# A host clock: seconds (or the pack's unit) as an int or a float.
Clock = Callable[[], float]


class EngineError(Exception):
    """A request the engine refused; `message` is the engine's text."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


def _default_name() -> str:
    if sys.platform == "win32":
        # A 32-bit DLL: it loads into a 32-bit Python only.
        return "orvo_rule_engine.dll"
    if sys.platform == "darwin":
        return "liborvo_rule_engine.dylib"
    return "liborvo_rule_engine.so"


def find_library(library: Optional[str] = None) -> str:
    """The library an Engine loads, in this order: the path given; the
    environment variable ORVO_RULE_ENGINE_LIBRARY; the library file next to
    this package (orvo_rule_engine.dll on Windows, liborvo_rule_engine.so
    elsewhere); otherwise that file name alone, for the system's own search
    (the library path on Linux, the DLL search order on Windows)."""
    if library:
        return library
    from_environment = os.environ.get(LIBRARY_ENVIRONMENT)
    if from_environment:
        return from_environment
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), _default_name())
    if os.path.exists(beside):
        return beside
    return _default_name()


def _text(value: Json) -> str:
    # Compact, and UTF-8 as it stands: the engine reads UTF-8.
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), allow_nan=False)


class Engine:
    """One loaded engine library. Safe to share between threads."""

    def __init__(self, library: Optional[str] = None) -> None:
        """Loads the library that find_library(library) names."""
        self.library = find_library(library)
        self._lib = ctypes.CDLL(self.library)
        # The response is taken as a plain address, so that the very pointer
        # the engine returned goes back to orvo_engine_free.
        self._lib.orvo_engine_eval.restype = ctypes.c_void_p
        self._lib.orvo_engine_eval.argtypes = [ctypes.c_char_p]
        self._lib.orvo_engine_free.restype = None
        self._lib.orvo_engine_free.argtypes = [ctypes.c_void_p]

    def eval_text(self, request: Union[str, bytes]) -> str:
        """Sends one request text (str, or UTF-8 bytes) and returns the
        response text as the engine wrote it. Raises ValueError for a text
        with a NUL character, which the C interface cannot carry."""
        data = request.encode("utf-8") if isinstance(request, str) else request
        if b"\0" in data:
            raise ValueError("a request text cannot hold a NUL byte")
        response = self._lib.orvo_engine_eval(data)
        try:
            return ctypes.string_at(response).decode("utf-8")
        finally:
            self._lib.orvo_engine_free(response)

    def request(self, request: Json) -> Json:
        """Sends one request (a dict, or any JSON value for the value
        pipeline) and returns the "value" of the response; raises
        EngineError with its "error" when the engine refused."""
        envelope = json.loads(self.eval_text(_text(request)))
        if envelope["ok"]:
            return envelope["value"]
        raise EngineError(envelope["error"])

    def op(self, name: str, **members: Json) -> Json:
        """Runs the operation `name` with the given request members and
        returns its value (EngineError when refused)."""
        return self.request({"op": name, **members})

    def install_rules(self, rules_id: str, rules: Mapping[str, Json]) -> None:
        """Registers a rule pack under an id, so that requests can name it.
        Installing the identical pack again under the same id succeeds;
        different content under a taken id raises EngineError."""
        self.op("install_rules", rules_id=rules_id, rules=rules)

    def create_driver(self, device: Mapping[str, Json], options: Optional[Mapping[str, Json]] = None,
                      rules_id: Optional[str] = None, rules: Optional[Mapping[str, Json]] = None,
                      clock: Optional[Clock] = None) -> "Driver":
        """Creates a driver for a device document with the host's options
        (default {}) and either a registered pack (rules_id) or an inline
        one (rules). With `clock`, the driver reads the host's time from it
        for every input; without, every input needs its `now`."""
        pack = _pack_members(rules_id, rules)
        value = self.request({"op": "create", **pack, "device": device, "options": options or {}})
        return Driver(self, value["driver"], pack, value["warnings"], clock)


def _pack_members(rules_id: Optional[str], rules: Optional[Mapping[str, Json]]) -> Dict[str, Json]:
    if (rules_id is None) == (rules is None):
        raise ValueError("give either rules_id or rules")
    return {"rules_id": rules_id} if rules_id is not None else {"rules": rules}


class Driver:
    """A device's driver, kept between inputs as a host keeps it."""

    def __init__(self, engine: Engine, stored: Dict[str, Json], pack: Dict[str, Json],
                 warnings: Iterable[str] = (), clock: Optional[Clock] = None) -> None:
        """A driver from its stored JSON; `pack` is {"rules_id": ...} or
        {"rules": ...}. Hosts use Engine.create_driver or from_stored."""
        self.engine = engine
        self.stored = stored
        self.warnings: List[str] = list(warnings)
        self.clock = clock
        self._pack = pack

    @classmethod
    def from_stored(cls, engine: Engine, stored: Dict[str, Json], rules_id: Optional[str] = None,
                    rules: Optional[Mapping[str, Json]] = None, clock: Optional[Clock] = None) -> "Driver":
        """A driver a host stored earlier, with the pack it was made from."""
        return cls(engine, stored, _pack_members(rules_id, rules), (), clock)

    @property
    def values(self) -> Dict[str, Json]:
        """The property values the host has been told of."""
        values: Dict[str, Json] = self.stored["values"]
        return values

    def _now(self, now: Optional[float]) -> float:
        if self.clock is None:
            if now is None:
                raise ValueError("now is required: the host's time for this input "
                                 "(or create the driver with a clock)")
            return now
        if now is not None:
            raise ValueError("this driver reads its clock: now cannot be given")
        return self.clock()

    def handle(self, input_record: Record, now: Optional[float] = None) -> List[Record]:
        """Feeds one input record at the host's time `now` and returns its
        output records, to carry out in order. A refused input raises
        EngineError and leaves the stored driver as it was."""
        value = self.engine.request({"op": "handle", **self._pack, "driver": self.stored,
                                     "now": self._now(now), "input": input_record})
        self.stored = value["driver"]
        outputs: List[Record] = value["outputs"]
        return outputs

    def connect(self, now: Optional[float] = None) -> List[Record]:
        """The link to the device came up."""
        return self.handle({"type": "connected"}, now)

    def disconnect(self, now: Optional[float] = None) -> List[Record]:
        """The link to the device went down."""
        return self.handle({"type": "disconnected"}, now)

    def describe(self, seed: Optional[List[Record]] = None, now: Optional[float] = None) -> List[Record]:
        """Asks for the description again; the seed inputs are handled
        right after it."""
        return self.handle({"type": "describe", "seed": seed or []}, now)

    def report(self, dps: Mapping[str, Json], channel: str = "active", now: Optional[float] = None) -> List[Record]:
        """A device report: data-point id (text) -> raw value; the channel is
        "active" when the device sent it on its own, "passive" when it
        answers a poll."""
        return self.handle({"type": "message", "json": dps, "channel": channel}, now)

    def command(self, prop: str, value: Json, now: Optional[float] = None) -> List[Record]:
        """The user sets property `prop` to `value`."""
        return self.handle({"type": "command", "prop": prop, "value": value}, now)

    def timer(self, name: str, now: Optional[float] = None) -> List[Record]:
        """Timer `name`, which an output record asked the host to run, has
        run out."""
        return self.handle({"type": "timer", "name": name}, now)

    def settings(self) -> Dict[str, Json]:
        """The settings block: the settings that differ from their defaults."""
        block: Dict[str, Json] = self.engine.op("settings", driver=self.stored)
        return block

#!/usr/bin/env python3
"""The playground in a real browser: headless Chromium, driven through its
DevTools protocol by the small client below, loads the page from a static
server on 127.0.0.1 and

  1. classifies a fixture device (timing the page's first classify),
  2. replays a cover session, draws the chart and saves a screenshot of it,
  3. checks that every request the page sent got exactly the answer the
     native engine (orvo eval) gives to the same request text,
  4. checks that a malformed pack marks the line the engine's message names,
     that lint findings are marked at their lines (a pack alone, and a layer
     over the standard pack), that a rule error shows its place in the pack,
     that the pack editor shows the schema's description of the member at
     the caret, and that the expression scratchpad shows the trace
     `orvo expr --trace` prints for the same expression and context,
  5. opens a share link whose pack, device, options, inputs and expression
     hold script and markup in every string, and checks that all of it stays
     text: no script ran, no element was made from it,
  6. stops the engine in the middle of a job and goes on with a fresh one.

  browser_test.py SITE LIBRARY OUT ORVO
                         (SITE: web/build's folder; LIBRARY: the native engine
                          library; OUT: for the screenshot and Chromium's
                          profile; ORVO: the native command-line host)
Fails loudly, with the reason, when Chromium cannot start.
"""
import base64
import ctypes
import functools
import http.server
import json
import os
import pathlib
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SITE, LIBRARY, OUT, ORVO = (pathlib.Path(a) for a in sys.argv[1:5])
SOURCE = pathlib.Path(__file__).resolve().parents[2]
OUT.mkdir(parents=True, exist_ok=True)
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


# --- a static server on 127.0.0.1 --------------------------------------------------
class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=str(SITE)))
threading.Thread(target=server.serve_forever, daemon=True).start()
base_url = f"http://127.0.0.1:{server.server_address[1]}/"


# --- Chromium and a minimal WebSocket client for its DevTools protocol --------------
def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("browser: FAILED: no chromium on this machine (Debian's package chromium)")


profile = pathlib.Path(tempfile.mkdtemp(prefix="profile-", dir=OUT))
chromium = find_chromium()
log = open(OUT / "chromium.log", "wb")
browser = subprocess.Popen(
    [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
     "--disable-background-networking", "--disable-component-update", "--disable-sync",
     "--disable-dev-shm-usage", "--remote-debugging-port=0", "--remote-allow-origins=*",
     "--window-size=1280,1400", f"--user-data-dir={profile}", "about:blank"],
    stdout=log, stderr=subprocess.STDOUT)


def stop_browser():
    if browser.poll() is None:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
    shutil.rmtree(profile, ignore_errors=True)


def give_up(reason):
    stop_browser()
    text = (OUT / "chromium.log").read_text(errors="replace")[-3000:]
    sys.exit(f"browser: FAILED: {reason}\n--- chromium's output:\n{text}")


port_file = profile / "DevToolsActivePort"
deadline = time.time() + 30
while not port_file.exists() or len(port_file.read_text().split("\n")) < 2:
    if browser.poll() is not None:
        give_up(f"chromium exited with status {browser.returncode} before it opened its DevTools port")
    if time.time() > deadline:
        give_up("chromium did not open its DevTools port within 30 s")
    time.sleep(0.1)
devtools_port = int(port_file.read_text().split("\n")[0])


class DevTools:
    """One WebSocket connection to a page target: send a command, read frames
    until its answer."""

    def __init__(self, port):
        listing = json.loads(self._http_get(port, "/json/list"))
        page = next(t for t in listing if t["type"] == "page")
        path = page["webSocketDebuggerUrl"].split(str(port), 1)[1]
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise RuntimeError("the DevTools connection closed during the handshake")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("the DevTools handshake was refused: " + head.decode(errors="replace"))
        self.next_id = 1

    @staticmethod
    def _http_get(port, path):
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
            data = b""
            while b"\r\n\r\n" not in data:
                data += s.recv(65536)
            head, body = data.split(b"\r\n\r\n", 1)
            length = next(int(line.split(b":", 1)[1]) for line in head.split(b"\r\n")
                          if line.lower().startswith(b"content-length:"))
            while len(body) < length:
                chunk = s.recv(65536)
                if not chunk:
                    break
                body += chunk
        return body.decode()

    def _read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("the DevTools connection closed")
            data += chunk
        return data

    def _read_message(self):
        message = b""
        while True:
            b0, b1 = self._read_exact(2)
            length = b1 & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read_exact(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read_exact(8))[0]
            payload = self._read_exact(length)
            opcode = b0 & 0x0F
            if opcode == 8:
                raise RuntimeError("the browser closed the DevTools connection")
            if opcode in (0, 1, 2):
                message += payload
                if b0 & 0x80:
                    return message.decode()

    def send(self, method, **params):
        ident = self.next_id
        self.next_id += 1
        payload = json.dumps({"id": ident, "method": method, "params": params}).encode()
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
        while True:
            reply = json.loads(self._read_message())
            if reply.get("id") == ident:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("the page threw: " + json.dumps(result["exceptionDetails"])[:2000])
        return result["result"].get("value")

    def wait_for(self, expression, what, seconds=60):
        deadline = time.time() + seconds
        while time.time() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.05)
        seen = self.evaluate("document.getElementById('engine-status').textContent + ' | error box: ' +"
                             " document.getElementById('error').textContent")
        raise RuntimeError(f"timed out waiting for {what} (the page shows: {seen})")


def native_answers(requests):
    """The native library's responses to the same request texts, asked in
    order in this process (an installed pack stays for the requests after
    it), through its C interface."""
    lib = ctypes.CDLL(str(LIBRARY))
    lib.orvo_engine_eval.restype = ctypes.c_void_p
    lib.orvo_engine_eval.argtypes = [ctypes.c_char_p]
    lib.orvo_engine_free.argtypes = [ctypes.c_void_p]
    answers = []
    for request in requests:
        pointer = lib.orvo_engine_eval(request.encode("utf-8"))
        answers.append(ctypes.string_at(pointer).decode("utf-8"))
        lib.orvo_engine_free(pointer)
    return answers


def compare_with_native(exchanges, what):
    native = native_answers([e["request"] for e in exchanges])
    same = len(exchanges) > 0 and all(e["response"] == n for e, n in zip(exchanges, native))
    check(same, f"{what}: the page's {len(exchanges)} responses are the native engine's, byte for byte")
    if not same:
        for e, n in zip(exchanges, native):
            if e["response"] != n:
                print("    page   " + e["response"][:400] + "\n    native " + n[:400])
                break


def main():
    try:
        tools = DevTools(devtools_port)
    except Exception as error:  # noqa: BLE001 - the reason is the report
        give_up(f"cannot speak to chromium's DevTools: {error}")
    tools.send("Page.enable")
    tools.send("Runtime.enable")
    print(f"browser: {chromium}: {tools.send('Browser.getVersion')['product']}; the page at {base_url}")

    # 1. The page loads and classifies the default fixture, a roller blind.
    started = time.time()
    tools.send("Page.navigate", url=base_url)
    tools.wait_for("window.playground !== undefined && window.playground.ready === true", "the page to start")
    tools.evaluate("document.getElementById('classify').click()")
    cards = tools.wait_for("document.querySelectorAll('#cards .card').length || "
                           "(window.playground.lastError ? -1 : 0)", "the classify answer")
    first_classify = time.time() - started
    check(cards > 0, f"classify shows the fixture's entities as {cards} cards")
    print(f"browser: time to first classify (load, engine start, merge and classify): {first_classify * 1000:.0f} ms")
    card_text = tools.evaluate("document.getElementById('cards').textContent")
    check("cover" in card_text and "position" in card_text, "a card shows the cover with its position role")
    check("range 0 … 100" in card_text, "a card shows a role's range")
    compare_with_native(tools.evaluate("window.playground.exchanges"), "classify")

    # 2. A session: the blind reports, is sent to 40 %, moves and stops there.
    inputs = "\n".join([
        '{"now":0,"type":"message","channel":"active","json":{"1":"STOP","2":100,"13":87}}',
        '{"now":5,"type":"command","prop":"position","value":40}',
        '{"now":6,"type":"message","channel":"active","json":{"1":"ZZ","2":80}}',
        '{"now":12,"type":"message","channel":"active","json":{"2":60,"13":86}}',
        '{"now":20,"type":"message","channel":"active","json":{"2":40,"1":"STOP"}}',
        '{"now":25,"type":"command","prop":"frobnicate","value":1}',
        '{"now":30,"type":',
    ])
    tools.evaluate(f"window.playground.setState({{inputs: {json.dumps(inputs)}}})")
    tools.evaluate("document.getElementById('replay').click()")
    steps = tools.wait_for("document.querySelectorAll('#steps > li').length || "
                           "(window.playground.lastError ? -1 : 0)", "the session")
    check(steps == 7, f"the session shows 7 steps (got {steps})")
    outputs = tools.evaluate("[...document.querySelectorAll('#steps > li')].map(li => li.textContent)")
    check('"prop":"position","value":40' in outputs[4], "the last report's outputs show the position 40")
    check('"type":"reject"' in outputs[5] and "unknown_property" in outputs[5],
          "a command to a property the device lacks shows the engine's reject record")
    check("refused: EOF while parsing" in outputs[6], f"a malformed input shows the engine's message: {outputs[6]}")
    compare_with_native(tools.evaluate("window.playground.exchanges"), "session")
    check(tools.evaluate("document.querySelectorAll('#chart svg path.series').length") >= 3,
          "the chart draws a series for each numeric and boolean property")
    check(tools.evaluate("document.querySelectorAll('#chart svg path.target').length") == 1,
          "the chart draws the cover's target")
    rect = tools.evaluate("(() => { const r = document.getElementById('chart').getBoundingClientRect();"
                          " return {x: r.x + scrollX, y: r.y + scrollY, width: r.width, height: r.height}; })()")
    shot = tools.send("Page.captureScreenshot", format="png", captureBeyondViewport=True,
                      clip={**rect, "scale": 1})
    (OUT / "playground_chart.png").write_bytes(base64.b64decode(shot["data"]))
    print(f"browser: the chart's screenshot is {OUT / 'playground_chart.png'}")

    # 3. A seeded mistake in the pack marks the line the engine's message names.
    tools.evaluate("window.playground.setState({pack: '{\\n  \"units\": {},\\n  \"maps\": {\\n    \"a\": [1 2]\\n  }\\n}'})")
    tools.evaluate("document.getElementById('classify').click()")
    error = tools.wait_for("window.playground.lastError", "the refusal")
    check(error.startswith("pack: ") and "line 4" in error, f"the refusal names the pack and its line: {error}")
    marked = tools.evaluate("[...document.querySelectorAll('#pack-editor .gutter .marked')].map(n => n.textContent)")
    check(marked == ["4"], f"the pack editor marks line 4 (marked: {marked})")
    check(tools.evaluate("document.getElementById('error').hidden") is False, "the error box shows the message")

    # Lint findings, refreshed a moment after an edit, marked at their lines
    # with their messages: a pack alone, and a layer over the standard pack
    # (its findings placed in the layer's text).
    layer = ('{\n  "functions": {\n    "twice": {"params": ["x"],\n'
             '      "body": {"op": "mull", "args": [{"op": "get", "path": "x"}, 2]}}\n  }\n}\n')
    lint_cases = [
        ("a layer over the standard pack", "standard", layer, 4, 'unknown expression op "mull"'),
        ("a pack alone", "none", (SOURCE / "tests/lint/type_name.json").read_text(), 13,
         'type "integer" is not a data point type'),
    ]
    for what, base, text, line, message in lint_cases:
        runs = tools.evaluate(f"(() => {{ const runs = window.playground.lintRuns;"
                              f" window.playground.setState({{base: {json.dumps(base)}, pack: {json.dumps(text)}}});"
                              f" return runs; }})()")
        tools.wait_for(f"window.playground.lintRuns > {runs}", f"the lint of {what}")
        marked = tools.evaluate("[...document.querySelectorAll('#pack-editor .gutter .lint-error')]"
                                ".map(n => [n.textContent, n.title])")
        check([m[0] for m in marked] == [str(line)] and message in marked[0][1],
              f"lint of {what}: line {line} is marked with the finding (marked: {marked})")
        listed = tools.evaluate("document.getElementById('lint-findings').textContent")
        check(f"line {line}: error: {message}" in listed, f"lint of {what}: the finding is listed: {listed[:300]}")
        check(tools.evaluate("document.getElementById('lint-findings').classList.contains('stale')") is False,
              f"lint of {what}: the list is no longer marked stale")

    # Help: the pack schema's description of the member at the caret.
    schema = json.loads((SOURCE / "schemas/rule-pack.schema.json").read_text())
    entity = schema["$defs"]["entity"]
    help_text = '{\n  "units": {},\n  "entities": {"climate": {"state": {}, "cover": {}}}\n}\n'
    help_cases = [  # the caret this far into the first occurrence of a text
        ('"units"', 3, "units", schema["properties"]["units"]["description"]),
        ('"climate"', 1, "entities › climate", entity["description"]),
        ('"state"', 2, "entities › climate › state", entity["properties"]["state"]["description"]),
        ('"cover"', 6, "entities › climate › cover", entity["properties"]["cover"]["description"]),
        ("{", 1, "the pack", schema["description"]),
    ]
    tools.evaluate(f"window.playground.setState({{pack: {json.dumps(help_text)}}})")
    for token, into, path, description in help_cases:
        offset = help_text.index(token) + into
        shown = tools.evaluate("(() => { const a = document.querySelector('#pack-editor textarea'); a.focus();"
                               f" a.setSelectionRange({offset}, {offset}); a.dispatchEvent(new KeyboardEvent('keyup'));"
                               " return document.getElementById('pack-help').textContent; })()")
        check(shown == f"{path}: {description}", f"the help at {path} is the schema's description ({shown[:120]})")

    # Rule errors: a command the driver rejects and a classify the engine
    # refuses show the engine's message and the place in the pack that the
    # authoring tools find, and mark its line.
    unknown_op = (SOURCE / "tests/lint/unknown_op.json").read_text()
    thermostat = (SOURCE / "tests/lint/thermostat_device.json").read_text()
    tools.evaluate(f"window.playground.setState({{base: 'none', pack: {json.dumps(unknown_op)},"
                   f" device: {json.dumps(thermostat)}, options: '{{}}',"
                   " inputs: '{\"now\": 0, \"type\": \"connected\"}\\n"
                   "{\"now\": 1, \"type\": \"command\", \"prop\": \"power\", \"value\": true}\\n'});"
                   "window.playground.lastError = null; window.playground.exchanges = [];"
                   "document.getElementById('replay').click()")
    tools.wait_for("window.playground.lastError || window.playground.exchanges.length", "the session with a rule error")
    step = tools.evaluate("document.querySelector('#steps > li:nth-child(2)') &&"
                          " document.querySelector('#steps > li:nth-child(2)').textContent")
    check(step is not None and '"reason":"unknown expression op gett"' in step
          and "comes from line 21 of the pack editor, /entities/climate/state/fields/on" in step,
          f"a command rejected for a rule error shows the rule's place: {step}")
    marked = tools.evaluate("[...document.querySelectorAll('#pack-editor .gutter .marked')].map(n => n.textContent)")
    check(marked == ["21"], f"the pack editor marks the rule's line 21 (marked: {marked})")
    compare_with_native(tools.evaluate("window.playground.exchanges"), "session with a rule error")
    broken = unknown_op.replace('"op": "gett"', '"op": "get"').replace('"fn": "has_code", "args": ["temp_set"]',
                                                                       '"fn": "has_cod", "args": ["temp_set"]')
    tools.evaluate(f"window.playground.setState({{pack: {json.dumps(broken)}}}); window.playground.lastError = null;"
                   "document.getElementById('classify').click()")
    error = tools.wait_for("window.playground.lastError", "the refused classify")
    place = tools.evaluate("window.playground.lastPlace") or {}
    box = tools.evaluate("document.getElementById('error').textContent")
    check(error == "device: unknown function has_cod" and place.get("line") == 10
          and place.get("pointer", "").startswith("/entities/climate/variants/0/when")
          and "line 10 of the pack editor" in box,
          f"a refused classify shows the engine's message and the rule's place: {error} | {box}")

    # The scratchpad's trace is what `orvo expr --trace` prints for the same
    # expression in the same context; an error names the operation that
    # raised it and its line.
    context = json.loads(json.loads((SITE / "context.json").read_text())["trace"] + "}")
    expression = '{"op": "str_concat", "args": [{"op": "get", "path": "values.mode"}, {"op": "mul", "args": [2, 3]}]}'
    tools.evaluate(f"window.playground.setState({{expr: {json.dumps(expression)}}});"
                   "document.getElementById('expr-result').textContent = '';"
                   "document.getElementById('evaluate').click()")
    tools.wait_for("document.getElementById('expr-result').textContent", "the traced expression")
    trace = tools.evaluate("document.getElementById('expr-trace').textContent")
    with tempfile.TemporaryDirectory(dir=OUT) as work:
        files = {}
        for name in ("pack", "plan", "status"):
            files[name] = pathlib.Path(work) / f"{name}.json"
            files[name].write_text(json.dumps(context[name]))
        native = subprocess.run([str(ORVO), "expr", "--pack", str(files["pack"]), "--plan", str(files["plan"]),
                                 "--status", str(files["status"]), "--trace", expression],
                                capture_output=True, text=True)
    native_trace = native.stdout.rsplit("\n", 2)[0] + "\n" if native.returncode == 0 else None
    check(trace.count("\n") >= 4 and trace == native_trace,
          f"the scratchpad's trace is orvo expr's:\n{trace}--- orvo expr --trace:\n{native.stdout}{native.stderr}")
    tools.evaluate("window.playground.lastError = null;"
                   "window.playground.setState({expr: '{\"op\": \"add\", \"args\": [1, {\"op\": \"gett\"}]}'});"
                   "document.getElementById('evaluate').click()")
    error = tools.wait_for("window.playground.lastError", "the refused expression")
    box = tools.evaluate("document.getElementById('error').textContent")
    trace = tools.evaluate("document.getElementById('expr-trace').textContent")
    check(error == "expression: unknown expression op gett"
          and "raised by the gett operation at /args/1 (line 1 column 27)" in box
          and "  gett  error: unknown expression op gett" in trace,
          f"a refused expression names the operation, its line, and shows the trace: {box} | {trace}")
    tools.evaluate("window.playground.setState({base: 'standard'})")

    # A second session with another pack in the same page (each pack gets a
    # rules id of its own: a registered id keeps its first pack).
    tools.evaluate("window.playground.setState({pack: '{\"units\": {}, \"maps\": {}}'});"
                   "window.playground.lastError = null; window.playground.exchanges = [];"
                   "document.getElementById('replay').click()")
    tools.wait_for("window.playground.lastError || window.playground.exchanges.length", "the second session")
    check(tools.evaluate("window.playground.lastError") is None, "a second session with another pack runs")
    compare_with_native(tools.evaluate("window.playground.exchanges"), "second session")
    # Every pack a session installs stays in the worker's engine: after many,
    # the page starts a fresh worker, and sessions go on.
    starts = tools.evaluate("window.playground.workerStarts")
    for n in range(17):
        tools.evaluate(f"window.playground.setState({{pack: '{{\"constants\": {{\"n\": {n}}}}}'}});"
                       "window.playground.lastError = null; window.playground.exchanges = [];"
                       "document.getElementById('replay').click()")
        tools.wait_for("window.playground.lastError || window.playground.exchanges.length", f"session {n}")
        if tools.evaluate("window.playground.lastError") is not None:
            break
    check(tools.evaluate("window.playground.lastError") is None, "17 sessions with 17 packs run")
    check(tools.evaluate("window.playground.workerStarts") == starts + 1,
          "the page started a fresh worker once 16 packs were installed")
    page = tools.send("Page.captureScreenshot", format="png", captureBeyondViewport=True)
    (OUT / "playground_page.png").write_bytes(base64.b64decode(page["data"]))

    # Bad input: a deeply nested device and a rule that never ends get the
    # engine's limit, and the page stays responsive.
    tools.evaluate("window.playground.lastError = null;"
                   "window.playground.setState({device: '['.repeat(200000) + ']'.repeat(200000)});"
                   "document.getElementById('classify').click()")
    error = tools.wait_for("window.playground.lastError", "the deep device's refusal")
    check(error.startswith("device: ") and "line 1 column" in error, f"a deeply nested device is refused: {error}")
    tools.evaluate("window.playground.lastError = null; window.playground.exchanges = [];"
                   "window.playground.setState({expr: '{\"op\": \"call\", \"fn\": \"forever\"}'});"
                   "document.getElementById('evaluate').click()")
    error = tools.wait_for("window.playground.lastError", "the endless rule's refusal")
    check(error.startswith("expression: "), f"a rule that calls itself forever ends with the engine's limit: {error}")
    compare_with_native(tools.evaluate("window.playground.exchanges"), "endless rule")

    # 4. A hostile share link stays text.
    hostile = '<img src=x onerror="window.__ran=1"><script>window.__ran=2</script>'
    h = json.dumps(hostile)
    shared = {
        "base": hostile,
        "pack": '{"units": {' + h + ': ' + h + '}, "maps": {' + h + ': {' + h + ': ' + h + '}}, "functions": {' + h
                + ': {"params": [' + h + '], "body": {"op": ' + h + '}}}}',
        "device": '{"id": ' + h + ', "category": ' + h + ', "product_name": ' + h + ', "status": {' + h + ': ' + h
                  + '}}',
        "options": '{"dpmap": {"1": ' + h + '}}',
        "inputs": '{"type": ' + h + ', "prop": ' + h + ', "value": ' + h + '}\n' + hostile + "\n",
        "expr": '{"op": "str_concat", "args": [' + h + ', ' + h + ']}',
    }
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = deflate.compress(json.dumps(shared).encode()) + deflate.flush()
    fragment = "s=" + base64.urlsafe_b64encode(packed).decode().rstrip("=")
    tools.send("Page.navigate", url="about:blank")
    tools.send("Page.navigate", url=base_url + "#" + fragment)
    tools.wait_for("window.playground !== undefined && window.playground.ready === true", "the shared page")
    tools.wait_for("window.playground.lintRuns > 0", "the shared pack's lint")
    check(tools.evaluate("document.getElementById('lint-findings').textContent").count("<img src=x") >= 1,
          "the lint findings show the shared pack's markup as text")
    check(tools.evaluate("document.querySelector('#device-editor textarea').value") == shared["device"],
          "the shared device is in its editor as text")
    for button, what in (("classify", "classify"), ("replay", "the session"), ("evaluate", "the expression")):
        tools.evaluate("window.playground.lastError = null; window.playground.exchanges = []")
        tools.evaluate(f"document.getElementById('{button}').click()")
        tools.wait_for("window.playground.lastError || window.playground.exchanges.length", what)
        exchanges = tools.evaluate("window.playground.exchanges")
        if exchanges:
            compare_with_native(exchanges, f"shared link, {what}")
    time.sleep(0.5)
    counts = tools.evaluate("({ran: window.__ran === undefined ? null : window.__ran,"
                            " img: document.querySelectorAll('img').length,"
                            " script: document.querySelectorAll('script').length,"
                            " handlers: document.querySelectorAll('[onerror]').length,"
                            " text: document.body.textContent.includes('<script>window.__ran=2</script>')})")
    check(counts["ran"] is None, "no script of the share link ran")
    check(counts["img"] == 0 and counts["handlers"] == 0, "no element was made from the share link's markup")
    check(counts["script"] == 3, f"the page still has only its own 3 scripts ({counts['script']})")
    check(counts["text"], "the markup is shown as text")
    check(tools.evaluate("document.getElementById('expr-result').textContent").count("<script>") == 2,
          "the expression's result shows the markup as text")
    check(tools.evaluate("document.getElementById('expr-trace').textContent").count("<script>") >= 2,
          "the expression's trace shows the markup as text")

    # 5. Stop: a job is stopped and a fresh engine answers the next one.
    tools.evaluate("window.playground.setState({expr: '{\"op\": \"add\", \"args\": [1, 2]}'});"
                   "document.getElementById('evaluate').click(); document.getElementById('stop').click()")
    tools.wait_for("window.playground.lastError", "the stop")
    check("stopped" in tools.evaluate("window.playground.lastError"), "Stop ends the job with a message")
    tools.evaluate("window.playground.lastError = null; document.getElementById('expr-result').textContent = '';"
                   "document.getElementById('evaluate').click()")
    result = tools.wait_for("document.getElementById('expr-result').textContent", "the fresh engine")
    check(result == "=> 3", f"the fresh engine answers ({result})")


try:
    main()
except Exception as error:  # noqa: BLE001 - every failure is reported
    failures.append(str(error))
    print(f"FAIL  {error}")
finally:
    stop_browser()
    server.shutdown()
print(f"browser: {len(failures) == 0 and 'all checks passed' or str(len(failures)) + ' checks failed'}")
sys.exit(1 if failures else 0)

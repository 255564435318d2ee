// The playground page: editors, the device and session panels, the chart and
// the share link. The engine runs in a worker (worker.js). Nothing a user,
// a share link or the engine wrote is ever parsed as markup or run as code:
// every element is made with createElement and filled with textContent.
"use strict";

const $ = (id) => document.getElementById(id);

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// --- editors: a textarea over a highlighted copy of its text, with line numbers
// Above this size a text is shown plain: highlighting runs on the page's thread.
const highlightLimit = 200000;
const tokenPattern = /("(?:[^"\\\n]|\\.)*"?)(\s*:)?|(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)|\b(true|false|null)\b|([{}\[\],:])/g;

function highlightInto(target, text) {
  target.replaceChildren();
  if (text.length > highlightLimit) {
    target.textContent = text;
    return;
  }
  let last = 0;
  const add = (from, to, cls) => {
    if (to <= from) return;
    target.appendChild(cls ? el("span", cls, text.slice(from, to)) : document.createTextNode(text.slice(from, to)));
  };
  for (const m of text.matchAll(tokenPattern)) {
    add(last, m.index, null);
    let cls = "tok-punct";
    if (m[1] !== undefined) cls = m[2] !== undefined ? "tok-key" : "tok-string";
    else if (m[3] !== undefined) cls = "tok-number";
    else if (m[4] !== undefined) cls = "tok-literal";
    if (m[1] !== undefined && m[2] !== undefined) {
      add(m.index, m.index + m[1].length, cls);
      add(m.index + m[1].length, m.index + m[0].length, "tok-punct");
    } else {
      add(m.index, m.index + m[0].length, cls);
    }
    last = m.index + m[0].length;
  }
  add(last, text.length, null);
  target.appendChild(document.createTextNode("\n"));
}

class Editor {
  constructor(container, name) {
    this.name = name;
    this.marks = new Map();
    // Lint findings by line: [{severity, message}], kept until the next
    // lint answer replaces them.
    this.lintMarks = new Map();
    this.onChange = null;
    this.gutter = el("div", "gutter");
    const body = el("div", "editor-body");
    this.view = el("pre", "highlight");
    this.view.setAttribute("aria-hidden", "true");
    this.area = el("textarea");
    this.area.spellcheck = false;
    this.area.setAttribute("aria-label", name);
    this.area.wrap = "off";
    body.append(this.view, this.area);
    container.append(this.gutter, body);
    let pending = false;
    this.area.addEventListener("input", () => {
      this.marks.clear();
      if (this.onChange) this.onChange();
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => {
        pending = false;
        this.render();
      });
    });
    this.area.addEventListener("scroll", () => this.syncScroll());
  }
  get value() {
    return this.area.value;
  }
  set value(text) {
    this.area.value = text;
    this.marks.clear();
    this.render();
    if (this.onChange) this.onChange();
  }
  // Marks line N (from 1) with a message, shown on the line's number.
  mark(line, message) {
    this.marks.set(line, message);
    this.render();
  }
  // Puts the lint findings on their lines (a finding without a line is
  // listed only).
  setLint(findings) {
    this.lintMarks.clear();
    for (const f of findings) {
      if (!(f.line > 0)) continue;
      if (!this.lintMarks.has(f.line)) this.lintMarks.set(f.line, []);
      this.lintMarks.get(f.line).push(f);
    }
    this.render();
  }
  render() {
    highlightInto(this.view, this.area.value);
    const lines = this.area.value.split("\n").length;
    this.gutter.replaceChildren();
    for (let n = 1; n <= lines; n++) {
      let cls = "line";
      const titles = [];
      const found = this.lintMarks.get(n);
      if (found) {
        cls += found.some((f) => f.severity === "error") ? " lint-error" : " lint-warning";
        for (const f of found) titles.push(f.severity + ": " + f.message);
      }
      if (this.marks.has(n)) {
        cls += " marked";
        titles.unshift(this.marks.get(n));
      }
      const number = el("div", cls, String(n));
      if (titles.length > 0) number.title = titles.join("\n");
      this.gutter.appendChild(number);
    }
    this.syncScroll();
  }
  syncScroll() {
    this.view.scrollTop = this.area.scrollTop;
    this.view.scrollLeft = this.area.scrollLeft;
    this.gutter.scrollTop = this.area.scrollTop;
  }
}

const editors = {
  pack: new Editor($("pack-editor"), "pack"),
  device: new Editor($("device-editor"), "device"),
  options: new Editor($("options-editor"), "options"),
  inputs: new Editor($("inputs-editor"), "inputs"),
  expression: new Editor($("expr-editor"), "expression"),
};

function state() {
  return {
    base: $("base").value,
    pack: editors.pack.value,
    device: editors.device.value,
    options: editors.options.value,
    inputs: editors.inputs.value,
    expr: editors.expression.value,
  };
}

function setState(s) {
  if (s.base === "standard" || s.base === "none") $("base").value = s.base;
  if (typeof s.pack === "string") editors.pack.value = s.pack;
  if (typeof s.device === "string") editors.device.value = s.device;
  if (typeof s.options === "string") editors.options.value = s.options;
  if (typeof s.inputs === "string") editors.inputs.value = s.inputs;
  if (typeof s.expr === "string") editors.expression.value = s.expr;
}

// --- errors -----------------------------------------------------------------------
// The words for a rule error's place in the pack (see the worker's
// locateRuleError), or for the operation of an expression that raised it.
function placeText(place) {
  if (place.raised_by !== undefined) return "raised by " + place.raised_by;
  const where = place.pointer === "" ? "the pack" : place.pointer;
  const line = place.line > 0 ? "line " + place.line + " of the pack editor, " : "";
  return (place.exact ? "comes from " : "likely comes from ") + line + where + " (" + place.description + ")";
}

// Marks the pack editor's line of a rule error's place.
function markPlace(place, message) {
  if (place && place.line > 0) editors.pack.mark(place.line, message);
}

function showError(where, message, place) {
  const box = $("error");
  box.replaceChildren(el("strong", null, where + ": "), el("span", null, message));
  if (place) box.appendChild(el("div", "error-place", placeText(place)));
  box.hidden = false;
  // A message that names a place in a text marks that line of its editor.
  const at = /line (\d+) column (\d+)/.exec(message);
  const editor = { pack: editors.pack, device: editors.device, options: editors.options, expression: editors.expression }[where];
  if (at && editor) editor.mark(Number(at[1]), message);
  if (place && place.raised_by !== undefined) {
    const raised = /\(line (\d+) column \d+\)$/.exec(place.raised_by);
    if (raised) editors.expression.mark(Number(raised[1]), message);
  }
  markPlace(place, message);
}

function clearError() {
  $("error").hidden = true;
  $("error").replaceChildren();
}

// What the tests read: the requests and responses of the last job, the
// last refusal, and how many workers have been started.
const playground = { exchanges: [], state, setState, lastError: null, lastPlace: null, workerStarts: 0,
                     lintRuns: 0, findings: [] };
window.playground = playground;

// --- the worker -------------------------------------------------------------------
let worker = null;
let nextId = 1;
const pending = new Map();

function startWorker() {
  worker = new Worker("worker.js");
  playground.workerStarts += 1;
  $("engine-status").textContent = "engine ready";
  worker.onmessage = (event) => {
    const reply = event.data;
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    setBusy(pending.size > 0);
    if (reply.ok) waiting.resolve(reply.result);
    else
      waiting.reject(Object.assign(new Error(reply.error), { where: reply.where, exchanges: reply.exchanges,
                                                             place: reply.place, trace: reply.trace }));
  };
  worker.onerror = (event) => {
    event.preventDefault();
    const message = "the engine stopped: " + (event.message || "unknown error");
    for (const waiting of pending.values()) waiting.reject(Object.assign(new Error(message), { where: "engine" }));
    pending.clear();
    setBusy(false);
    worker.terminate();
    startWorker();
  };
}

function setBusy(busy) {
  $("engine-status").textContent = busy ? "working…" : "engine ready";
  $("stop").disabled = !busy;
}

function post(job, jobState) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    setBusy(true);
    worker.postMessage({ id, job, state: jobState });
  });
}

function run(job) {
  clearError();
  return post(job, { ...state(), trace: $("trace").checked });
}

// Stop: the worker is ended wherever it is and a fresh one takes its place.
$("stop").addEventListener("click", () => {
  worker.terminate();
  for (const waiting of pending.values())
    waiting.reject(Object.assign(new Error("stopped: the engine was restarted"), { where: "engine" }));
  pending.clear();
  startWorker();
  setBusy(false);
});



async function guarded(job, show, refused) {
  try {
    const result = await run(job);
    playground.exchanges = result.exchanges;
    show(result);
    playground.lastError = null;
    playground.lastPlace = null;
  } catch (error) {
    playground.exchanges = error.exchanges || [];
    playground.lastError = (error.where || "page") + ": " + error.message;
    playground.lastPlace = error.place || null;
    showError(error.where || "page", error.message, error.place);
    if (refused) refused(error);
  }
}

// --- lint: the pack editor's findings, refreshed a moment after each edit --------
// The worker lints; the page asks again once the text has rested, and keeps
// only the answer for the text as it is now.
const lintDelay = 400;
let lintTimer = null;
let lintVersion = 0;
let lintRunning = false;

function lintSoon() {
  lintVersion += 1;
  // The findings shown are those of an earlier text until the answer comes.
  $("lint-findings").classList.add("stale");
  clearTimeout(lintTimer);
  lintTimer = setTimeout(lintNow, lintDelay);
}

async function lintNow() {
  if (lintRunning) return; // the answer in flight is stale: lintNow runs again when it comes
  lintRunning = true;
  const version = lintVersion;
  let findings = null;
  try {
    findings = (await post("lint", { base: $("base").value, pack: editors.pack.value })).findings;
  } catch (error) {
    findings = null; // stopped, or the engine restarted: the next edit asks again
  }
  lintRunning = false;
  if (version !== lintVersion) {
    lintNow();
    return;
  }
  if (findings === null) return;
  playground.findings = findings;
  playground.lintRuns += 1;
  editors.pack.setLint(findings);
  const list = $("lint-findings");
  list.replaceChildren();
  list.classList.remove("stale");
  for (const f of findings) {
    const where = f.line > 0 ? "line " + f.line + ": " : "";
    const item = el("li", "finding " + (f.severity === "error" ? "lint-error" : "lint-warning"),
                    where + f.severity + ": " + f.message);
    if (f.pointer !== "") item.appendChild(el("span", "pointer", " (at " + f.pointer + ")"));
    list.appendChild(item);
  }
}

editors.pack.onChange = lintSoon;
$("base").addEventListener("change", lintSoon);

// --- help: the pack schema's description of the member at the caret --------------
let packSchema = null;

// The path (member names, element indexes) of the place at `offset` in a
// JSON text, found by one scan up to it that keeps the containers it is in.
// The text need not be valid JSON: the path is a best guess then.
function pathAt(text, offset) {
  const stack = [];
  let i = 0;
  while (i < offset && i < text.length) {
    const c = text[i];
    const top = stack[stack.length - 1];
    if (c === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== '"' && text[j] !== "\n") j += text[j] === "\\" ? 2 : 1;
      if (top && !top.array && top.expectKey) {
        let name;
        try {
          name = JSON.parse(text.slice(i, j + 1));
        } catch (error) {
          name = text.slice(i + 1, j);
        }
        top.key = String(name);
        if (offset <= j) break; // the caret is on this member's name
      }
      i = j + 1;
      continue;
    }
    if (c === "{") stack.push({ array: false, key: null, expectKey: true });
    else if (c === "[") stack.push({ array: true, index: 0 });
    else if (c === "}" || c === "]") stack.pop();
    else if (top && c === ":" && !top.array) top.expectKey = false;
    else if (top && c === ",") {
      if (top.array) top.index += 1;
      else (top.expectKey = true), (top.key = null);
    }
    i++;
  }
  const path = [];
  for (const container of stack) {
    if (container.array) path.push(container.index);
    else if (container.key !== null) path.push(container.key);
    else break;
  }
  return path;
}

// The schema's description of the value at `path`: through "properties",
// "additionalProperties", "items" and the schema's own "$ref"s.
function describeAt(schema, path) {
  const resolve = (node) => {
    for (let n = 0; n < 16 && node && typeof node.$ref === "string" && node.$ref.startsWith("#/$defs/"); n++) {
      const name = node.$ref.slice("#/$defs/".length);
      node = Object.prototype.hasOwnProperty.call(schema.$defs, name) ? schema.$defs[name] : null;
    }
    return node && typeof node === "object" ? node : null;
  };
  let node = schema;
  let description = schema.description;
  for (const step of path) {
    const here = resolve(node);
    if (!here) return null;
    let next = null;
    if (typeof step === "number") next = here.items;
    else if (here.properties && Object.prototype.hasOwnProperty.call(here.properties, step)) next = here.properties[step];
    else if (here.additionalProperties && typeof here.additionalProperties === "object") next = here.additionalProperties;
    if (!next || typeof next !== "object") return null;
    description = next.description !== undefined ? next.description : (resolve(next) || {}).description;
    node = next;
  }
  return typeof description === "string" ? description : null;
}

function showPackHelp() {
  const help = $("pack-help");
  const area = editors.pack.area;
  if (!packSchema || area.value.length > highlightLimit) {
    help.textContent = "";
    return;
  }
  const path = pathAt(area.value, area.selectionStart);
  const description = describeAt(packSchema, path);
  help.textContent = description === null ? "" : (path.length ? path.join(" › ") : "the pack") + ": " + description;
}

for (const event of ["click", "keyup", "focus"]) editors.pack.area.addEventListener(event, showPackHelp);

// --- the device panel -------------------------------------------------------------
function spec(role) {
  const s = role.spec || {};
  const parts = [];
  if (s.unit !== undefined) parts.push("unit " + s.unit);
  if (s.min !== undefined || s.max !== undefined) parts.push("range " + s.min + " … " + s.max);
  if (s.step !== undefined) parts.push("step " + s.step);
  if (s.scale !== undefined && s.scale !== 0) parts.push("scale " + s.scale);
  if (Array.isArray(s.range)) parts.push("values " + s.range.join(", "));
  return parts.join(" · ");
}

function showPlans(response) {
  const cards = $("cards");
  cards.replaceChildren();
  const plans = JSON.parse(response).value;
  for (const plan of plans) {
    const card = el("article", "card");
    const name = plan.identity && plan.identity.name ? " — " + plan.identity.name : "";
    card.appendChild(el("h3", null, plan.platform + " · " + plan.key + name));
    const roles = el("dl");
    for (const [roleName, role] of Object.entries(plan.roles || {})) {
      roles.appendChild(el("dt", null, roleName));
      roles.appendChild(el("dd", null, role.code + " (" + role.kind + ")" + (spec(role) ? " · " + spec(role) : "")));
    }
    card.appendChild(roles);
    const config = plan.config || {};
    const facts = Object.entries(config).filter(([, v]) => v !== null && typeof v !== "object");
    if (facts.length > 0) {
      card.appendChild(el("p", "config", facts.map(([k, v]) => k + ": " + v).join(" · ")));
    }
    cards.appendChild(card);
  }
  if (plans.length === 0) cards.appendChild(el("p", "hint", "The pack makes no entity of this device."));
}

$("classify").addEventListener("click", () => guarded("classify", (result) => showPlans(result.response)));

// --- the session panel ------------------------------------------------------------
function showSession(result) {
  const list = $("steps");
  list.replaceChildren();
  for (const step of result.steps) {
    const item = el("li");
    const head = el("div", "step-input", (step.time !== undefined ? "t=" + step.time + "  " : "line " + step.line + "  ") + (step.input || ""));
    item.appendChild(head);
    if (step.error !== undefined) {
      item.appendChild(el("div", "step-error", "refused: " + step.error));
      if (step.place) {
        item.appendChild(el("div", "step-place", placeText(step.place)));
        markPlace(step.place, step.error);
      }
    } else {
      for (const record of jsonElements(step.outputs)) item.appendChild(el("div", "step-output", record));
      for (const place of step.places || []) {
        item.appendChild(el("div", "step-place", "\u201c" + place.reason + "\u201d " + placeText(place)));
        markPlace(place, place.reason);
      }
    }
    list.appendChild(item);
  }
  drawChart(result);
}

// The engine keeps each pack a session installed until its worker ends: past
// this many, the next session starts in a fresh worker.
const installedPackLimit = 16;

$("replay").addEventListener("click", () =>
  guarded("session", (result) => {
    showSession(result);
    if (result.installedPacks >= installedPackLimit && pending.size === 0) {
      worker.terminate();
      startWorker();
    }
  }),
);

// --- the chart: every numeric and boolean property over session time -------------
const svgNs = "http://www.w3.org/2000/svg";
function svg(tag, attributes, text) {
  const node = document.createElementNS(svgNs, tag);
  for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, String(v));
  if (text !== undefined) node.textContent = text;
  return node;
}

function drawChart(result) {
  const chart = $("chart");
  chart.replaceChildren();
  const descriptor = JSON.parse(result.create).value.driver.assembly.descriptor;
  const isCover = descriptor.kind === "cover";
  const series = new Map();
  const point = (name, time, value) => {
    if (!series.has(name)) series.set(name, []);
    series.get(name).push([time, value]);
  };
  let first = Infinity;
  let last = -Infinity;
  for (const step of result.steps) {
    if (step.time === undefined) continue;
    first = Math.min(first, step.time);
    last = Math.max(last, step.time);
    if (isCover && step.input) {
      const input = JSON.parse(step.input);
      if (input && input.type === "command" && input.prop === "position" && typeof input.value === "number")
        point("position target", step.time, input.value);
    }
    if (step.outputs === undefined) continue;
    for (const record of JSON.parse(step.outputs)) {
      if (record.type !== "value") continue;
      if (typeof record.value === "number") point(record.prop, step.time, record.value);
      else if (typeof record.value === "boolean") point(record.prop, step.time, record.value ? 1 : 0);
    }
  }
  const names = [...series.keys()].filter((n) => n !== "position target");
  const booleans = new Set();
  for (const step of result.steps)
    if (step.outputs !== undefined)
      for (const record of JSON.parse(step.outputs))
        if (record.type === "value" && typeof record.value === "boolean") booleans.add(record.prop);
  if (names.length === 0) {
    chart.appendChild(el("p", "hint", "No numeric or boolean property changed in this session."));
    return;
  }
  if (last <= first) last = first + 1;
  const width = 760, row = 56, left = 150, right = 16, top = 8;
  const height = top + names.length * row + 24;
  const root = svg("svg", { viewBox: "0 0 " + width + " " + height, width, height, role: "img", class: "chart" });
  root.appendChild(svg("title", {}, "Properties over session time"));
  const x = (t) => left + ((t - first) / (last - first)) * (width - left - right);
  names.forEach((name, index) => {
    const points = series.get(name);
    const target = name === "position" && isCover ? series.get("position target") || [] : [];
    const values = points.concat(target).map((p) => p[1]);
    let low = Math.min(...values), high = Math.max(...values);
    if (name === "position" && isCover) (low = Math.min(low, 0)), (high = Math.max(high, 100));
    if (booleans.has(name)) (low = 0), (high = 1);
    if (high === low) (low -= 1), (high += 1);
    const y0 = top + index * row;
    const y = (v) => y0 + row - 10 - ((v - low) / (high - low)) * (row - 20);
    root.appendChild(svg("line", { x1: left, x2: width - right, y1: y0 + row - 4, y2: y0 + row - 4, class: "axis" }));
    root.appendChild(svg("text", { x: 4, y: y0 + row / 2, class: "label" }, name));
    root.appendChild(svg("text", { x: 4, y: y0 + row / 2 + 14, class: "range" }, booleans.has(name) ? "false … true" : low + " … " + high));
    const path = (pts) => {
      let d = "";
      pts.forEach(([t, v], i) => {
        d += (i === 0 ? "M" : "H" + x(t).toFixed(1) + "V") + (i === 0 ? x(t).toFixed(1) + "," + y(v).toFixed(1) : y(v).toFixed(1));
      });
      return d + "H" + x(last).toFixed(1);
    };
    root.appendChild(svg("path", { d: path(points), class: "series" }));
    for (const [t, v] of points) root.appendChild(svg("circle", { cx: x(t), cy: y(v), r: 2.5, class: "dot" }));
    if (target.length > 0) root.appendChild(svg("path", { d: path(target), class: "target" }));
  });
  const axisY = top + names.length * row + 16;
  root.appendChild(svg("text", { x: left, y: axisY, class: "range" }, "t=" + first + " s"));
  root.appendChild(svg("text", { x: width - right, y: axisY, class: "range", "text-anchor": "end" }, "t=" + last + " s"));
  chart.appendChild(root);
  if (isCover) chart.appendChild(el("p", "hint", "The cover's position is drawn solid, the target it was sent dashed."));
}

// --- the expression scratchpad ----------------------------------------------------
$("evaluate").addEventListener("click", () =>
  guarded(
    "expr",
    (result) => {
      $("expr-result").textContent = "=> " + result.value;
      $("expr-trace").textContent = result.trace || "";
    },
    (error) => {
      $("expr-result").textContent = "";
      $("expr-trace").textContent = error.trace || "";
    },
  ),
);

// --- share link -------------------------------------------------------------------
$("share").addEventListener("click", async () => {
  const fragment = await encodeShare(state());
  history.replaceState(null, "", "#" + fragment);
  $("share-link").value = location.href;
  $("share-link").select();
});

// --- start ------------------------------------------------------------------------
let fixtures = {};

function sessionFor(deviceText) {
  const device = JSON.parse(deviceText);
  const dpmap = device.dpmap || {};
  const report = {};
  for (const [id, code] of Object.entries(dpmap))
    if (device.status && code in device.status) report[id] = device.status[code];
  return JSON.stringify({ now: 0, type: "message", channel: "active", json: report });
}

function pickFixture(name) {
  const text = fixtures[name];
  if (text === undefined) return;
  editors.device.value = text;
  const device = JSON.parse(text);
  editors.options.value = device.dpmap ? JSON.stringify({ dpmap: device.dpmap }) : "{}";
  editors.inputs.value = sessionFor(text) + "\n";
}

$("fixture").addEventListener("change", () => pickFixture($("fixture").value));

async function start() {
  startWorker();
  setBusy(false);
  fixtures = await fetch("fixtures.json").then((r) => r.json());
  // The help is a convenience: a page without the schema works without it.
  packSchema = await fetch("rule-pack.schema.json").then((r) => (r.ok ? r.json() : null)).catch(() => null);
  for (const name of Object.keys(fixtures)) $("fixture").appendChild(el("option", null, name));
  const example = {
    base: "standard",
    pack: '{\n  "units": {}\n}\n',
    expr: '{"op": "mul", "args": [{"op": "get", "path": "values.brightness"}, 2]}',
  };
  setState(example);
  $("fixture").value = "blind_cl" in fixtures ? "blind_cl" : Object.keys(fixtures)[0];
  pickFixture($("fixture").value);
  if (location.hash.length > 1) {
    try {
      const shared = await decodeShare(location.hash.slice(1));
      if (shared) {
        $("fixture").value = "";
        setState(shared);
      }
    } catch (error) {
      showError("share link", error.message);
    }
  }
  playground.ready = true;
}

playground.started = start();

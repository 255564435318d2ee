// The playground's worker: the engine runs here, off the page's thread, so a
// long request never freezes the page; the page stops it by terminating the
// worker and starting another.
//
// Messages in: {id, job, state} with job "classify", "session", "expr" or
// "lint"; out: {id, ok: true, result} or {id, ok: false, error, where,
// exchanges, place, trace}. Every request's exact text and its response are
// returned ("exchanges"), refused or not, for the page to show and the tests
// to compare. A refusal for a rule error comes with its place in the pack
// ("place", from the authoring tools: pointer, line, description); one of
// the expression scratchpad with its trace.
"use strict";
importScripts("orvo_engine.js", "engine_api.js", "json_text.js");

let ask = null;
let tool = null;
let standardPack = null;
let exprTemplate = null;
let tracePrefix = null;

const ready = (async () => {
  const [module, pack, context] = await Promise.all([
    createOrvoEngine(),
    fetch("standard.json").then((r) => r.text()),
    fetch("context.json").then((r) => r.json()),
  ]);
  ask = orvoEngineApi(module);
  tool = orvoToolsApi(module);
  standardPack = pack;
  exprTemplate = context.template;
  tracePrefix = context.trace;
})();

class Refusal extends Error {
  constructor(where, message, extra) {
    super(message);
    this.where = where;
    Object.assign(this, extra);
  }
}

// The place in the pack of a rule error, as the authoring tools find it
// (null when they find none): `rules` is the pack the engine used, `text`
// the pack editor's text (the layer, over the standard pack), `driver` the
// driver the error came with or null.
function locateRuleError(message, rules, text, driver) {
  if (rules === null) return null;
  const answer = JSON.parse(tool('{"tool":"locate","message":' + JSON.stringify(message) + ',"pack":' + rules +
                                 ',"text":' + JSON.stringify(text) + ',"driver":' + (driver || "null") + "}"));
  return answer.ok ? answer.place : null;
}

// A refusal of the engine; with its place in the pack when it is a rule
// error.
function refused(where, message, rules, text, driver) {
  return new Refusal(where, message, { place: locateRuleError(message, rules, text, driver) });
}

// A user's text goes into a request as it stands (numbers keep their
// written form: 5.0 stays a float), once it is known to be one JSON value.
// When it is not, the engine's own reader says why.
function checked(where, text) {
  try {
    JSON.parse(text);
    return text;
  } catch (error) {
    const answer = JSON.parse(ask(text));
    throw new Refusal(where, answer.ok ? String(error.message) : answer.error);
  }
}

function exchange(exchanges, text) {
  const response = ask(text);
  exchanges.push({ request: text, response });
  return response;
}

// The pack the other jobs use: the standard pack with the editor's layer on
// top, or the editor's pack alone.
function effectivePack(state, exchanges) {
  const layer = checked("pack", state.pack);
  if (state.base !== "standard") return layer;
  const request = '{"op":"merge_rules","base":' + standardPack + ',"layers":[' + layer + "]}";
  const answer = JSON.parse(exchange(exchanges, request));
  if (!answer.ok) throw new Refusal("pack", answer.error);
  // The merged pack's text, cut from the response so that numbers keep
  // their written form.
  return valueMember(exchanges[exchanges.length - 1].response, "rules");
}

// The rules ids registered in this worker's engine. The registry keeps every
// pack for the life of the worker, so the page starts a fresh worker when
// many have piled up.
const installed = new Set();

// FNV-1a over the UTF-16 code units, 32 bits twice (two offsets): a name for
// a pack text, not a security measure.
function textHash(text) {
  let a = 0x811c9dc5;
  let b = 0x01000193 ^ 0x5bd1e995;
  for (let i = 0; i < text.length; i++) {
    a = Math.imul(a ^ text.charCodeAt(i), 0x01000193);
    b = Math.imul(b ^ text.charCodeAt(i), 0x01000193 + 2);
  }
  return (a >>> 0).toString(16).padStart(8, "0") + (b >>> 0).toString(16).padStart(8, "0");
}

function classify(state) {
  const exchanges = jobExchanges;
  const rules = effectivePack(state, exchanges);
  const device = checked("device", state.device);
  const answer = JSON.parse(exchange(exchanges, '{"op":"classify","rules":' + rules + ',"device":' + device + "}"));
  if (!answer.ok) throw refused("device", answer.error, rules, state.pack, null);
  return { exchanges, response: exchanges[exchanges.length - 1].response };
}

// Installs the pack, creates the driver and hands it each input as a host
// does: the driver of each answer goes with the next input; a refused input
// leaves the kept driver as it was. A line's "now" is the host's clock
// (seconds); without it the clock moves on by one.
function session(state) {
  const exchanges = jobExchanges;
  const rules = effectivePack(state, exchanges);
  const device = checked("device", state.device);
  const options = checked("options", state.options.trim() === "" ? "{}" : state.options);
  // A registered id keeps its pack: each pack text gets an id of its own.
  const rulesId = JSON.stringify("playground-" + textHash(rules));
  installed.add(rulesId);
  let answer = JSON.parse(exchange(exchanges, '{"op":"install_rules","rules_id":' + rulesId + ',"rules":' + rules + "}"));
  if (!answer.ok) throw refused("pack", answer.error, rules, state.pack, null);
  const createText = '{"op":"create","rules_id":' + rulesId + ',"device":' + device + ',"options":' + options + "}";
  answer = JSON.parse(exchange(exchanges, createText));
  if (!answer.ok) throw refused("device", answer.error, rules, state.pack, null);
  let driver = valueMember(exchanges[exchanges.length - 1].response, "driver");
  const create = exchanges[exchanges.length - 1].response;
  const steps = [];
  // A refused input's place in the pack, found once per message.
  const places = new Map();
  let clock = 0;
  const lines = state.inputs.split("\n");
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n].trim();
    if (line === "" || line.startsWith("#")) continue;
    let input;
    try {
      input = JSON.parse(line);
    } catch (error) {
      const parsed = JSON.parse(ask(line));
      steps.push({ line: n + 1, error: parsed.ok ? String(error.message) : parsed.error });
      continue;
    }
    let now;
    let inputText = line;
    if (input !== null && typeof input === "object" && !Array.isArray(input) && "now" in input) {
      // "now" is the host's, not the input's: taken out, the other members
      // keep their order and their text.
      if (typeof input.now === "number") clock = input.now;
      const all = jsonMembers(line);
      const given = all.filter((m) => m.name === "now").pop();
      now = line.slice(given.start, given.end);
      inputText = "{" + all.filter((m) => m.name !== "now")
        .map((m) => JSON.stringify(m.name) + ":" + line.slice(m.start, m.end)).join(",") + "}";
    } else {
      clock += 1;
      now = String(clock);
    }
    const request = '{"op":"handle","rules_id":' + rulesId + ',"driver":' + driver + ',"now":' + now +
                    ',"input":' + inputText + "}";
    const response = exchange(exchanges, request);
    const result = JSON.parse(response);
    if (!result.ok) {
      if (!places.has(result.error)) places.set(result.error, locateRuleError(result.error, rules, state.pack, driver));
      steps.push({ line: n + 1, time: clock, input: inputText, error: result.error, place: places.get(result.error) });
      continue;
    }
    driver = valueMember(response, "driver");
    const outputs = valueMember(response, "outputs");
    // A command the driver rejects because a rule failed: the rule's place.
    const rejected = [];
    for (const record of JSON.parse(outputs)) {
      if (record === null || record.type !== "reject" || typeof record.reason !== "string") continue;
      if (rejected.some((p) => p.reason === record.reason)) continue;
      if (!places.has(record.reason)) places.set(record.reason, locateRuleError(record.reason, rules, state.pack, driver));
      const place = places.get(record.reason);
      if (place) rejected.push({ ...place, reason: record.reason });
    }
    steps.push({ line: n + 1, time: clock, input: inputText, outputs, places: rejected });
  }
  return { exchanges, create, steps, installedPacks: installed.size };
}

// The expression is evaluated by the engine (a "read" request); with
// state.trace, the authoring tools evaluate it again in the same context
// under a trace, as `orvo expr --trace` does. A refusal names the operation
// that raised it and its line.
function expr(state) {
  const exchanges = jobExchanges;
  const expression = checked("expression", state.expr);
  const request = exprTemplate.split('"$expr"').join(expression);
  const answer = JSON.parse(exchange(exchanges, request));
  let traced = null;
  if (state.trace || !answer.ok) {
    traced = JSON.parse(tool(tracePrefix + ',"expression":' + JSON.stringify(state.expr) + "}"));
    if (!traced.ok) traced = null;
  }
  const trace = state.trace && traced ? traced.trace : null;
  if (!answer.ok) {
    // The operation is named only when the second evaluation failed the same way.
    const place = traced && traced.raised_by && traced.error === answer.error ? { raised_by: traced.raised_by } : null;
    throw new Refusal("expression", answer.error, { place, trace });
  }
  return { exchanges, value: valueMember(exchanges[0].response, "v"), trace };
}

// The lint findings of the pack editor's text: of the pack itself, or of
// the standard pack with it on top, less what the standard pack alone gives
// (which no edit of the layer can mend). A layer that is not JSON gets the
// reader's finding at its line; one the engine cannot layer, the engine's
// message.
let baseFindings = null;

function findingKey(f) {
  return f.pointer + "\n" + f.severity + "\n" + f.message;
}

function lint(state) {
  const text = state.pack;
  const request = (pack) => '{"tool":"lint","text":' + JSON.stringify(text) + (pack ? ',"pack":' + pack : "") + "}";
  let parsed = true;
  try {
    JSON.parse(text);
  } catch (error) {
    parsed = false;
  }
  if (state.base !== "standard" || !parsed) return { findings: JSON.parse(tool(request(null))).findings || [] };
  const response = ask('{"op":"merge_rules","base":' + standardPack + ',"layers":[' + text + "]}");
  const merged = JSON.parse(response);
  if (!merged.ok) return { findings: [{ line: 0, column: 0, pointer: "", severity: "error", message: merged.error }] };
  if (baseFindings === null) {
    const own = JSON.parse(tool('{"tool":"lint","text":' + JSON.stringify(standardPack) + "}")).findings || [];
    baseFindings = new Set(own.map(findingKey));
  }
  const answer = JSON.parse(tool(request(valueMember(response, "rules"))));
  return { findings: (answer.findings || []).filter((f) => !baseFindings.has(findingKey(f))) };
}

const jobs = { classify, session, expr, lint };
// The requests and responses of the job in progress, kept for the reply
// whether the job succeeds or is refused.
let jobExchanges = [];

onmessage = async (event) => {
  const { id, job, state } = event.data;
  try {
    await ready;
    jobExchanges = [];
    if (!Object.prototype.hasOwnProperty.call(jobs, job)) throw new Error("no such job");
    postMessage({ id, ok: true, result: jobs[job](state) });
  } catch (error) {
    postMessage({ id, ok: false, where: error.where || "engine", error: String(error && error.message),
                  exchanges: jobExchanges, place: error.place || null, trace: error.trace || null });
  }
};

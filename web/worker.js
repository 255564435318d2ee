// The playground's worker: the engine runs here, off the page's thread, so a
// long request never freezes the page; the page stops it by terminating the
// worker and starting another.
//
// Messages in: {id, job, state} with job "classify", "session" or "expr";
// out: {id, ok: true, result} or {id, ok: false, error, where, exchanges}.
// Every request's exact text and its response are returned ("exchanges"),
// refused or not, for the page to show and the tests to compare.
"use strict";
importScripts("orvo_engine.js", "engine_api.js", "json_text.js");

let ask = null;
let standardPack = null;
let exprTemplate = null;

const ready = (async () => {
  const [module, pack, context] = await Promise.all([
    createOrvoEngine(),
    fetch("standard.json").then((r) => r.text()),
    fetch("context.json").then((r) => r.json()),
  ]);
  ask = orvoEngineApi(module);
  standardPack = pack;
  exprTemplate = context.template;
})();

class Refusal extends Error {
  constructor(where, message) {
    super(message);
    this.where = where;
  }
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
  if (!answer.ok) throw new Refusal("device", answer.error);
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
  if (!answer.ok) throw new Refusal("pack", answer.error);
  const createText = '{"op":"create","rules_id":' + rulesId + ',"device":' + device + ',"options":' + options + "}";
  answer = JSON.parse(exchange(exchanges, createText));
  if (!answer.ok) throw new Refusal("device", answer.error);
  let driver = valueMember(exchanges[exchanges.length - 1].response, "driver");
  const create = exchanges[exchanges.length - 1].response;
  const steps = [];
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
      steps.push({ line: n + 1, time: clock, input: inputText, error: result.error });
      continue;
    }
    driver = valueMember(response, "driver");
    steps.push({ line: n + 1, time: clock, input: inputText, outputs: valueMember(response, "outputs") });
  }
  return { exchanges, create, steps, installedPacks: installed.size };
}

function expr(state) {
  const exchanges = jobExchanges;
  const expression = checked("expression", state.expr);
  const request = exprTemplate.split('"$expr"').join(expression);
  const answer = JSON.parse(exchange(exchanges, request));
  if (!answer.ok) throw new Refusal("expression", answer.error);
  return { exchanges, value: valueMember(exchanges[0].response, "v") };
}

const jobs = { classify, session, expr };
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
                  exchanges: jobExchanges });
  }
};

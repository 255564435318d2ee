// Replays a transcript of the native engine (case_runner --transcript: every
// request of the case tables and the response it got) through the engine's
// WebAssembly build under Node and compares every response byte for byte.
//
//   node wasm_cases.js ENGINE_JS TRANSCRIPT
//
// ENGINE_JS is the WebAssembly build's loader (orvo_engine.js). Prints the
// first differences and a closing line "wasm: N passed, M failed"; the exit
// status is non-zero when any response differs or nothing was compared.
"use strict";
const fs = require("fs");
const path = require("path");
const { performance } = require("perf_hooks");
const { orvoEngineApi } = require(path.join(__dirname, "..", "..", "web", "engine_api.js"));

async function main() {
  const [enginePath, transcriptPath] = process.argv.slice(2);
  if (!enginePath || !transcriptPath) {
    console.error("usage: node wasm_cases.js ENGINE_JS TRANSCRIPT");
    process.exit(2);
  }
  const wasmPath = path.resolve(path.dirname(enginePath), "orvo_engine.wasm");
  const zlib = require("zlib");
  const started = performance.now();
  const wasm = fs.readFileSync(wasmPath);
  const createOrvoEngine = require(path.resolve(enginePath));
  // The module is handed its bytes: the loader would otherwise fetch a file
  // path, which Node's fetch refuses.
  const module = await createOrvoEngine({ wasmBinary: wasm });
  const ask = orvoEngineApi(module);
  const loaded = performance.now() - started;
  console.log(`wasm: ${wasm.length} bytes, ${zlib.gzipSync(wasm, { level: 9 }).length} gzipped; ` +
              `loaded and compiled in ${loaded.toFixed(0)} ms`);

  const lines = fs.readFileSync(transcriptPath, "utf8").split("\n").filter((l) => l.length > 0);
  let passed = 0;
  let failed = 0;
  const askStarted = performance.now();
  for (const line of lines) {
    const entry = JSON.parse(line);
    const request = entry.request === null ? null : Buffer.from(entry.request, "hex");
    const expected = Buffer.from(entry.response, "hex");
    const got = Buffer.from(ask(request === null ? null : new Uint8Array(request)), "utf8");
    if (got.equals(expected)) {
      passed++;
    } else {
      failed++;
      if (failed <= 10) {
        console.log(`DIFFERS ${entry.where}\n  request  ${request === null ? "null" : request.toString("utf8")}` +
                    `\n  native   ${expected.toString("utf8")}\n  wasm     ${got.toString("utf8")}`);
      }
    }
  }
  console.log(`wasm: ${lines.length} requests answered in ${(performance.now() - askStarted).toFixed(0)} ms`);
  console.log(`wasm: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(`wasm: the engine could not run: ${error && error.stack ? error.stack : error}`);
  process.exit(1);
});

// The engine's C interface over its WebAssembly module: one request in, one
// response text out, the request's memory and the response's released as the
// interface's contract asks. Used by the page's worker (importScripts) and by
// the tests under Node (require).
"use strict";

// Calls `exported` (one of the module's functions that take a request text
// and give a response released with orvo_engine_free) with `request`: a
// string (sent as its UTF-8 bytes), a Uint8Array (sent as these bytes, which
// need not be UTF-8) or null (a null request pointer). Null when the module
// gave no response.
function orvoCall(module, exported, request) {
  let pointer = 0;
  let size = 0;
  if (request !== null) {
    const bytes = typeof request === "string" ? new TextEncoder().encode(request) : request;
    size = bytes.length + 1;
    pointer = module._orvo_engine_alloc(size);
    if (pointer === 0) return null;
    // The block is zero-filled: the byte after the text terminates it.
    module.HEAPU8.set(bytes, pointer);
  }
  const response = exported(pointer);
  if (pointer !== 0) module._orvo_engine_dealloc(pointer, size);
  if (response === 0) return null;
  // The heap may have grown during the call: read through the current view.
  const heap = module.HEAPU8;
  let end = response;
  while (heap[end] !== 0) end++;
  const text = new TextDecoder("utf-8").decode(heap.subarray(response, end));
  module._orvo_engine_free(response);
  return text;
}

// `module` is what createOrvoEngine() resolves to. Returns ask(request), the
// engine's response text to the request (see orvoCall).
function orvoEngineApi(module) {
  return function ask(request) {
    const text = orvoCall(module, module._orvo_engine_eval, request);
    return text === null ? '{"ok":false,"error":"the request does not fit in memory"}' : text;
  };
}

// The authoring tools of the same module (lint, the place of a rule error,
// the trace of an expression): tool(request) gives the tool's response text
// for a request text.
function orvoToolsApi(module) {
  return function tool(request) {
    const text = orvoCall(module, module._orvo_playground_eval, request);
    return text === null ? '{"ok":false,"error":"tool panic"}' : text;
  };
}

if (typeof module !== "undefined" && module.exports) module.exports = { orvoEngineApi, orvoToolsApi };

// The engine's C interface over its WebAssembly module: one request in, one
// response text out, the request's memory and the response's released as the
// interface's contract asks. Used by the page's worker (importScripts) and by
// the tests under Node (require).
"use strict";

// `module` is what createOrvoEngine() resolves to. Returns ask(request):
// request is a string (sent as its UTF-8 bytes), a Uint8Array (sent as these
// bytes, which need not be UTF-8) or null (a null request pointer); the
// answer is the response text.
function orvoEngineApi(module) {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder("utf-8");
  return function ask(request) {
    let pointer = 0;
    let size = 0;
    if (request !== null) {
      const bytes = typeof request === "string" ? encoder.encode(request) : request;
      size = bytes.length + 1;
      pointer = module._orvo_engine_alloc(size);
      if (pointer === 0) return '{"ok":false,"error":"the request does not fit in memory"}';
      // The block is zero-filled: the byte after the text terminates it.
      module.HEAPU8.set(bytes, pointer);
    }
    const response = module._orvo_engine_eval(pointer);
    if (pointer !== 0) module._orvo_engine_dealloc(pointer, size);
    // The heap may have grown during the call: read through the current view.
    const heap = module.HEAPU8;
    let end = response;
    while (heap[end] !== 0) end++;
    const text = decoder.decode(heap.subarray(response, end));
    module._orvo_engine_free(response);
    return text;
  };
}

if (typeof module !== "undefined" && module.exports) module.exports = { orvoEngineApi };

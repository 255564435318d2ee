#!/usr/bin/env bash
# The engine's WebAssembly build answers every request of the case tables
# exactly as the native library does: the native case runner answers the
# tables (checking their expectations) and records every request and response;
# Node then asks the WebAssembly build the same requests and compares the
# bytes.
#   wasm_cases.sh CASE_RUNNER NATIVE_LIBRARY SITE WORK CASES...
set -euo pipefail
runner=$1 library=$2 site=$3 work=$4
shift 4
mkdir -p "$work"
"$runner" --transcript "$work/transcript.jsonl" "$library" "$@"
node "$(dirname "$0")/wasm_cases.js" "$site/orvo_engine.js" "$work/transcript.jsonl"

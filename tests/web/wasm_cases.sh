#!/usr/bin/env bash
# The engine's WebAssembly build answers every request of the case tables
# exactly as the native library does: the tables of tests/cases, the
# standard pack's golden cases and the rule-pack guide's examples. The
# native case runner answers them (checking the tables' expectations) and
# records every request and response; Node then asks the WebAssembly build
# the same requests and compares the bytes.
#   wasm_cases.sh CASE_RUNNER NATIVE_LIBRARY SITE WORK CASES...
set -euo pipefail
runner=$1 library=$2 site=$3 work=$4
shift 4
top="$(dirname "$0")/../.."
mkdir -p "$work"
python3 "$top/packs/standard/tests/make-table" "$top/packs/standard" "$work/standard.jsonl"
python3 "$top/scripts/doc-cases" "$top/docs/rule-packs.md" "$work/rule-packs.jsonl" \
  --operations "$top/engine/src/expr/evaluator.cpp" "$top/engine/src/expr/builtins.cpp"
"$runner" --transcript "$work/transcript.jsonl" "$library" "$@" "$work/standard.jsonl" "$work/rule-packs.jsonl"
node "$(dirname "$0")/wasm_cases.js" "$site/orvo_engine.js" "$work/transcript.jsonl"

#!/usr/bin/env bash
# The WebAssembly build's floating-point conversions print what the native
# C++ library's print, line for line.
#   charconv_check.sh NATIVE_PROGRAM WASM_PROGRAM_JS WORK
set -euo pipefail
native=$1 wasm=$2 work=$3
mkdir -p "$work"
"$native" >"$work/native.txt"
node "$wasm" >"$work/wasm.txt"
lines=$(wc -l <"$work/native.txt")
[[ $lines -gt 3000 ]] || { echo "charconv: the native program printed only $lines lines"; exit 1; }
if ! diff "$work/native.txt" "$work/wasm.txt" | head -n 20; then :; fi
if cmp -s "$work/native.txt" "$work/wasm.txt"; then
  echo "charconv: $lines lines, all equal"
else
  echo "charconv: the WebAssembly build's conversions differ (above: < native, > WebAssembly)"
  exit 1
fi

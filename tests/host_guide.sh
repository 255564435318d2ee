#!/usr/bin/env bash
# Runs the shell blocks of the host guide (docs/host-integration.md) as a
# host author pastes them, in a copy of the repository's documented folders
# whose build/native is the build under test: each block must succeed. The
# blocks that build or run the Windows DLL (the cross toolchain, Wine) are
# left out, and the script says which.
#   tests/host_guide.sh SOURCE BUILD WORK
set -euo pipefail
source=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work/build"
for folder in bindings cmake docs examples include; do
  cp -r "$source/$folder" "$work/"
done
rm -rf "$work/bindings/python/build" "$work/bindings/python/"*.egg-info
ln -s "$build" "$work/build/native"
cd "$work"
blocks=$(awk '/^```sh$/{inside=1; n++; next} /^```$/{inside=0; next} inside{print n "\t" $0}' docs/host-integration.md)
count=$(printf '%s\n' "$blocks" | cut -f1 | sort -u | grep -c .)
[[ $count -ge 4 ]] || { echo "the host guide has $count shell blocks"; exit 1; }
ran=0
for i in $(seq 1 "$count"); do
  script=$(printf '%s\n' "$blocks" | awk -F'\t' -v n="$i" '$1 == n' | cut -f2-)
  if grep -qE 'win32|wine|mingw' <<<"$script"; then
    echo "block $i builds or runs the Windows DLL: not run against this native build"
    continue
  fi
  out=$(bash -euo pipefail -c "$script" 2>&1) || { echo "host guide block $i failed:"; echo "$script"; echo "$out"; exit 1; }
  ran=$((ran + 1))
done
# What the blocks made: the C++ host printed the curtain session, and the
# example ran from the installed Python package.
diff -u examples/host/curtain_expected.txt <(build/hosts/host_cpp examples/rules/home.json \
  examples/devices/curtain_cl.json examples/options/curtain_cl.json examples/inputs/curtain_cl.jsonl)
build/venv/bin/python -c 'import orvo_rule_engine, sys; sys.exit(0 if "/build/venv/" in orvo_rule_engine.__file__ else 1)'
echo "$ran of $count host guide blocks ran"

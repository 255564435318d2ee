#!/usr/bin/env bash
# Runs every shell block of the README's tour, as a newcomer pastes them,
# from the top of the repository with the orvo of BINDIR: each block must
# succeed and print something.
#   tests/readme_tour.sh BINDIR
set -euo pipefail
bindir=$1
cd "$(dirname "$0")/.."
blocks=$(awk '/^## A five-minute tour/{on=1; next} on && /^## /{on=0} on' README.md |
         awk '/^```sh$/{inside=1; n++; next} /^```$/{inside=0; next} inside{print n "\t" $0}')
count=$(printf '%s\n' "$blocks" | cut -f1 | sort -u | grep -c .)
[[ $count -ge 5 ]] || { echo "the tour has $count shell blocks"; exit 1; }
for i in $(seq 1 "$count"); do
  script=$(printf '%s\n' "$blocks" | awk -F'\t' -v n="$i" '$1 == n' | cut -f2- |
           sed "s#\$PWD/build/native/bin#$bindir#g")
  out=$(PATH="$bindir:$PATH" bash -euo pipefail -c "$script" 2>&1) || {
    echo "tour block $i failed:"; echo "$script"; echo "$out"; exit 1; }
  [[ -n "$out" || "$script" == export* ]] || { echo "tour block $i printed nothing:"; echo "$script"; exit 1; }
  if grep -q '"ok":false' <<<"$out"; then echo "tour block $i got a refusal:"; echo "$out"; exit 1; fi
done
echo "$count tour blocks ran"

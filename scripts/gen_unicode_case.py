#!/usr/bin/env python3
"""Generates engine/src/base/unicode_case_tables.cpp, the case mapping tables
of the engine, from the Unicode Character Database as Debian's unicode-data
package installs it (/usr/share/unicode):

  UnicodeData.txt            simple lowercase and uppercase mappings
  SpecialCasing.txt          full mappings; only the unconditional ones are
                             taken (Final_Sigma is done in code, the language
                             dependent ones are not used by the engine)
  DerivedCoreProperties.txt  Cased and Case_Ignorable, for Final_Sigma

  scripts/gen_unicode_case.py            rewrite the committed file
  scripts/gen_unicode_case.py --check    exit 1 when the committed file is
                                         not exactly what this script makes
  --data-dir DIR                         read the data from DIR instead

The output depends only on the data files, so the same data always gives the
same bytes; the Unicode version is written into the file's first comment.
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "engine", "src", "base", "unicode_case_tables.cpp")
MAX_FULL = 3  # the longest full mapping in SpecialCasing.txt


def data_lines(path):
    """(fields, line) for every data line, comment removed."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            body = line.split("#", 1)[0].strip()
            if body:
                yield [field.strip() for field in body.split(";")]


def file_version(path):
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    m = re.match(r"# \S+-(\d+\.\d+\.\d+)\.txt", first)
    if not m:
        sys.exit(f"{path}: no version in the first line")
    return m.group(1)


def code_points(field):
    return [int(x, 16) for x in field.split()]


def read_mappings(data_dir):
    """Full lowercase and uppercase mappings: {code point: [code points]},
    only for code points whose mapping is not the code point itself."""
    lower, upper = {}, {}
    for f in data_lines(os.path.join(data_dir, "UnicodeData.txt")):
        cp = int(f[0], 16)
        if f[12]:
            upper[cp] = [int(f[12], 16)]
        if f[13]:
            lower[cp] = [int(f[13], 16)]
    for f in data_lines(os.path.join(data_dir, "SpecialCasing.txt")):
        # code; lower; title; upper; (condition list;)? -- the split leaves
        # an empty last field after the final ";".
        if len(f) > 5 and f[4]:
            continue  # conditional
        cp = int(f[0], 16)
        for table, field in ((lower, f[1]), (upper, f[3])):
            mapped = code_points(field)
            if mapped == [cp]:
                table.pop(cp, None)
            else:
                table[cp] = mapped
    for table in (lower, upper):
        for cp, mapped in table.items():
            assert 1 <= len(mapped) <= MAX_FULL, (hex(cp), mapped)
    return lower, upper


def read_property(data_dir, name):
    """Sorted, merged [first, last] ranges of a DerivedCoreProperties property."""
    points = []
    for f in data_lines(os.path.join(data_dir, "DerivedCoreProperties.txt")):
        if f[1] != name:
            continue
        if ".." in f[0]:
            a, b = f[0].split("..")
            points.append((int(a, 16), int(b, 16)))
        else:
            points.append((int(f[0], 16), int(f[0], 16)))
    points.sort()
    merged = []
    for a, b in points:
        if merged and a <= merged[-1][1] + 1:
            merged[-1][1] = max(merged[-1][1], b)
        else:
            merged.append([a, b])
    assert merged, name
    return merged


def delta_ranges(single):
    """Groups {code point: mapped} into ranges (first, last, delta, stride):
    every code point first, first + stride, ..., last maps to itself + delta.
    Stride 2 covers the alternating capital/small pairs of many blocks; the
    code points it steps over have no mapping, so the ranges never overlap
    and a lookup needs only the last range starting at or before a code point."""
    cps = sorted(single)
    ranges = []
    i = 0
    while i < len(cps):
        first = cps[i]
        delta = single[first] - first
        best_last, best_stride = first, 1
        for stride in (1, 2):
            last = first
            while True:
                nxt = last + stride
                if single.get(nxt) is None or single[nxt] - nxt != delta:
                    break
                if stride == 2 and (last + 1) in single:
                    break
                last = nxt
            if last > best_last:
                best_last, best_stride = last, stride
        ranges.append((first, best_last, delta, best_stride))
        i = cps.index(best_last, i) + 1
    return ranges


def check_ranges(ranges, single):
    """Every code point maps through the ranges exactly as in the data."""
    got = {}
    for first, last, delta, stride in ranges:
        for cp in range(first, last + 1, stride):
            assert cp not in got
            got[cp] = cp + delta
    assert got == single
    for a, b in zip(ranges, ranges[1:]):
        assert a[1] < b[0]


def rows(items, per_line):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + " ".join(items[i:i + per_line]))
    return "\n".join(lines)


def render(data_dir):
    versions = {file_version(os.path.join(data_dir, n))
                for n in ("SpecialCasing.txt", "DerivedCoreProperties.txt")}
    if len(versions) != 1:
        sys.exit(f"data files of different Unicode versions: {sorted(versions)}")
    version = versions.pop()
    lower, upper = read_mappings(data_dir)
    out = []
    out.append(f"""\
// Unicode {version} case mapping tables of the engine. Generated by
// scripts/gen_unicode_case.py from UnicodeData.txt, SpecialCasing.txt and
// DerivedCoreProperties.txt of Debian's unicode-data package: do not edit.
// `python3 scripts/gen_unicode_case.py --check` tells whether this file is
// exactly what the script makes from the installed data.
#include "base/unicode_case_tables.h"

namespace orvo::unicode_case {{

namespace {{
""")
    for name, table in (("lower", lower), ("upper", upper)):
        single = {cp: m[0] for cp, m in table.items() if len(m) == 1}
        full = sorted((cp, m) for cp, m in table.items() if len(m) > 1)
        ranges = delta_ranges(single)
        check_ranges(ranges, single)
        items = [f"{{0x{a:05X}, 0x{b:05X}, {d}, {s}}}," for a, b, d, s in ranges]
        out.append(f"// {len(single)} single-character mappings.\n"
                   f"constexpr DeltaRange {name}_range_data[] = {{\n{rows(items, 3)}\n}};\n")
        items = []
        for cp, m in full:
            padded = m + [0] * (MAX_FULL - len(m))
            items.append(f"{{0x{cp:05X}, {{{', '.join(f'0x{x:05X}' for x in padded)}}}}},")
        out.append(f"constexpr FullMapping {name}_full_data[] = {{\n{rows(items, 2)}\n}};\n")
    for name, prop in (("cased", "Cased"), ("case_ignorable", "Case_Ignorable")):
        ranges = read_property(data_dir, prop)
        items = [f"{{0x{a:05X}, 0x{b:05X}}}," for a, b in ranges]
        out.append(f"constexpr PropertyRange {name}_data[] = {{\n{rows(items, 4)}\n}};\n")
    out.append("}  // namespace\n")
    for name in ("lower_ranges", "upper_ranges"):
        out.append(f"const std::span<const DeltaRange> {name}{{{name.replace('_ranges', '_range_data')}}};")
    for name in ("lower_full", "upper_full"):
        out.append(f"const std::span<const FullMapping> {name}{{{name}_data}};")
    for name in ("cased", "case_ignorable"):
        out.append(f"const std::span<const PropertyRange> {name}{{{name}_data}};")
    out.append("\n}  // namespace orvo::unicode_case\n")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data-dir", default="/usr/share/unicode")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--output", default=OUTPUT)
    args = parser.parse_args()
    text = render(args.data_dir)
    if args.check:
        try:
            with open(args.output, encoding="utf-8", newline="") as f:
                current = f.read()
        except FileNotFoundError:
            current = None
        if current != text:
            print(f"{args.output} differs from what {os.path.basename(__file__)} makes", file=sys.stderr)
            return 1
        return 0
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

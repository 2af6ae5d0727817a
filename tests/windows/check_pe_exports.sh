#!/usr/bin/env bash
# check_pe_exports.sh OBJDUMP DLL EXPECTED_LIST
#
# Compares the export table of a Windows DLL, as `OBJDUMP -p` reads it from the file, with the
# expected list (one name a line, "-" reads standard input; carriage returns are ignored, as
# a Windows program writes them). Every exported name counts: a DLL linked with its .def exports
# nothing else, so a plain name beside a decorated one (or any helper) shows as extra. Exit status: 0 same set, 1 names missing or extra, 2 usage or tool failure.
set -u

if [ $# -ne 3 ]; then
    echo "usage: $0 OBJDUMP DLL EXPECTED_LIST" >&2
    exit 2
fi
objdump=$1 dll=$2 list=$3
export LC_ALL=C

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

if ! "$objdump" -p "$dll" >"$work/pe" 2>"$work/pe.err"; then
    echo "$0: $objdump -p failed on $dll:" >&2
    cat "$work/pe.err" >&2
    exit 2
fi
# The name table: lines "[   N] name" after "[Ordinal/Name Pointer] Table", up to a blank line.
awk '/^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
     inside && /^[[:space:]]*$/ { inside = 0 }
     inside && /^[[:space:]]*\[ *[0-9]+\]/ { print $NF }' "$work/pe" | sort -u >"$work/actual"
[ "$list" != - ] || list=/dev/stdin
if ! tr -d '\r' <"$list" | grep -v '^[[:space:]]*$' >"$work/raw"; then
    echo "$0: expected list $list is empty or unreadable" >&2
    exit 2
fi
sort -u "$work/raw" >"$work/expected"

missing=$(comm -23 "$work/expected" "$work/actual")
extra=$(comm -13 "$work/expected" "$work/actual")
if [ -z "$missing" ] && [ -z "$extra" ]; then
    echo "$dll: exports exactly the $(wc -l <"$work/expected") expected names"
    exit 0
fi
[ -z "$missing" ] || printf 'missing: %s\n' $missing
[ -z "$extra" ] || printf 'extra:   %s\n' $extra
exit 1

#!/usr/bin/env bash
# check_exports.sh LIB.so EXPECTED_LIST
#
# Compares the functions an ELF shared library exports with the expected list (one name a
# line, as print_exports writes it; "-" reads standard input). Counted are the library's
# defined dynamic function symbols (nm -D --defined-only: types T, W, i) of our own, that is
# all but the toolchain's _init/_fini and C++-mangled names (_Z...), which come from
# template and inline code of the C++ and Qt libraries; every adapter export has C linkage.
# Exit status: 0 same set, 1 names missing or extra, 2 usage or tool failure.
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 LIB.so EXPECTED_LIST" >&2
    exit 2
fi
lib=$1
list=$2
export LC_ALL=C

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

if ! nm -D --defined-only "$lib" >"$work/nm" 2>"$work/nm.err"; then
    echo "$0: nm failed on $lib:" >&2
    cat "$work/nm.err" >&2
    exit 2
fi
awk '$(NF-1) ~ /^[TWi]$/ { print $NF }' "$work/nm" \
    | grep -v -E '^(_init|_fini|_Z.*)$' | sort -u >"$work/actual"
if ! grep -v '^[[:space:]]*$' -- "$list" >"$work/raw"; then
    echo "$0: expected list $list is empty or unreadable" >&2
    exit 2
fi
sort -u "$work/raw" >"$work/expected"

missing=$(comm -23 "$work/expected" "$work/actual")
extra=$(comm -13 "$work/expected" "$work/actual")
if [ -z "$missing" ] && [ -z "$extra" ]; then
    echo "$lib: exports the $(wc -l <"$work/expected") expected functions"
    exit 0
fi
echo "$lib: exported functions differ from $list"
[ -n "$missing" ] && printf '%s\n' "$missing" | sed 's/^/  missing: /'
[ -n "$extra" ] && printf '%s\n' "$extra" | sed 's/^/  extra:   /'
exit 1

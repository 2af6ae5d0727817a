#!/usr/bin/env bash
# check_clock_imports.sh OBJDUMP MODULE...
#
# No MODULE imports the C library's 32-bit forms of the clock and the local calendar (time,
# _time32, localtime, mktime, gmtime, ctime, _ftime, ... and their _32 names): on 32-bit Windows
# time_t is 32 bits and these end on 2038-01-19; the 64-bit forms (_time64, _localtime64_s,
# _mktime64, ...) are what our modules use. Exit status: 0 none found, 1 found, 2 tool failure.
set -u
[ $# -ge 2 ] || { echo "usage: $0 OBJDUMP MODULE..." >&2; exit 2; }
objdump=$1
shift
export LC_ALL=C
forbidden='time|_time32|_ftime|_ftime32|localtime|_localtime32|_localtime32_s|gmtime|_gmtime32|_gmtime32_s|mktime|_mktime32|_mkgmtime|_mkgmtime32|ctime|_ctime32|difftime|_difftime32'
status=0
for module in "$@"; do
    table=$("$objdump" -p "$module") || { echo "$0: $objdump failed on $module" >&2; exit 2; }
    found=$(awk -v re="^($forbidden)\$" '
        /^[[:space:]]*DLL Name:/ { dll = $3 }
        /Hint\/Ord/ { inside = 1; next }
        inside && NF == 0 { inside = 0 }
        inside && NF >= 2 && $NF ~ re { print dll " " $NF }' <<<"$table")
    if [ -n "$found" ]; then
        echo "$(basename "$module") imports 32-bit clock functions:"; echo "$found" | sed 's/^/  /'
        status=1
    fi
done
[ $status -ne 0 ] || echo "$# modules: no 32-bit clock or local-time import"
exit $status

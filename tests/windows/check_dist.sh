#!/usr/bin/env bash
# check_dist.sh OBJDUMP OBJCOPY FOLDER SYMBOLS ADAPTER QT_DLL VENDOR_DLL...
#
# The installer set of one adapter (make windows):
# - FOLDER holds exactly ADAPTER.dll and QT_DLL (Qt Core with its library infix), both stripped:
#   no debug section, no symbol table;
# - SYMBOLS holds exactly ADAPTER.dll.debug, with the debug information, and ADAPTER.dll names
#   that file in its .gnu_debuglink section with the file's checksum (CRC-32), as a debugger
#   looks it up;
# - every DLL imported by a file of FOLDER (objdump -p) is either in the folder, one of the
#   vendor's libraries (VENDOR_DLL..., installed by the vendor's package) or a DLL of Windows
#   itself, so none of the names a host may have loaded for itself (Qt5Core.dll, the MinGW
#   runtime DLLs) is imported.
# Exit status: 0 complete, 1 not, 2 usage or tool failure.
set -u
[ $# -ge 6 ] || { echo "usage: $0 OBJDUMP OBJCOPY FOLDER SYMBOLS ADAPTER QT_DLL VENDOR_DLL..." >&2; exit 2; }
objdump=$1 objcopy=$2 folder=$3 symbols=$4 adapter=$5 qtdll=$6
shift 6
vendor=" $(echo "$*" | tr '[:upper:]' '[:lower:]') "
export LC_ALL=C
# Windows' own DLLs the adapters and Qt Core may import.
system=" kernel32.dll user32.dll advapi32.dll shell32.dll ole32.dll msvcrt.dll ws2_32.dll netapi32.dll userenv.dll version.dll winmm.dll mpr.dll "
status=0
fail() { echo "$*"; status=1; }

# same_files DIR EXPECTED...: DIR holds exactly these files.
same_files() {
    local dir=$1 actual expected
    shift
    expected=$(printf '%s\n' "$@" | sort)
    actual=$(cd "$dir" 2>/dev/null && ls -1A | sort) || { echo "$0: no folder $dir" >&2; exit 2; }
    if [ "$actual" != "$expected" ]; then
        fail "$dir holds:"; echo "$actual" | sed 's/^/  /'
        echo "expected:"; echo "$expected" | sed 's/^/  /'
    fi
}
same_files "$folder" "$adapter.dll" "$qtdll"
same_files "$symbols" "$adapter.dll.debug"

here=" $(cd "$folder" && ls -1A | tr '[:upper:]' '[:lower:]' | tr '\n' ' ') "
for file in "$adapter.dll" "$qtdll"; do
    [ -f "$folder/$file" ] || continue
    headers=$("$objdump" -h "$folder/$file") || { echo "$0: $objdump failed on $file" >&2; exit 2; }
    if grep -qE '[[:space:]]\.debug_' <<<"$headers"; then fail "$file still carries debug sections"; fi
    if "$objdump" -t "$folder/$file" | grep -q '^\[ *[0-9]'; then fail "$file still carries a symbol table"; fi
    imports=$("$objdump" -p "$folder/$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]') ||
        { echo "$0: $objdump failed on $file" >&2; exit 2; }
    for dll in $imports; do
        case "$here$vendor$system" in
            *" $dll "*) ;;
            *) fail "$file imports $dll, which is neither shipped, a vendor library nor part of Windows" ;;
        esac
    done
done

# The debug link of the adapter: the file's name, padding to 4 bytes, its CRC-32 (little endian).
debug=$symbols/$adapter.dll.debug
if [ -f "$folder/$adapter.dll" ] && [ -f "$debug" ]; then
    link=$(mktemp) copy=$(mktemp)
    trap 'rm -f "$link" "$copy"' EXIT
    if ! "$objcopy" --dump-section .gnu_debuglink="$link" "$folder/$adapter.dll" "$copy" 2>/dev/null; then
        fail "$adapter.dll has no .gnu_debuglink section"
    else
        verdict=$(python3 - "$link" "$debug" "$adapter.dll.debug" <<'PY'
import struct, sys, zlib
link = open(sys.argv[1], "rb").read()
name, _, rest = link.partition(b"\0")
crc = struct.unpack("<I", link[-4:])[0]
actual = zlib.crc32(open(sys.argv[2], "rb").read()) & 0xFFFFFFFF
if name.decode() != sys.argv[3]:
    print("names %s, not %s" % (name.decode(), sys.argv[3]))
elif crc != actual:
    print("checksum %08x, the file's is %08x" % (crc, actual))
else:
    print("ok")
PY
)
        [ "$verdict" = ok ] || fail "the debug link of $adapter.dll $verdict"
    fi
    "$objdump" -h "$debug" | grep -qE '[[:space:]]\.debug_info[[:space:]]' || fail "$debug has no .debug_info"
fi
[ $status -ne 0 ] ||
    echo "$folder: stripped $adapter.dll with $qtdll, imports resolved; debug information in $debug"
exit $status

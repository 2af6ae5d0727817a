#!/usr/bin/env bash
# check_dist.sh OBJDUMP FOLDER ADAPTER VENDOR_DLL...
#
# The installer set of one adapter (make windows): FOLDER holds exactly ADAPTER.dll, Qt5Core.dll
# and the MinGW runtime DLLs, and every DLL imported by a file there (objdump -p) is either in the
# folder, one of the vendor's libraries (VENDOR_DLL..., installed by the vendor's package) or a
# DLL of Windows itself. Exit status: 0 complete, 1 not, 2 usage or tool failure.
set -u
[ $# -ge 3 ] || { echo "usage: $0 OBJDUMP FOLDER ADAPTER VENDOR_DLL..." >&2; exit 2; }
objdump=$1 folder=$2 adapter=$3
shift 3
vendor=" $(echo "$*" | tr '[:upper:]' '[:lower:]') "
export LC_ALL=C
# Windows' own DLLs the adapters and Qt Core may import.
system=" kernel32.dll user32.dll advapi32.dll shell32.dll ole32.dll msvcrt.dll ws2_32.dll netapi32.dll userenv.dll version.dll winmm.dll mpr.dll "

expected=$(printf '%s\n' "$adapter.dll" Qt5Core.dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll | sort)
actual=$(cd "$folder" 2>/dev/null && ls -1 | sort) || { echo "$0: no folder $folder" >&2; exit 2; }
status=0
if [ "$actual" != "$expected" ]; then
    echo "$folder holds:"; echo "$actual" | sed 's/^/  /'
    echo "expected:"; echo "$expected" | sed 's/^/  /'
    status=1
fi
here=" $(echo "$actual" | tr '[:upper:]' '[:lower:]' | tr '\n' ' ') "
for file in $actual; do
    imports=$("$objdump" -p "$folder/$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]') ||
        { echo "$0: $objdump failed on $file" >&2; exit 2; }
    for dll in $imports; do
        case "$here$vendor$system" in
            *" $dll "*) ;;
            *) echo "$file imports $dll, which is neither shipped, a vendor library nor part of Windows"; status=1 ;;
        esac
    done
done
[ $status -ne 0 ] || echo "$folder: $adapter.dll with Qt5Core.dll and the MinGW runtime; imports resolved"
exit $status

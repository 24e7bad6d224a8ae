#!/usr/bin/env bash
# The installer under Wine, in a Wine prefix of its own (a copy of the
# tests' prefix, with a Documents folder of its own):
#
#   wine_msi.sh WINDOWS_BUILD WORK
#
# cpack makes the ZIP and the MSI; an older version of the MSI is made from
# the ZIP's files by the same script (cmake/windows/msi.cmake). Then:
#   msiexec /i OLDER.msi /qn   the programs in Program Files\Kestrane Suite\bin
#   msiexec /i NEW.msi /qn     takes the older one's place (one product, the
#                              new version, the PATH entry once)
#   msiexec /x NEW.msi /qn     the files, the shortcuts, the PATH entry and the
#                              product gone
#   msiexec /i NEW.msi /qn     on a clean PATH (Wine's installer leaves the
#                              separator of a removed entry, ";;", and Wine's
#                              cmd stops its search at an empty entry):
#   a new `cmd /c`             runs each program by name from another folder
#   Start menu                 PULLVRN2, the prompt in Documents\Flights, the
#                              guide and the licence; Documents\Flights made
#   msiexec /x NEW.msi /qn     all of it gone again
# Exits 77 (skipped) when cpack makes no MSI (wixl or msibuild missing).
set -uo pipefail
# Wine's msiexec now and then leaves an install or upgrade half done (about
# one run in five here, with the same packages): a failed run is tried once
# more from the start, in a fresh prefix copy, before it counts.
if [ -z "${VRN_MSI_RETRY:-}" ]; then
  VRN_MSI_RETRY=1 bash "$0" "$@"
  rc=$?
  { [ "$rc" = 0 ] || [ "$rc" = 77 ]; } && exit "$rc"
  echo "-- once more from the start (Wine's msiexec)"
  VRN_MSI_RETRY=2 exec bash "$0" "$@"
fi
build=$1 work=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?}"
export WINEDEBUG=${WINEDEBUG:--all}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; failed=1; }
failed=0
command -v wixl >/dev/null && command -v msibuild >/dev/null || skip "wixl or msibuild is not installed (Debian: wixl, msitools)"

rm -rf "$work"
mkdir -p "$work/pkg"
# The packages, as a release makes them.
(cd "$build" && cpack -B "$work/pkg" >"$work/cpack.txt" 2>&1) || { cat "$work/cpack.txt"; fail "cpack failed"; exit 1; }
msi=$(ls "$work"/pkg/*.msi 2>/dev/null | head -1)
zip=$(ls "$work"/pkg/*.zip 2>/dev/null | head -1)
[ -n "$msi" ] || skip "cpack made no MSI: $(tr '\n' ' ' <"$work/cpack.txt")"
[ -n "$zip" ] || { fail "cpack made the MSI but no ZIP"; exit 1; }
# An older version from the same files.
mkdir -p "$work/older/staged"
(cd "$work/older/staged" && unzip -q "$zip") || { fail "cannot unzip $zip"; exit 1; }
cmake -DCPACK_TEMPORARY_DIRECTORY="$work/older/staged" -DCPACK_TOPLEVEL_DIRECTORY="$work/older" \
  -DCPACK_PACKAGE_FILE_NAME=older -DCPACK_PACKAGE_VERSION_MAJOR=0 -DCPACK_PACKAGE_VERSION_MINOR=9 \
  -DCPACK_PACKAGE_VERSION_PATCH=0 -DCPACK_VRN_WIXL="$(command -v wixl)" -DCPACK_VRN_MSIBUILD="$(command -v msibuild)" \
  -DCPACK_VRN_WXS="$source_dir/cmake/windows/suite.wxs" -P "$source_dir/cmake/windows/msi.cmake" ||
  { fail "the older MSI could not be made"; exit 1; }
older=$work/older/older.msi

# A prefix of its own: what the installer changes stays there.
prefix=$work/prefix
cp -a "$WINEPREFIX" "$prefix"
export WINEPREFIX=$prefix
user_dir=$(ls -d "$prefix"/drive_c/users/*/ | grep -v '/Public/$' | head -1)
rm -f "${user_dir}Documents"
mkdir -p "${user_dir}Documents"
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$prefix"
  return 0
}
trap cleanup EXIT
wineserver -p </dev/null >/dev/null 2>&1

programs="$prefix/drive_c/Program Files/Kestrane Suite/bin"
env_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
versions() {  # the installed versions of the suite, one a line
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ {key=$0} /DisplayName.*Kestrane Suite/ {found[key]=1} /DisplayVersion/ {v[key]=$NF}
         END {for (k in found) print v[k]}'
}
path_value() { wine reg query "$env_key" /v PATH 2>/dev/null | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'; }
msiexec() {  # what, arguments
  local what=$1
  shift
  (cd "$work" && timeout 120 wine msiexec "$@" /qn </dev/null >"$work/msiexec.txt" 2>&1)
  local rc=$?
  [ "$rc" = 0 ] || { fail "msiexec $what: exit code $rc"; tr -d '\r' <"$work/msiexec.txt" | tail -5; }
}

clean_path=$(path_value)
msiexec "/i older" /i "$older"
[ -f "$programs/PULLVRN2.EXE" ] || fail "the older MSI did not install PULLVRN2.EXE"
[ "$(versions)" = "0.9.0" ] || fail "after the older MSI: versions '$(versions)', wanted 0.9.0"

msiexec "/i new" /i "$msi"
new_version=$(versions)
[ "$(wc -l <<<"$new_version")" = 1 ] && [ "$new_version" != "0.9.0" ] && [ -n "$new_version" ] ||
  fail "after the upgrade: versions '$new_version', wanted the new one alone"
for p in PULL-VRN MAKE-VRN VRFY-VRN PULLVRN2; do
  cmp -s "$programs/$p.EXE" "$(ls "$work"/older/staged/*/bin/$p.EXE)" || fail "$p.EXE is not the one of the ZIP"
done
for t in GUIDE.TXT LICENSE.TXT; do
  [ -f "$programs/../$t" ] || fail "$t is not installed"
done

menu=$(find "$prefix/drive_c" -type d -path '*Start Menu/Programs/Kestrane Suite' | head -1)
[ "$(path_value | tr ';' '\n' | grep -cF 'Kestrane Suite\bin')" = 1 ] ||
  fail "after the upgrade the PATH holds the programs' folder not once: $(path_value)"
msiexec "/x" /x "$msi"
[ -e "$prefix/drive_c/Program Files/Kestrane Suite" ] && fail "left after uninstall: $(find "$prefix/drive_c/Program Files/Kestrane Suite")"
[ -n "$menu" ] && [ -e "$menu" ] && fail "the Start-menu folder is left after uninstall"
[ -z "$(versions)" ] || fail "still installed after uninstall: $(versions)"
wine reg query "$env_key" /v PATH 2>/dev/null | tr -d '\r' | grep -qF 'Kestrane Suite' &&
  fail "the PATH entry is left after uninstall"


# Installed anew on the PATH as a fresh Windows has it.
wine reg add "$env_key" /v PATH /t REG_EXPAND_SZ /d "$clean_path" /f >/dev/null 2>&1
msiexec "/i new, again" /i "$msi"
# By name from a new prompt in another folder: found along the PATH.
run_by_name() {  # command line, text it shows
  local out
  out=$(cd "$work" && timeout 60 wine cmd /c "cd /d C:\\users && $1" </dev/null 2>&1 | tr -d '\r')
  grep -qF -- "$2" <<<"$out" || { fail "'$1' from a new prompt did not show '$2'"; sed 's/^/  | /' <<<"$out" | tail -8; }
}
run_by_name "VRFY-VRN" "No flight log file was specified"
run_by_name "MAKE-VRN" "This program translates flight log files"
run_by_name "PULL-VRN -?" "Valid arguments are"
run_by_name "PULLVRN2 -?" "PULLVRN2"
wine reg query "$env_key" /v PATH 2>/dev/null | tr -d '\r' | grep -qF 'C:\Program Files\Kestrane Suite\bin' ||
  fail "the system PATH does not hold the programs' folder"

menu=$(find "$prefix/drive_c" -type d -path '*Start Menu/Programs/Kestrane Suite' | head -1)
[ -n "$menu" ] || fail "no Start-menu folder Kestrane Suite"
for link in PULLVRN2 "Command prompt in Flights" Guide Licence; do
  [ -f "$menu/$link.lnk" ] || fail "no Start-menu entry '$link'"
done
strings -el "$menu/Command prompt in Flights.lnk" 2>/dev/null | grep -q 'cd /d ".*\\Documents\\Flights' ||
  fail "the prompt's entry does not open in Documents\\Flights"
[ -d "${user_dir}Documents/Flights" ] || fail "no Documents\\Flights folder"

msiexec "/x" /x "$msi"
[ -e "$prefix/drive_c/Program Files/Kestrane Suite" ] && fail "left after uninstall: $(find "$prefix/drive_c/Program Files/Kestrane Suite")"
[ -n "$menu" ] && [ -e "$menu" ] && fail "the Start-menu folder is left after uninstall"
[ -z "$(versions)" ] || fail "still installed after uninstall: $(versions)"
wine reg query "$env_key" /v PATH 2>/dev/null | tr -d '\r' | grep -qF 'Kestrane Suite' &&
  fail "the PATH entry is left after uninstall"

[ "$failed" = 0 ] && echo "passed: msi" && exit 0
exit 1

#!/usr/bin/env bash
# Checks the manual pages against the programs in BINDIR.
#
#   man_pages.sh lint MANDIR           every page passes `mandoc -T lint` without a warning
#   man_pages.sh options MANDIR BINDIR every option (and stand-in fault) that a program's
#                                      help text lists heads an item on its page
#
# Exits 77 (skipped) when mandoc is missing, unless VRN_REQUIRE_TOOLS=1.
set -uo pipefail
mode=$1
mandir=$2
pages=(PULL-VRN MAKE-VRN VRFY-VRN PULLVRN2 recorder-sim vario-sim)

if ! command -v mandoc >/dev/null 2>&1; then
  echo "mandoc is not installed (Debian package mandoc)"
  if [ "${VRN_REQUIRE_TOOLS:-}" = 1 ]; then exit 1; fi
  exit 77
fi

failed=0
case $mode in
  lint)
    for page in "${pages[@]}"; do
      if [ ! -f "$mandir/$page.1" ]; then
        echo "missing: $mandir/$page.1"
        failed=1
        continue
      fi
      out=$(mandoc -T lint -W warning "$mandir/$page.1" 2>&1)
      if [ $? -ne 0 ] || [ -n "$out" ]; then
        echo "$page.1:"
        echo "$out"
        failed=1
      fi
    done
    ;;
  options)
    bindir=$3
    help_text() {  # program -> its help text on stdout
      case $1 in
        PULL-VRN) "$bindir/PULL-VRN" -? </dev/null ;;
        MAKE-VRN) "$bindir/MAKE-VRN" 2>/dev/null </dev/null ;;  # no argument shows the help
        VRFY-VRN) "$bindir/VRFY-VRN" </dev/null ;;             # has no help: lists nothing
        PULLVRN2) "$bindir/PULLVRN2" -? </dev/null ;;
        *) "$bindir/$1" --help </dev/null ;;
      esac
    }
    # The options a help text lists, as the first word of their line; the
    # placeholder of a DOS-style value (-dxxxx, -pn) is dropped, so that the
    # page may name it as it likes (-dpath). Stand-in faults are the first
    # word of each line of the help's Faults part, up to a colon.
    options_of() {
      tr -d '\r' | awk '
        /^Faults/ { faults = 1; next }
        faults && /^  [a-z][a-z-]*(:|[ \t]|$)/ { w = $1; sub(/:.*/, ":", w); print w; next }
        faults && /^$/ { faults = 0 }
        /^[ \t]+-/ { w = $1; if (w ~ /^-[a-z](xxxx|n)$/) w = substr(w, 1, 2); print w }
      ' | sort -u
    }
    # The page as text, with the words that head its items (the first word of
    # a line indented by exactly seven blanks in the rendered page).
    headings_of() {
      mandoc -T ascii "$1" | perl -pe 's/.\x08//g' | awk '/^       [^ ]/ { print $1 }'
    }
    for page in "${pages[@]}"; do
      headings=$(headings_of "$mandir/$page.1")
      listed=$(help_text "$page" | options_of)
      for option in $listed; do
        if ! awk -v o="$option" 'index($0, o) == 1 { found = 1 } END { exit !found }' <<<"$headings"; then
          echo "$page: the help text lists $option, the page has no item for it"
          failed=1
        fi
      done
      echo "$page: $(wc -w <<<"$listed") options checked"
    done
    ;;
  *)
    echo "usage: $0 lint MANDIR | options MANDIR BINDIR"
    exit 2
    ;;
esac
exit "$failed"

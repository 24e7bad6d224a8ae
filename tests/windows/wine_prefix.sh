#!/usr/bin/env bash
# The Wine prefix of the Windows build's tests ($WINEPREFIX, in the build
# folder), with COM1..COM4, COM11 and COM12 mapped to links in
# $VRN_WINE_PORTS that the end-to-end tests point at the stand-ins'
# pseudo-terminals (COM11: a port above COM9, as USB adapters get; COM12:
# mapped, and never linked, a port whose device is missing).
#
#   wine_prefix.sh start   makes the prefix when it is missing or was made by
#                          another Wine (wineboot, once), then starts a
#                          persistent wineserver so that each program starts fast
#   wine_prefix.sh stop    ends that wineserver
#
# Wine's mount manager rewrites dosdevices/comN at its start from the
# registry's Ports key (else from /dev/ttyS*), so the ports are mapped there:
# dosdevices/comN -> $VRN_WINE_PORTS/comN -> the stand-in's slave.
set -euo pipefail
: "${WINEPREFIX:?}" "${VRN_WINE_PORTS:?}"
ports="1 2 3 4 11 12"
case "${1:-}" in
  start)
    command -v wine >/dev/null || { echo "wine is not installed"; exit 1; }
    mkdir -p "$VRN_WINE_PORTS"
    made="$WINEPREFIX/.vrn-prefix"
    version="$(wine --version 2>/dev/null || true) ports $ports"
    if [ "$(cat "$made" 2>/dev/null || true)" != "$version" ]; then
      wineserver -k 2>/dev/null || true
      rm -rf "$WINEPREFIX"
      wineboot -i >/dev/null 2>&1 || true
      for n in $ports; do
        wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$VRN_WINE_PORTS/com$n" /f >/dev/null 2>&1
      done
      wineserver -w
      echo "$version" > "$made"
    fi
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
    for n in $ports; do
      link=$(readlink "$WINEPREFIX/dosdevices/com$n" || true)
      if [ "$link" != "$VRN_WINE_PORTS/com$n" ]; then
        echo "COM$n is not mapped to $VRN_WINE_PORTS/com$n (dosdevices/com$n -> ${link:-nothing})"
        exit 1
      fi
    done
    echo "Wine prefix $WINEPREFIX ready ($version)"
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac

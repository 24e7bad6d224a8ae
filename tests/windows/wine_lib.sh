# What the end-to-end scripts under Wine share; each sources it after
# setting case_name, winbin (the .EXE files), posixbin (the POSIX build's
# programs) and work (its scratch folder).
#
#   wine_begin PROGRAM...        exits 77 (skipped) with the reason unless each
#                                POSIX PROGRAM is built; makes $work afresh;
#                                every stand-in started (and the tmux server
#                                $tmux_socket, when set) is ended at exit
#   start_sim PROGRAM N ARGS...  the stand-in on a pty linked as COMN (N 0: no
#                                link); sets sim_pid and sim_dev
#   stop_sim                     ends the last stand-in started
#   skip TEXT, fail TEXT         a skipped case; a failure (failed=1), the
#                                script goes on
#
# Needs $WINEPREFIX and $VRN_WINE_PORTS as wine_prefix.sh made them.
ports=${VRN_WINE_PORTS:?}
: "${WINEPREFIX:?}"
export WINEDEBUG=${WINEDEBUG:--all}

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; failed=1; }
failed=0
sims=()

cleanup() {
  local pid
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${tmux_socket:-}" ] && tmux -L "$tmux_socket" kill-server 2>/dev/null
  return 0
}

wine_begin() {
  local p
  for p in "$@"; do
    [ -x "$posixbin/$p" ] || skip "no POSIX build in $(dirname "$posixbin") (build it first: cmake --preset default && cmake --build --preset default)"
  done
  rm -rf "$work"
  mkdir -p "$work"
  trap cleanup EXIT
}

start_sim() {
  local program=$1 n=$2 out
  shift 2
  out=$(mktemp "$work/sim-XXXX")
  local link=()
  if [ "$n" != 0 ]; then
    rm -f "$ports/com$n"
    link=(--link "$ports/com$n")
  fi
  "$posixbin/$program" "${link[@]}" "$@" >"$out" 2>&1 &
  sim_pid=$!
  sims+=("$sim_pid")
  for _ in $(seq 100); do
    sim_dev=$(sed -n 's/^VRN_COM1=//p' "$out")
    [ -n "$sim_dev" ] && { [ "$n" = 0 ] || [ -L "$ports/com$n" ]; } && return 0
    sleep 0.05
  done
  echo "$program did not start:"; cat "$out"; exit 1
}

stop_sim() { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; return 0; }

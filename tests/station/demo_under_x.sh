#!/usr/bin/env bash
# korva-station under a real X server: a demo of two modules started at once (--start), run to
# its count, then ended by SIGTERM as a session's end would. It must exit 0 with both modules
# traced (each record saying demo) and nothing in the bench's own trace log.
#   demo_under_x.sh KORVA-STATION KORVA-CLI
# Exits 77 (skipped) when Xvfb is missing.
set -euo pipefail
station=$1 cli=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v Xvfb >/dev/null || { echo "skipped: Xvfb is missing (scripts/setup.sh installs it)"; exit 77; }
source "$root/scripts/xvfb.sh"
start_xvfb 1366x768

work=$(mktemp -d)
app=""
trap 'kill $app $XVFB_PID 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
"$cli" --demo read -o "$work/site.ini" 2>/dev/null
log=$XDG_DATA_HOME/korva-station/demo-trace.jsonl

QT_QPA_PLATFORM=xcb "$station" "$work/site.ini" --demo=2 --count 2 --tag "lot 9" --start \
    2>"$work/stderr" &
app=$!
# Two modules at the wire's pace, one after the other: some seconds; a loaded machine: more.
for _ in $(seq 1200); do
    [ -f "$log" ] && [ "$(wc -l <"$log")" -ge 2 ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$app"
status=0
wait "$app" || status=$?
app=""
fail() { echo "FAIL: $*"; cat "$work/stderr"; exit 1; }
[ "$status" -eq 0 ] || fail "korva-station exited $status after SIGTERM"
[ -f "$log" ] || fail "no demo trace log at $log"
[ "$(wc -l <"$log")" -eq 2 ] || fail "$(wc -l <"$log") records instead of 2"
for serial in KV000001 KV000002; do
    grep -q "\"serial\":\"$serial\"" "$log" || fail "no record of $serial"
done
[ "$(grep -c '"demo":true' "$log")" -eq 2 ] || fail "a record does not say demo"
[ "$(grep -c '"status":"ok"' "$log")" -eq 2 ] || fail "a module was not written"
[ "$(grep -c '"tag":"lot 9"' "$log")" -eq 2 ] || fail "a record lacks the tag"
[ ! -e "$XDG_DATA_HOME/korva-station/trace.jsonl" ] || fail "the demo wrote into the bench's log"
echo "ok: two demo modules written and traced, exit 0 after SIGTERM"

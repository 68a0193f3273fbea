#!/usr/bin/env bash
# Renders korva-station's window under Xvfb on a 1366x768 screen, in the middle of a bench's
# day (the tests' preview: two modules written, one failed, one being written, earlier results
# listed) and again with sixteen cables marked as a demo. One PNG each:
#   scripts/screenshot-station.sh OUTDIR [PREVIEW]
# PREVIEW defaults to build/tests/station/station_preview (the target station_preview);
# QT_SCALE_FACTOR=2 in the environment gives double size on a screen twice as large.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: $0 OUTDIR [PREVIEW]}
preview=${2:-$root/build/tests/station/station_preview}
[ -x "$preview" ] || { echo "$preview is missing: build the target station_preview" >&2; exit 1; }
for tool in xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
mkdir -p "$out"

source "$root/scripts/xvfb.sh"
start_xvfb "$(awk -v s="${QT_SCALE_FACTOR:-1}" 'BEGIN { printf "%dx%d", 1366 * s, 768 * s }')"

app=""
trap 'kill $app $XVFB_PID 2>/dev/null || true' EXIT
# shot NAME ARGUMENTS...: starts the preview with the arguments and writes NAME.png of it.
shot() {
    local name=$1 window=""
    shift
    QT_QPA_PLATFORM=xcb "$preview" "$@" &
    app=$!
    for _ in $(seq 100); do
        window=$(xdotool search --name "KORVA Station" 2>/dev/null | head -n1) && [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
    sleep 1 # the events taken and the tiles laid out
    import -window "$window" "$out/$name.png"
    kill "$app"
    wait "$app" 2>/dev/null || true
}

shot station-bench 4
shot station-16-cables 16 --demo
echo "screenshots in $out"

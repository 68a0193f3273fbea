#!/usr/bin/env bash
# Renders the configurator under Xvfb and writes a PNG of each page and each open menu.
#   scripts/screenshot.sh OUTDIR [BINARY]
# BINARY defaults to the real build; QT_SCALE_FACTOR=2 in the environment gives double size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: $0 OUTDIR [BINARY]}
binary=${2:-$root/build/app/korva-configurator}
mkdir -p "$out"
for tool in xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done

source "$root/scripts/xvfb.sh"
start_xvfb 2400x1600

QT_QPA_PLATFORM=xcb "$binary" &
app=$!
trap 'kill $app $XVFB_PID 2>/dev/null || true' EXIT
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name "KORVA Configurator" 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.5

shot() { import -window root -crop "$(xdotool getwindowgeometry --shell "$window" |
    awk -F= '/WIDTH/{w=$2}/HEIGHT/{h=$2}END{print w+400"x"h+300"+0+0"}')" "$out/$1.png"; }

shot page-gsm
xdotool key --window "$window" ctrl+Tab; sleep 0.3; shot page-inputs
xdotool key --window "$window" ctrl+Tab; sleep 0.3; shot page-outputs
xdotool key --window "$window" ctrl+Tab; sleep 0.3
xdotool key --window "$window" alt+o; sleep 0.4; shot menu-configuration
xdotool key Escape; sleep 0.2
xdotool key --window "$window" alt+f; sleep 0.4; shot menu-firmware
xdotool key Escape; sleep 0.2
xdotool key --window "$window" alt+h; sleep 0.4; shot menu-help
xdotool key Escape
echo "screenshots in $out"

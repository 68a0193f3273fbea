# Sourced by the scripts that need an X server: start_xvfb WIDTHxHEIGHT starts Xvfb on a free
# display, waits until it accepts clients, exports DISPLAY and stops the server when the
# script exits (XVFB_PID holds its process).
start_xvfb() {
    command -v Xvfb >/dev/null || { echo "Xvfb is missing: run scripts/setup.sh" >&2; exit 1; }
    local ready
    ready=$(mktemp)
    # -displayfd picks a free display and writes its number once the server is ready.
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$ready" 2>/dev/null &
    XVFB_PID=$!
    trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        [ -s "$ready" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$ready" ] || { echo "Xvfb did not start" >&2; rm -f "$ready"; exit 1; }
    export DISPLAY=:$(head -n1 "$ready")
    rm -f "$ready"
}

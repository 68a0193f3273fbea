#!/usr/bin/env bash
# Installs what is missing, builds, and starts the configurator.
#   scripts/run.sh        the demo build: the window on an emulated KORVA module, no hardware
#   scripts/run.sh real   the real build, for a module on the USB cable
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
BUILD_DIR=$root/build "$root/scripts/build.sh"
case "${1:-demo}" in
    demo) exec "$root/build/app/korva-configurator-demo" ;;
    real) exec "$root/build/app/korva-configurator" ;;
    *) echo "usage: $0 [demo|real]" >&2; exit 2 ;;
esac

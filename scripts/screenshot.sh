#!/usr/bin/env bash
# Starts Quorvane on a trace (default: a call-manager and a gateway fixture) without a
# display and saves a picture of the main window to docs/screenshot.png.
#   scripts/screenshot.sh [--window NAME] [FILE...]
# --window memory|about pictures the Memory Debugger (with one report of the
# loaded traces) or the About box instead, saved to docs/screenshot-NAME.png.
# A FILE ending in .png names the picture instead (a bare name lands in docs/);
# the other FILEs are the traces to open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
window=""
if [ "${1:-}" = "--window" ]; then
  window="${2:?--window needs a name: memory or about}"
  case "$window" in memory|about) ;; *) echo "unknown window: $window (memory or about)" >&2; exit 2 ;; esac
  shift 2
fi
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
out="$root/docs/screenshot${window:+-$window}.png"
traces=()
for f in "$@"; do
  case "$f" in
    */*.png) out="$(cd "$(dirname "$f")" && pwd)/$(basename "$f")" ;;
    *.png) out="$root/docs/$f" ;;
    *) traces+=("$f") ;;
  esac
done
set -- ${traces[@]+"${traces[@]}"}
mkdir -p "$root/docs"
if [ $# -eq 0 ]; then set -- "$root/tests/fixtures/callmanager/sdl-cluster.txt" "$root/tests/fixtures/gateway/ios_debug.txt"; fi
export QV_SCREENSHOT="$out"
export QV_SCREENSHOT_WINDOW="$window"
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x900x24" "$root/build/bin/quorvane" "$@"
else
  QT_QPA_PLATFORM=offscreen "$root/build/bin/quorvane" "$@"
fi
test -s "$out"
echo "Saved $out"

#!/usr/bin/env bash
# Starts Quorvane on a trace (default: a call-manager and a gateway fixture) without a
# display and saves a picture of the main window to docs/screenshot.png, or with
# --window filters|trace|preferences of that window to docs/<window>.png.
#   scripts/screenshot.sh [--window NAME] [FILE...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
window=""
if [ "${1:-}" = "--window" ]; then
  window="${2:?--window needs filters, trace or preferences}"
  case "$window" in filters|trace|preferences) ;; *) echo "unknown window: $window" >&2; exit 2 ;; esac
  shift 2
fi
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
out="$root/docs/${window:-screenshot}.png"
mkdir -p "$root/docs"
if [ $# -eq 0 ]; then set -- "$root/tests/fixtures/callmanager/sdl-cluster.txt" "$root/tests/fixtures/gateway/ios_debug.txt"; fi
rm -f "$out"
export QV_SCREENSHOT="$out"
export QV_SCREENSHOT_WINDOW="$window"
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x900x24" "$root/build/bin/quorvane" "$@"
else
  QT_QPA_PLATFORM=offscreen "$root/build/bin/quorvane" "$@"
fi
test -s "$out"
echo "Saved $out"

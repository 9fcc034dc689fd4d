#!/usr/bin/env bash
# Starts Quorvane on a trace (default: a call-manager and a gateway fixture) without a
# display and saves a picture of the main window to docs/screenshot.png.
#   scripts/screenshot.sh [FILE...]
#   scripts/screenshot.sh --window update [FEED]   the update window filled from a feed file
#                                                  (default: the fixture feed), to docs/screenshot-update.png
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
out="$root/docs/screenshot.png"
mkdir -p "$root/docs"
if [ "${1:-}" = "--window" ]; then
  window="${2:?--window needs a window name}"
  shift 2
  out="$root/docs/screenshot-$window.png"
  case "$window" in
    update) input="${1:-$root/tests/fixtures/update/appcast.xml}"; set -- ;;
    *) echo "unknown window: $window" >&2; exit 2 ;;
  esac
  export QV_SCREENSHOT_WINDOW="$window" QV_SCREENSHOT_INPUT="$input"
  rm -f "$out"
elif [ $# -eq 0 ]; then set -- "$root/tests/fixtures/callmanager/sdl-cluster.txt" "$root/tests/fixtures/gateway/ios_debug.txt"; fi
export QV_SCREENSHOT="$out"
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x900x24" "$root/build/bin/quorvane" "$@"
else
  QT_QPA_PLATFORM=offscreen "$root/build/bin/quorvane" "$@"
fi
test -s "$out"
echo "Saved $out"

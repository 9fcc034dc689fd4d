#!/usr/bin/env bash
# Starts Quorvane on a trace (default: a call-manager and a gateway fixture) without a
# display and saves a picture of a window to docs/.
#   scripts/screenshot.sh [FILE...]                    the main window, docs/screenshot.png
#   scripts/screenshot.sh --window calllist [FILE...]  the call list, docs/calllist.png
#   scripts/screenshot.sh --window cdr [FILE...]       the first call's CDR sheet, docs/cdr.png
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
window=""
if [ "${1:-}" = "--window" ]; then
  window="${2:?--window needs calllist or cdr}"
  shift 2
  case "$window" in calllist|cdr) ;; *) echo "unknown window: $window" >&2; exit 2 ;; esac
fi
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
mkdir -p "$root/docs"
case "$window" in
  "") out="$root/docs/screenshot.png"
      if [ $# -eq 0 ]; then set -- "$root/tests/fixtures/callmanager/sdl-cluster.txt" "$root/tests/fixtures/gateway/ios_debug.txt"; fi ;;
  *)  out="$root/docs/$window.png"
      if [ $# -eq 0 ]; then set -- "$root/tests/fixtures/cdr/q931_call_sdi.txt"; fi ;;
esac
export QV_SCREENSHOT="$out"
export QV_SCREENSHOT_WINDOW="$window"
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x900x24" "$root/build/bin/quorvane" "$@"
else
  QT_QPA_PLATFORM=offscreen "$root/build/bin/quorvane" "$@"
fi
test -s "$out"
echo "Saved $out"

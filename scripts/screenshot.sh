#!/usr/bin/env bash
# Starts Quorvane on a trace without a display and saves a picture of one of its windows to docs/.
#   scripts/screenshot.sh [FILE...]                    the main window, docs/screenshot.png
#   scripts/screenshot.sh --window NAME [FILE...]      window NAME, docs/NAME.png:
#     callflow   the call-flow diagram of the displayed messages, a row's popup open
#     calllist   the call list
#     cdr        the CDR sheet of the first call
#     memory     the Memory Debugger with one report of the loaded traces
#     about      the About box
#     filters    the filter editor with two filters made from the first message
#     trace      the raw trace viewer opened at the first message's line
#     preferences  the preferences window
#     update     the update window filled from a feed file (FILE; default the fixture feed;
#                nothing is fetched and no trace is opened)
# Without FILE each window opens a fixture that shows it well.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
window=""
if [ "${1:-}" = "--window" ]; then
  window="${2:?--window needs a window name}"
  shift 2
fi
case "$window" in
  ""|main)  window=""; out="$root/docs/screenshot.png"
            default=("$root/tests/fixtures/callmanager/sdl-cluster.txt" "$root/tests/fixtures/gateway/ios_debug.txt") ;;
  callflow) out="$root/docs/callflow.png"; default=("$root/tests/fixtures/call_flow/sdl-call.txt") ;;
  calllist|cdr) out="$root/docs/$window.png"; default=("$root/tests/fixtures/cdr/q931_call_sdi.txt") ;;
  filters|trace|preferences) out="$root/docs/$window.png"
            default=("$root/tests/fixtures/callmanager/sdl-cluster.txt" "$root/tests/fixtures/gateway/ios_debug.txt") ;;
  memory|about) out="$root/docs/$window.png"; default=("$root/tests/fixtures/callmanager/sdl-cluster.txt") ;;
  update) out="$root/docs/update.png"; default=()
          export QV_SCREENSHOT_INPUT="${1:-$root/tests/fixtures/update/appcast.xml}"
          set -- ;;
  *) echo "unknown window: $window" >&2; exit 2 ;;
esac
if [ $# -eq 0 ]; then set -- ${default[@]+"${default[@]}"}; fi
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
mkdir -p "$root/docs"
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

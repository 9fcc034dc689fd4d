#!/usr/bin/env bash
# Starts Quorvane on a trace (default: a call-manager and a gateway fixture) without a
# display and saves a picture of the main window to docs/screenshot.png.
#   scripts/screenshot.sh [FILE...]
#   scripts/screenshot.sh --window callflow [FILE...]   # the call-flow diagram of the
#       displayed messages, a row's popup open, to docs/callflow.png
#   scripts/screenshot.sh --window update [FEED]        # the update window filled from a feed
#       file (default: the fixture feed; nothing is fetched), to docs/screenshot-update.png
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/docs/screenshot.png"
if [ "${1:-}" = "--window" ]; then
  case "${2:-}" in
    callflow)
      export QV_SCREENSHOT_WINDOW=callflow
      out="$root/docs/callflow.png"
      if [ $# -eq 2 ]; then set -- --window callflow "$root/tests/fixtures/call_flow/sdl-call.txt"; fi
      ;;
    update)
      export QV_SCREENSHOT_WINDOW=update
      export QV_SCREENSHOT_INPUT="${3:-$root/tests/fixtures/update/appcast.xml}"
      out="$root/docs/screenshot-update.png"
      set -- --window update  # no trace is opened: the main window stays empty behind it
      ;;
    main) ;;
    *) echo "unknown window: ${2:-} (main, callflow or update)" >&2; exit 2 ;;
  esac
  shift 2
fi
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
mkdir -p "$root/docs"
if [ $# -eq 0 ] && [ "${QV_SCREENSHOT_WINDOW:-}" != update ]; then
  set -- "$root/tests/fixtures/callmanager/sdl-cluster.txt" "$root/tests/fixtures/gateway/ios_debug.txt"
fi
rm -f "$out"
export QV_SCREENSHOT="$out"
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x900x24" "$root/build/bin/quorvane" "$@"
else
  QT_QPA_PLATFORM=offscreen "$root/build/bin/quorvane" "$@"
fi
test -s "$out"
echo "Saved $out"

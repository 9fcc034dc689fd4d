#!/usr/bin/env bash
# Runs the application under valgrind's memcheck on a generated capture and a generated call-manager
# trace: the window loads both, the filter's value sets take them, and the application quits by itself
# (QV_QUIT_AFTER_LOAD=1). Exits non-zero when memcheck reports an error that tests/valgrind.supp does
# not suppress (that file only holds errors inside Qt, fontconfig and the system's libraries).
#
#   scripts/valgrind-window.sh [--build DIR] [--xvfb] [--origins] [FILE...]
#
# --build DIR  the build folder whose bin/ holds quorvane, gen-pcap (default build/; built when missing)
# --xvfb       runs the window under xvfb-run instead of Qt's offscreen platform
# --origins    has memcheck say where uninitialised values came from (several times slower)
# FILE...      the files to load instead of the generated ones
#
# Slow (a few minutes): run it by hand after changing how texts or value sets are kept, not in CI.
# The log goes to valgrind-window.log in the current folder (QV_VALGRIND_LOG names another).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
xvfb=0
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "${2:?--build needs a folder}" && pwd)"; shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    --origins) extra+=(--track-origins=yes); shift ;;
    --) shift; break ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
log="${QV_VALGRIND_LOG:-$PWD/valgrind-window.log}"

if ! command -v valgrind >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq valgrind >/dev/null
fi
if [ ! -x "$build/bin/quorvane" ] || [ ! -x "$build/bin/gen-pcap" ]; then
  "$root/scripts/deps.sh"
  "$root/scripts/build.sh" "$build"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ $# -eq 0 ]; then
  "$build/bin/gen-pcap" "$work/calls.pcap" 2000 >/dev/null
  python3 "$root/bench/gen_sdl_trace.py" "$work/sdl.txt" 5 --filler 0 --distinct >/dev/null
  set -- "$work/calls.pcap" "$work/sdl.txt"
fi
# A home of its own: the user's preferences and stored filters are neither read nor written.
mkdir -p "$work/home"
run=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --num-callers=40
     --suppressions="$root/tests/valgrind.supp" --gen-suppressions=all --log-file="$log"
     ${extra[@]+"${extra[@]}"} "$build/bin/quorvane" "$@")
status=0
if [ "$xvfb" = 1 ]; then
  command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is not installed (apt-get install xvfb)" >&2; exit 2; }
  HOME="$work/home" QV_QUIT_AFTER_LOAD=1 xvfb-run -a -s "-screen 0 1280x900x24" "${run[@]}" || status=$?
else
  HOME="$work/home" QV_QUIT_AFTER_LOAD=1 QT_QPA_PLATFORM=offscreen "${run[@]}" || status=$?
fi
grep -E "ERROR SUMMARY" "$log" | tail -1 || true
if [ "$status" -eq 99 ]; then
  echo "memcheck found errors: see $log (each with a suppression entry below it)" >&2
elif [ "$status" -ne 0 ]; then
  echo "quorvane ended with status $status under valgrind: see $log" >&2
fi
exit "$status"

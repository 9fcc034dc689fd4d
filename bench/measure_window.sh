#!/bin/sh
# What the user waits for: starts the real application on the given files
# without a display (QT_QPA_PLATFORM=offscreen unless set) and measures the
# time from the process's start until the main window's message list first
# paints rows, and the whole process's peak resident memory; then runs the
# headless load (quorvane-bench) on the same files for comparison.
#
#   measure_window.sh [--runs N] [--open-folder] FILE...
#
# --open-folder: FILE is one folder, read as File > Open Folder reads it with
# the dialog's defaults (the bench too), instead of every file below it.
#
# Each run prints one line; the last lines are the best of the runs (the
# least of each figure), one key=value a line:
#   seconds_to_rows   process start (the heap-tuning restart included) to rows painted
#   load_to_rows_s    the start of the load (the command line's, or Open Folder) to rows painted
#   rss_mb_at_rows    the application's peak resident memory when the rows showed
#   peak_mb           the application's peak resident memory over the whole run
#   window_wall_s     the application's whole run (it quits once the rows showed)
#   window_cpu_s      its user+system processor seconds (steadier than wall time on a busy machine)
#   bench_seconds     quorvane-bench's load alone
#   bench_wall_s      quorvane-bench's whole run
#   bench_cpu_s       its user+system processor seconds
#   bench_peak_mb     quorvane-bench's peak resident memory
#   messages          what the headless load read
# QV_BUILD names the build folder (default: build/ beside bench/). Every
# application run gets a fresh, empty settings folder, so that no stored
# preference and no update check of a "second launch" weighs on the figures.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD:-$root/build}
runs=3
open_folder=0
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --open-folder) open_folder=1; shift ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: measure_window.sh [--runs N] [--open-folder] FILE..." >&2; exit 2; }
if [ "$open_folder" = 1 ] && { [ $# -ne 1 ] || [ ! -d "$1" ]; }; then
    echo "--open-folder takes one folder" >&2
    exit 2
fi
bench_folder=""
[ "$open_folder" = 1 ] && bench_folder=--open-folder
# The application waits for rows that a missing file never gives.
for f in "$@"; do
    [ -e "$f" ] || { echo "no such file: $f" >&2; exit 2; }
done
app=$build/bin/quorvane
bench=$build/bin/quorvane-bench
for exe in "$app" "$bench"; do
    [ -x "$exe" ] || { echo "missing $exe (build first)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds from /usr/bin/time's "h:mm:ss" or "m:ss.ss".
wall_of() {
    sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1" |
        awk -F: '{ s = 0; for (k = 1; k <= NF; k++) s = s * 60 + $k; printf "%.2f", s }'
}
cpu_of() { sed -n 's/.*\(User\|System\) time (seconds): //p' "$1" | awk '{ s += $1 } END { printf "%.2f", s }'; }
peak_of() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1" | awk '{ printf "%.1f", $1 / 1024 }'; }
value_of() { sed -n "s/^$1=//p" "$2" | head -n 1; }
# The least of the numbers on standard input ("none" when there is none).
least() { awk 'BEGIN { m = "" } $1 ~ /^[0-9.]+$/ { if (m == "" || $1 + 0 < m + 0) m = $1 } END { print (m == "" ? "none" : m) }'; }

: >"$work/window"
: >"$work/bench"
i=1
while [ "$i" -le "$runs" ]; do
    rm -rf "$work/config"
    mkdir -p "$work/config"
    load=$(cut -d' ' -f1 /proc/loadavg)
    # The time limit keeps a run whose list never shows a row from hanging the script.
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} QUORVANE_CONFIG_DIR="$work/config" \
        QV_REPORT_FIRST_ROWS=1 QV_QUIT_AFTER_ROWS=1 QV_OPEN_FOLDER=$open_folder \
        /usr/bin/time -v -o "$work/time" timeout 900 "$app" "$@" >"$work/out" 2>/dev/null || true
    rows=$(value_of seconds_to_rows "$work/out")
    loadrows=$(value_of seconds_load_to_rows "$work/out")
    atrows=$(value_of rss_mb_at_rows "$work/out")
    printf 'window run=%d seconds_to_rows=%s load_to_rows_s=%s rss_mb_at_rows=%s peak_mb=%s wall_s=%s cpu_s=%s loadavg=%s\n' "$i" \
        "${rows:-none}" "${loadrows:-none}" "${atrows:-none}" "$(peak_of "$work/time")" "$(wall_of "$work/time")" \
        "$(cpu_of "$work/time")" "$load" |
        tee -a "$work/window"

    load=$(cut -d' ' -f1 /proc/loadavg)
    /usr/bin/time -v -o "$work/time" "$bench" $bench_folder "$@" >"$work/out" 2>/dev/null || true
    printf 'bench run=%d seconds=%s peak_mb=%s wall_s=%s cpu_s=%s messages=%s loadavg=%s\n' "$i" \
        "$(value_of seconds "$work/out")" "$(peak_of "$work/time")" "$(wall_of "$work/time")" \
        "$(cpu_of "$work/time")" "$(value_of messages "$work/out")" "$load" | tee -a "$work/bench"
    i=$((i + 1))
done

field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" "$work/$1" | least; }
echo "files=$*"
echo "runs=$runs"
echo "seconds_to_rows=$(field window seconds_to_rows)"
echo "load_to_rows_s=$(field window load_to_rows_s)"
echo "rss_mb_at_rows=$(field window rss_mb_at_rows)"
echo "peak_mb=$(field window peak_mb)"
echo "window_wall_s=$(field window wall_s)"
echo "window_cpu_s=$(field window cpu_s)"
echo "bench_seconds=$(field bench seconds)"
echo "bench_wall_s=$(field bench wall_s)"
echo "bench_cpu_s=$(field bench cpu_s)"
echo "bench_peak_mb=$(field bench peak_mb)"
echo "messages=$(sed -n 's/.* messages=\([^ ]*\).*/\1/p' "$work/bench" | head -n 1)"

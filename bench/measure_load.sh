#!/bin/sh
# Runs one headless load several times and prints one line per run: the load's
# own seconds, the whole process's wall seconds (start-up and teardown too),
# its user+system CPU seconds (steadier than wall time on a busy machine), its
# peak resident memory and the machine's one-minute load average before the
# run, so figures taken on a shared machine can be judged.
#
#   measure_load.sh RUNS LABEL QUORVANE_BENCH [BENCH OPTIONS] PATH...
set -eu
runs=$1; label=$2; shift 2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
i=1
while [ "$i" -le "$runs" ]; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    /usr/bin/time -v -o "$out.time" "$@" >"$out" 2>/dev/null
    secs=$(sed -n 's/^seconds=//p' "$out")
    msgs=$(sed -n 's/^messages=//p' "$out")
    calls=$(sed -n 's/^calls=//p' "$out")
    workers=$(sed -n 's/^workers=//p' "$out")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$out.time" |
        awk -F: '{ s = 0; for (k = 1; k <= NF; k++) s = s * 60 + $k; printf "%.2f", s }')
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out.time")
    cpu=$(sed -n 's/.*\(User\|System\) time (seconds): //p' "$out.time" | awk '{ s += $1 } END { printf "%.2f", s }')
    printf '%s run=%d workers=%s load_s=%s wall_s=%s cpu_s=%s peak_rss_mb=%d messages=%s calls=%s loadavg=%s\n' \
        "$label" "$i" "$workers" "$secs" "$wall" "$cpu" "$((rss / 1024))" "$msgs" "$calls" "$load"
    rm -f "$out.time"
    i=$((i + 1))
done

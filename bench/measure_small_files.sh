#!/bin/sh
# Loads the same messages as one file and spread over folders of many small
# files, and prints for each load its peak and kept memory: what a folder
# costs beside one file of the same messages. The folders are written by
# gen_small_folder.py under FOLDERS (kept there for the next run).
#
#   measure_small_files.sh RUNS FOLDERS QUORVANE_BENCH [MESSAGES...]
#
# MESSAGES defaults to "100000 50000"; each is loaded as 1 file, 5,000 files
# and 50,000 files. One line a run: the bench's peak_rss_mb (the process's
# peak), heap_used_mb (what the heap holds once the load is done: kept),
# heap_mapped_mb, the load's seconds, the messages read and the machine's
# one-minute load average before the run.
set -eu
runs=$1; folders=$2; bench=$3; shift 3
[ $# -gt 0 ] || set -- 100000 50000
here=$(cd "$(dirname "$0")" && pwd)
for messages in "$@"; do
    for files in 1 5000 50000; do
        dir="$folders/m${messages}_f${files}"
        [ -d "$dir" ] || python3 "$here/gen_small_folder.py" "$dir" "$files" "$messages" >/dev/null
        i=1
        while [ "$i" -le "$runs" ]; do
            load=$(cut -d' ' -f1 /proc/loadavg)
            out=$("$bench" "$dir" 2>/dev/null)
            get() { printf '%s\n' "$out" | sed -n "s/^$1=//p"; }
            printf 'messages=%s files=%s run=%d peak_rss_mb=%s heap_used_mb=%s heap_mapped_mb=%s seconds=%s read=%s loadavg=%s\n' \
                "$messages" "$files" "$i" "$(get peak_rss_mb)" "$(get heap_used_mb)" "$(get heap_mapped_mb)" \
                "$(get seconds)" "$(get messages)" "$load"
            i=$((i + 1))
        done
    done
done

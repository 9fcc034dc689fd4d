#!/usr/bin/env bash
# Loads each hostile input of bench/gen_bombs.py (small files that once made a
# load grow to gigabytes, take minutes or write past a buffer) and prints one
# line per input: its size on disk, the whole process's wall seconds and peak
# resident memory (best of the runs), the messages and calls the load found and
# the last thing it told the user. Every peak must stay at or under 300 MB
# (300,000,000 bytes), whatever the input; a run over it, or one that fails, is
# marked on its line.
# Then the outsized call record on its own (cdr-record-bench): read, its row's
# cells, its sheet and its export, each with its time and the peak after it; a
# sheet or an export that took over half a second is marked on its line.
#
#   measure_bombs.sh [--runs N] [--dir DIR] [--bin DIR]
#
# --runs: runs of each load (default 3); --dir: where the inputs are written
# (about 600 MB, removed at the end; default $TMPDIR or /tmp); --bin: the
# folder of quorvane-bench and cdr-record-bench (default build/bin).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
runs=3
dir=${TMPDIR:-/tmp}
bin=$here/../build/bin
limit_kb=$((300000000 / 1024))  # time reports KiB

usage() { echo "usage: measure_bombs.sh [--runs N] [--dir DIR] [--bin DIR]"; }
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done
for b in quorvane-bench cdr-record-bench; do
    [ -x "$bin/$b" ] || { echo "measure_bombs.sh: no $bin/$b (build first, or give --bin)" >&2; exit 2; }
done

# The list of inputs is split on blanks.
case $dir in *[[:space:]]*) echo "measure_bombs.sh: --dir must hold no blanks" >&2; exit 2 ;; esac
work=$(mktemp -d "$dir/qv-bombs.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"

# Decimal units, as a file manager shows the sizes.
human() { awk -v b="$1" 'BEGIN { if (b < 1e6) printf "%.0f KB", b / 1e3; else printf "%.1f MB", b / 1e6 }'; }

# Runs "$@" $runs times under /usr/bin/time. Sets best_s (lowest wall
# seconds), best_kb (lowest peak), worst_kb (highest peak: the bound must hold
# on every run, not on the luckiest), failed (the last non-zero exit, if any),
# and leaves the best run's stdout and stderr in $work/out and $work/err.
measure() {
    best_s='' best_kb='' worst_kb=0 failed=''
    local i rc s kb
    for ((i = 1; i <= runs; i++)); do
        rc=0
        /usr/bin/time -f '%e %M' -o "$work/time" "$@" </dev/null >"$work/run.out" 2>"$work/run.err" || rc=$?
        [ "$rc" -eq 0 ] || failed=$rc
        # A failed command's figures follow time's own line about it.
        read -r s kb < <(tail -n 1 "$work/time")
        if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
            best_s=$s
            cp "$work/run.out" "$work/out"
            cp "$work/run.err" "$work/err"
        fi
        [ -n "$best_kb" ] && [ "$kb" -ge "$best_kb" ] || best_kb=$kb
        [ "$kb" -le "$worst_kb" ] || worst_kb=$kb
    done
}

# A key=value figure of the best run.
get() { sed -n "s/^$1=//p" "$work/out"; }

# What a line ends with: a failed run, a peak over the limit.
flags() {
    local f=''
    [ -z "$failed" ] || f+="  FAILED (exit $failed)"
    [ "$worst_kb" -le "$limit_kb" ] || f+="  over 300 MB (worst run $((worst_kb / 1024)) MiB)"
    printf '%s' "$f"
}

echo "Generating the inputs in $work/in ..."
python3 "$here/gen_bombs.py" "$work/in" >"$work/list"

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), best of $runs whole-process runs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "quorvane-bench --workers 8 --summary FILE --detail FILE INPUT..."
printf '%-24s %10s %7s %9s %9s %6s  %s\n' input size wall_s peak_MiB messages calls "last word of the load"
while read -r name files; do
    # shellcheck disable=SC2086  # the files' paths hold no blanks (see --dir)
    size=$(stat -c %s $files | awk '{ s += $1 } END { print s }')
    # shellcheck disable=SC2086
    measure "$bin/quorvane-bench" --workers 8 --summary "$work/summary.txt" --detail "$work/detail.txt" $files
    messages=$(get messages)
    calls=$(get calls)
    # The end-of-load message's last line names the file and what was cut.
    note=$(awk 'NF { last = $0 } END { sub(/^message: /, "", last); print substr(last, 1, 90) }' "$work/err")
    printf '%-24s %10s %7s %9d %9s %6s  %s%s\n' "$name" "$(human "$size")" "$best_s" $((best_kb / 1024)) \
        "${messages:-?}" "${calls:-?}" "$note" "$(flags)"
done <"$work/list"

# The record itself, read whole (a load reads at most 16 MB of a line): each
# step's time and the process's peak after it, from the best run.
echo
echo "cdr-record-bench: one call record, read, its row's cells, its sheet, its export"
printf '%-28s %9s %9s %9s %9s %9s %9s\n' options parse_ms cells_ms sheet_ms export_ms wall_s peak_MiB
# Real text fields are quoted: a quoted one is unquoted into a buffer of its
# own wherever the record is split, which an unquoted one never is.
for opts in "--commas 30000000" "--field-mb 5" "--field-mb 5 --quoted" "--wide-kb 64 --quoted"; do
    # shellcheck disable=SC2086
    measure "$bin/cdr-record-bench" $opts
    slow=''
    for step in sheet export; do
        awk -v ms="$(get ${step}_ms)" 'BEGIN { exit !(ms > 500) }' && slow+="  $step over 0.5 s"
    done
    printf '%-28s %9s %9s %9s %9s %9s %9d%s%s\n' "$opts" "$(get parse_ms)" "$(get repaint_ms)" "$(get sheet_ms)" \
        "$(get export_ms)" "$best_s" $((best_kb / 1024)) "$(flags)" "$slow"
done

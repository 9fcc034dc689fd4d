#!/bin/sh
# The benchmarks and the generators stop, with the reason on stderr and a
# status other than 0, when a number they are given is no number of its kind
# (status 2) or when a file they were asked to write cannot be written
# (status 1): a run that measured or wrote nothing must not pass for one that
# did.
#   check-refusals.sh counts|writes BINDIR FIXTURE [PYTHON]
# FIXTURE is a trace with messages; PYTHON, when given, runs the generators.
what=$1 bin=$2 fixture=$3 python=${4:-}
failed=0
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
missing="$scratch/no-such-folder"

# expect STATUS WORDS PROGRAM ARGUMENT...: the program ends with STATUS and
# says WORDS on stderr, and writes no "wrote" line.
expect() {
  status=$1 words=$2
  shift 2
  out=$("$@" 2>"$scratch/err")
  got=$?
  err=$(cat "$scratch/err")
  if [ "$got" -ne "$status" ] || ! printf '%s\n' "$err" | grep -qF -- "$words" ||
     printf '%s\n' "$out" | grep -q '^wrote'; then
    printf 'FAILED: %s\n  expected exit %s and "%s" on stderr; exit %s\n  stdout: %s\n  stderr: %s\n' \
      "$*" "$status" "$words" "$got" "$(printf '%s\n' "$out" | head -3)" "$err"
    failed=1
  fi
}

case "$what" in
  counts)
    for count in abc -5 12x ''; do
      expect 2 "CALLS takes a whole number" "$bin/gen-pcap" "$scratch/out.pcap" "$count"
    done
    expect 2 "--orig-len takes a whole number" "$bin/gen-pcap" --orig-len x "$scratch/out.pcap" 1
    expect 2 "takes at most" "$bin/gen-pcap" "$scratch/out.pcap" 1 2
    for option in --repeat --workers --block-bytes; do
      expect 2 "$option takes a whole number" "$bin/quorvane-bench" "$option" abc "$fixture"
    done
    for option in --range-mb --stream-from-mb; do
      expect 2 "$option takes a number" "$bin/quorvane-bench" "$option" -1 "$fixture"
    done
    expect 2 "--repeat takes a whole number" "$bin/quorvane-bench" --repeat 2x "$fixture"
    expect 2 "--calls takes a whole number" "$bin/call-list-bench" --calls abc
    expect 2 "--commas takes a whole number" "$bin/cdr-record-bench" --commas -5
    expect 2 "--field-mb takes a number" "$bin/cdr-record-bench" --field-mb abc
    expect 2 "--repaints takes a whole number" "$bin/cdr-record-bench" --repaints 0
    expect 2 "--keys takes a whole number" "$bin/json-read-bench" --keys abc
    expect 2 "--repeat takes a whole number" "$bin/json-read-bench" --repeat 0
    expect 2 "--repeat takes a whole number" "$bin/release-bench" --repeat abc "$fixture"
    expect 2 "--pane takes a whole number" "$bin/text-read-bench" --pane 1x "$fixture"
    expect 2 "--workers takes a whole number" "$bin/text-read-bench" --workers -1 "$fixture"
    expect 2 "--size-mb takes a whole number" "$bin/trace-viewer-bench" --size-mb abc
    expect 2 "--messages takes a whole number" "$bin/trace-viewer-bench" --messages -5
    # The window benches, where the window is built.
    for program in list-window-bench pane-bench window-replace-bench; do
      [ -x "$bin/$program" ] && expect 2 "--repeat takes a whole number" "$bin/$program" --repeat abc "$fixture"
    done
    [ -x "$bin/pane-bench" ] && expect 2 "--rows takes a whole number" "$bin/pane-bench" --rows 0 "$fixture"
    [ -x "$bin/call-list-window-bench" ] && expect 2 "--calls takes a whole number" "$bin/call-list-window-bench" --calls -1
    [ -x "$bin/callflow-bench" ] && expect 2 "--messages takes a whole number" "$bin/callflow-bench" --messages 1x
    if [ -n "$python" ]; then
      benchdir=$(cd "$(dirname "$0")" && pwd)
      expect 2 "SIZE_MB takes a number" "$python" "$benchdir/gen_dense_trace.py" "$scratch/t.txt" -5
      expect 2 "--seed takes a whole number" "$python" "$benchdir/gen_dense_trace.py" "$scratch/t.txt" 1 --seed x
      expect 2 "--mb takes a number" "$python" "$benchdir/gen_cloud_logs.py" --out "$scratch/c" --mb 0
      expect 2 "COUNT takes a whole number" "$python" "$benchdir/gen_long_cell_trace.py" "$scratch/l.txt" abc 10
      expect 2 "SIZE_MB takes a number" "$python" "$benchdir/gen_proxy_log.py" "$scratch/p.log" abc
      expect 2 "SIZE_MB takes a number" "$python" "$benchdir/gen_sdi_trace.py" "$scratch/s.txt" -1
      expect 2 "COUNT takes a whole number" "$python" "$benchdir/gen_sdl_folder.py" "$scratch/f" -5 1
      expect 2 "--filler takes a whole number" "$python" "$benchdir/gen_sdl_trace.py" "$scratch/s.txt" 1 --filler x
      expect 2 "FILES takes a whole number" "$python" "$benchdir/gen_small_folder.py" "$scratch/g" 0 10
    fi
    ;;
  writes)
    full=/dev/full
    expect 1 "could not write $full: No space left on device" "$bin/quorvane-bench" --progress-log "$full" "$fixture"
    for option in --summary --detail; do
      expect 1 "could not write $full: No space left on device" "$bin/quorvane-bench" "$option" "$full" "$fixture"
      expect 1 "could not write $missing/x.txt: No such file or directory" \
        "$bin/quorvane-bench" "$option" "$missing/x.txt" "$fixture"
    done
    expect 1 "could not write $full: No space left on device" "$bin/call-list-bench" --calls 10 --keep "$full"
    expect 1 "could not write $missing/cenv-10.dat: No such file or directory" \
      "$bin/json-read-bench" --keys 10 --repeat 1 --write "$missing"
    expect 1 "could not write $missing/text-read-bench-summary.txt: No such file or directory" \
      "$bin/text-read-bench" --pane 1 --repeat 1 --out "$missing" "$fixture"
    expect 1 "could not write $missing/qv-trace-bench.txt: No such file or directory" \
      "$bin/trace-viewer-bench" --size-mb 1 --messages 10 --dir "$missing"
    if [ -n "$python" ]; then
      benchdir=$(cd "$(dirname "$0")" && pwd)
      expect 1 "writing $full failed: No space left on device" "$python" "$benchdir/gen_dense_trace.py" "$full" 1
      expect 1 "writing $missing/t.txt failed: No such file or directory" \
        "$python" "$benchdir/gen_sdl_trace.py" "$missing/t.txt" 1
    fi
    ;;
  *)
    echo "usage: check-refusals.sh counts|writes BINDIR FIXTURE [PYTHON]" >&2
    exit 2
    ;;
esac
exit "$failed"

#!/bin/sh
# A generator or a benchmark whose file cannot be written whole (the disk is
# full) says why, ends with status 1 and leaves no part of the file behind: a
# capture cut short is no capture to measure with, and one left there passes
# for a whole one in the next run. A generator of a folder leaves none of its
# files, and no folder it made.
#   check-full-disk.sh BINDIR FIXTURE [PYTHON]
# PYTHON, when given, runs a generator of text traces too.
# The disk is a small tmpfs mounted in a mount namespace of the script's own,
# which takes root; elsewhere the check is skipped (status 77).
bin=$1 fixture=$2 python=${3:-}
if [ "${QV_PRIVATE_MOUNTS:-}" != 1 ]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: no mount namespace of our own can be made here (it takes root)"
    exit 77
  fi
  QV_PRIVATE_MOUNTS=1 exec unshare -m --propagation private "$0" "$@"
fi
disk=$(mktemp -d) || exit 1
scratch=$(mktemp -d) || exit 1
trap 'umount "$disk" 2>/dev/null; rmdir "$disk"; rm -rf "$scratch"' EXIT
if ! mount -t tmpfs -o size=256k none "$disk"; then
  echo "skipped: no tmpfs can be mounted here"
  exit 77
fi
failed=0

# expect WHAT PROGRAM ARGUMENT...: the program ends with status 1, names the
# failure, writes no "wrote" line, and the disk holds what it held before,
# in every folder.
expect() {
  what=$1
  shift
  before=$(cd "$disk" && find . | sort)
  out=$("$@" 2>"$scratch/err")
  got=$?
  err=$(cat "$scratch/err")
  after=$(cd "$disk" && find . | sort)
  if [ "$got" -ne 1 ] || ! printf '%s\n' "$err" | grep -qF "No space left on device" ||
     printf '%s\n' "$out" | grep -q '^wrote' || [ "$before" != "$after" ]; then
    printf 'FAILED: %s: %s\n  exit %s\n  stderr: %s\n  on the disk before: %s\n  after: %s\n' \
      "$what" "$*" "$got" "$err" "$before" "$after"
    failed=1
  fi
}

expect "a capture larger than the disk" "$bin/gen-pcap" "$disk/calls.pcap" 2000
if [ -n "$python" ]; then
  here=$(dirname "$0")
  expect "a trace larger than the disk" "$python" "$here/gen_sdl_trace.py" "$disk/sdl.txt" 1
  # 200 files of about 2.5 KB: the disk takes some of them, not all.
  expect "a folder of small files larger than the disk" "$python" "$here/gen_small_folder.py" "$disk/small" 200 4000
  expect "a folder of traces larger than the disk" "$python" "$here/gen_sdl_folder.py" "$disk/sdl/rolled" 3 0.1
  expect "cloud logs larger than the disk" "$python" "$here/gen_cloud_logs.py" --out "$disk/cloud" --mb 0.2
  expect "hostile inputs larger than the disk" "$python" "$here/gen_bombs.py" "$disk/bombs"
  # Into a folder that holds a file already: the file stays, alone.
  mkdir "$disk/kept" && echo "kept" > "$disk/kept/SDL001_100_000001.txt"
  expect "a folder of small files into a folder of others" "$python" "$here/gen_small_folder.py" "$disk/kept" 200 4000
  rm -r "$disk/kept"
fi
# Nearly full: the export does not fit in what is left.
head -c 250000 /dev/zero > "$disk/filler"
expect "an export larger than what is left" "$bin/quorvane-bench" --detail "$disk/detail.txt" "$fixture"
exit "$failed"

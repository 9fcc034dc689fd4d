#!/bin/sh
# A window bench given a folder reads every file below it and shows rows;
# given input that leaves the list without a row (a file that is no trace, an
# empty folder) it names the fault on stderr and exits with status 1, never
# a crash.
#   check-without-rows.sh BENCH WORD FOLDER
bench=$1 word=$2 folder=$3
out=$("$bench" --repeat 1 "$folder" 2>&1) || { printf 'the folder failed:\n%s\n' "$out"; exit 1; }
printf '%s\n' "$out" | grep -q '^messages=[1-9]' || { printf 'no rows from the folder:\n%s\n' "$out"; exit 1; }
empty=$(mktemp -d) || exit 1
trap 'rmdir "$empty"' EXIT
for input in "$folder/notes.txt" "$empty"; do
  out=$("$bench" --repeat 1 "$input" 2>&1)
  status=$?
  if [ "$status" -ne 1 ] || ! printf '%s\n' "$out" | grep -qF "$word"; then
    printf '%s: exit %s\n%s\n' "$input" "$status" "$out"
    exit 1
  fi
done

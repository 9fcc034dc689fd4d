#!/usr/bin/env bash
# Fails, naming each file and line, when a file of src/ includes a folder of src/ that its floor may not
# reach, or a file of tools/ includes one at all. Run by the build and by ctest (layers_hold).
# Usage: check_layers.sh [SOURCE_ROOT]
#
# Each floor is one library of the build (CMakeLists.txt, "GUI-free core") and links the floors right
# below it, as this table says: a floor may include its own folders and every floor it reaches through
# the table. tools/ shares no code with src/.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# floor: its folders of src/ | the floors right below it
floors='
base:        base text          |
model:       model cdr          | base
decoders:    decoders           | model
correlation: correlation        | decoders
parsers:     parsers            | correlation
update:      update net         | base
views:       filtering callflow | correlation
app:         app                | parsers update
gui:         ui                 | app views
'

cd "$root"
{
  printf '%s\n' "$floors" | sed 's/^/=/'
  # Every folder of src/: one on no floor is a fault even where it includes nothing.
  for dir in src/*/; do printf '/%s\n' "$(basename "$dir")"; done
  grep -rnE --include='*.h' --include='*.cpp' --include='*.in' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][a-z_]+/' src tools || true
} | awk '
  # The table.
  /^=/ {
    row = substr($0, 2)
    if (row !~ /:/) next
    name = row; sub(/:.*/, "", name)
    rest = row; sub(/^[^:]*:/, "", rest)
    split(rest, parts, "|")
    n = split(parts[1], fs, " ")
    for (i = 1; i <= n; i++) floorOf[fs[i]] = name
    below[name] = parts[2]
    next
  }
  /^\// {
    folder = substr($0, 2)
    if (!(folder in floorOf)) {
      print "src/" folder "/ is on no floor: name it in scripts/check_layers.sh and CMakeLists.txt" > "/dev/stderr"
      faults++
    }
    next
  }
  {
    file = $0; sub(/:.*/, "", file)
    target = $0; sub(/^[^:]*:[0-9]+:[^"<]*["<]/, "", target); sub(/\/.*/, "", target)
    if (!(target in floorOf)) next
    if (file ~ /^tools\//) {
      print $0 ": tools/ shares no code with src/ (it includes " target "/)" > "/dev/stderr"
      faults++
      next
    }
    folder = file; sub(/^src\//, "", folder); sub(/\/.*/, "", folder)
    if (!(folder in floorOf)) next
    from = floorOf[folder]; to = floorOf[target]
    if (!Reaches(from, to)) {
      print $0 ": the " from " floor (src/" folder "/) may not include " target "/ of the " to " floor" > "/dev/stderr"
      faults++
    }
  }
  # True when floor `to` is `from` or lies below it.
  function Reaches(from, to,    n, i, fs) {
    if (from == to) return 1
    n = split(below[from], fs, " ")
    for (i = 1; i <= n; i++) if (Reaches(fs[i], to)) return 1
    return 0
  }
  END {
    if (faults) {
      print "layers: " faults " fault(s) against the floors" > "/dev/stderr"
      exit 1
    }
    print "layers hold: every include of src/ stays on its floor or reaches one below it"
  }'

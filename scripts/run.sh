#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorvane on the given files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
if [ -x "$root/build/bin/quorvane" ]; then
  exec "$root/build/bin/quorvane" "$@"
fi
echo "The desktop window is not built yet; the headless reader is at build/bin/quorvane-bench."

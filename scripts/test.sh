#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (QV_JOBS caps the parallel jobs).
#   --with-sanitizers  also builds the core tests with ASan+UBSan in build-asan/ and runs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build" --output-on-failure -j"${QV_JOBS:-$(nproc)}" --timeout 300
if [ "${1:-}" = "--with-sanitizers" ]; then
  # -O1 keeps the instrumented build affordable on small CI machines.
  "$root/scripts/build.sh" "$root/build-asan" -DQV_SANITIZE=ON -DQV_BUILD_GUI=OFF \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j"${QV_JOBS:-$(nproc)}" --timeout 600
fi

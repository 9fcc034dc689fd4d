#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (QV_JOBS caps the parallel jobs).
#   --with-sanitizers  also builds the core tests and the window tests (test_ui, offscreen) with
#                      ASan+UBSan in build-asan/ and runs them; that tree builds no application,
#                      no benchmark and not the floors' include check and whole-archive links
#                      (the same in every tree: the main build makes them).
#   --with-tsan        also builds the core tests with ThreadSanitizer in build-tsan/ and runs them
#                      (a load on several workers while another thread reads what the windows read).
# Both options may be given. In every tree the test programs' own sources are built at
# QV_TEST_OPTIMIZE (-O1, or -Og in the sanitizer trees); the code they test keeps the tree's level.
# The main build fails on a warning in our own src/ or tools/ (QV_WARNINGS_GATE, see build.sh);
# QV_WARNINGS_GATE=0 turns that off, QV_WARNINGS_ALLOW lets named files pass.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sanitizers=0
tsan=0
for arg in "$@"; do
  case "$arg" in
    --with-sanitizers) sanitizers=1 ;;
    --with-tsan) tsan=1 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done
# Runs ctest in a tree (then its other arguments) and names why each skipped
# test skipped, from the run's JUnit file: ctest lists them without their
# output. The reasons are printed also when tests failed; the run's status
# is ctest's.
run_tests() {
  local tree="$1" status=0
  shift
  ctest --test-dir "$tree" --output-junit "$tree/ctest-results.xml" "$@" || status=$?
  python3 "$root/scripts/skip_reasons.py" "$tree/ctest-results.xml" || true
  return "$status"
}
"$root/scripts/deps.sh"
QV_WARNINGS_GATE="${QV_WARNINGS_GATE:-1}" "$root/scripts/build.sh" "$root/build"
export QT_QPA_PLATFORM=offscreen
run_tests "$root/build" --output-on-failure -j"${QV_JOBS:-$(nproc)}" --timeout 300
if [ "$sanitizers" = 1 ]; then
  # -O1 keeps the instrumented build affordable on small CI machines.
  "$root/scripts/build.sh" "$root/build-asan" -DQV_SANITIZE=ON -DQV_BUILD_GUI=ON -DQV_TESTS_ONLY=ON \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_tests "$root/build-asan" --output-on-failure -j"${QV_JOBS:-$(nproc)}" --timeout 600
fi
if [ "$tsan" = 1 ]; then
  "$root/scripts/build.sh" "$root/build-tsan" -DQV_TSAN=ON -DQV_BUILD_GUI=OFF -DQV_TESTS_ONLY=ON \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1
  # halt_on_error: a race fails its test instead of only printing.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_tests "$root/build-tsan" --output-on-failure -j"${QV_JOBS:-$(nproc)}" --timeout 900
fi

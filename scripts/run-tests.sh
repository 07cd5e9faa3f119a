#!/usr/bin/env bash
# Builds the sanitizer configuration, runs the fuzzers briefly, starts the private print server and runs every
# test. The print server is stopped on every exit path.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PELLOR_TEST_BUILD:-build/asan}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLOR_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"

if [ "${PELLOR_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/run-fuzzers.sh
fi

cups_dir=$(mktemp -d /tmp/pellor-cups.XXXXXX)
stop_cups() {
  bash tests/support/cups-test-server stop "$cups_dir" || true
  rm -rf "$cups_dir"
}
trap stop_cups EXIT

# A free port on the loopback interface.
port=
for _ in $(seq 1 50); do
  candidate=$((20000 + RANDOM % 20000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free port for the print server" >&2; exit 1; }
bash tests/support/cups-test-server start "$cups_dir" "$port"

export CUPS_SERVER="127.0.0.1:$port"
export PELLOR_CUPS_DIR="$cups_dir"
export PELLOR_REQUIRE_CUPS=1
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

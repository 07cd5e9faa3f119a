#!/usr/bin/env bash
# Builds the sanitizer configuration (clang: AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzers'
# coverage, one build tree for the tests and the fuzz targets), runs the fuzzers briefly, starts the private
# print server and runs every test. The print server is stopped on every exit path. Ends with a timing table
# of the phases and the test runner's closing line.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PELLOR_TEST_BUILD:-build/asan}
jobs=${JOBS:-$(nproc)}

declare -a phase_names=() phase_seconds=() phase_cpu=()
phase_start=0
phase_cpu_start=0
# CPU seconds (user + system) of every finished child process so far.
# `times` must run in this shell, not in a command substitution (which would report its own children): it writes
# into a file and the total lands in cpu_now.
times_file=$(mktemp /tmp/pellor-times.XXXXXX)
cpu_now=0
children_cpu() {
  times >"$times_file"
  cpu_now=$(tail -n 1 "$times_file" | awk '{ n = 0; for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } printf "%.1f", n }')
}
begin_phase() { phase_start=$(date +%s.%N); children_cpu; phase_cpu_start=$cpu_now; }
end_phase() {
  phase_names+=("$1")
  phase_seconds+=("$(awk -v a="$phase_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')")
  children_cpu
  phase_cpu+=("$(awk -v a="$phase_cpu_start" -v b="$cpu_now" 'BEGIN { printf "%.2f", (b - a) / 60 }')")
}
print_timings() {
  echo
  printf '%-10s %13s %12s\n' phase "wall seconds" "CPU minutes"
  for i in "${!phase_names[@]}"; do
    printf '%-10s %13s %12s\n' "${phase_names[$i]}" "${phase_seconds[$i]}" "${phase_cpu[$i]}"
  done
}

begin_phase
bash scripts/configure-sanitizer.sh "$build"
end_phase configure

begin_phase
cmake --build "$build" -j "$jobs"
end_phase build

if [ "${PELLOR_SKIP_FUZZ:-0}" != 1 ]; then
  begin_phase
  PELLOR_FUZZ_BUILD="$build" bash scripts/run-fuzzers.sh
  end_phase fuzz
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

# The crash tests kill a child at seeded moments. Each run draws a new seed unless one is given, and prints
# it, so that a failing moment can be replayed with PELLOR_CRASH_SEED=<seed>.
export PELLOR_CRASH_SEED=${PELLOR_CRASH_SEED:-$(( (RANDOM << 15 | RANDOM) + 1 ))}
# Every kill point (PELLOR_CRASH_FULL=1) takes over half an hour; a run samples seeded moments that fit its time.
export PELLOR_STORE_CRASH_ROUNDS=${PELLOR_STORE_CRASH_ROUNDS:-100}
export PELLOR_ARCHIVE_CRASH_ROUNDS=${PELLOR_ARCHIVE_CRASH_ROUNDS:-25}
export PELLOR_QUEUE_CRASH_ROUNDS=${PELLOR_QUEUE_CRASH_ROUNDS:-30}
echo "crash tests: seed $PELLOR_CRASH_SEED (replay with PELLOR_CRASH_SEED=$PELLOR_CRASH_SEED make test)"

log=$(mktemp /tmp/pellor-ctest.XXXXXX)
begin_phase
set +e
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
end_phase tests

print_timings
grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true
rm -f "$log" "$times_file"
exit "$status"

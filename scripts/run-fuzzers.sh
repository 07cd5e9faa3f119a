#!/usr/bin/env bash
# Builds every libFuzzer target (in the sanitizer build tree that the tests use) and runs each one briefly over
# its seed corpus (tests/fixtures/fuzz/<target>/), several at a time. A crash, a leak or any undefined behaviour
# fails the run; the input that caused it is kept in the artifacts folder, whose path is printed with the
# command that replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PELLOR_FUZZ_BUILD:-build/asan}
jobs=${JOBS:-$(nproc)}
seconds=${PELLOR_FUZZ_SECONDS:-10}
artifacts=${PELLOR_FUZZ_ARTIFACTS:-$PWD/build/fuzz-artifacts}
# Targets over small texts whose inputs are covered within seconds run shorter, to keep the test run short.
brief_seconds=${PELLOR_FUZZ_BRIEF_SECONDS:-4}
brief_fuzzers=" ledger_columns_fuzzer forwarded_files_fuzzer row_drag_text_fuzzer lightroom_plugin_files_fuzzer "
brief_fuzzers+=" proc_stat_fuzzer settings_fuzzer measured_chart_fuzzer job_store_rows_fuzzer "

bash scripts/configure-sanitizer.sh "$build" --if-missing
cmake --build "$build" --target pellor_fuzzers -j "$jobs"

mapfile -t fuzzers < <(find "$build/fuzz" -maxdepth 1 -type f -name '*_fuzzer' -perm -u+x | sort)
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets yet"
  exit 0
fi

work=$(mktemp -d /tmp/pellor-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

run_one() {
  local fuzzer=$1 seconds=$2 work=$3 artifacts=$4
  local name corpus found
  name=$(basename "$fuzzer")
  case "$brief_fuzzers" in *" $name "*) seconds=$brief_seconds ;; esac
  corpus="$work/$name"
  found="$work/found-$name"
  mkdir -p "$corpus" "$found"
  if [ -d "tests/fixtures/fuzz/$name" ]; then cp -r "tests/fixtures/fuzz/$name/." "$corpus/"; fi
  if ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
       "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$found/" \
       "$corpus" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name ok"
  else
    echo "fuzz: $name FAILED" >&2
    tail -n 60 "$work/$name.log" >&2
    mkdir -p "$artifacts/$name"
    cp "$work/$name.log" "$artifacts/$name/"
    local input kept=0
    for input in "$found"/*; do
      [ -f "$input" ] || continue
      cp "$input" "$artifacts/$name/"
      kept=1
      echo "fuzz: $name: reproducer kept at $artifacts/$name/$(basename "$input")" >&2
      echo "fuzz: replay with: $fuzzer $artifacts/$name/$(basename "$input")" >&2
    done
    if [ "$kept" = 0 ]; then echo "fuzz: $name: no reproducer was written; log kept in $artifacts/$name" >&2; fi
    return 1
  fi
}
export -f run_one
export brief_seconds brief_fuzzers
if ! printf '%s\n' "${fuzzers[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$work" "$artifacts"; then
  echo "fuzz: failures; reproducers and logs are in $artifacts" >&2
  exit 1
fi

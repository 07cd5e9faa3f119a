#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each one briefly over its seed corpus
# (tests/fixtures/fuzz/<target>/), several at a time. Any crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PELLOR_FUZZ_BUILD:-build/fuzz}
jobs=${JOBS:-$(nproc)}
seconds=${PELLOR_FUZZ_SECONDS:-10}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLOR_FUZZ=ON >/dev/null
cmake --build "$build" --target pellor_fuzzers -j "$jobs"

mapfile -t fuzzers < <(find "$build/fuzz" -maxdepth 1 -type f -name '*_fuzzer' -perm -u+x | sort)
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets yet"
  exit 0
fi

work=$(mktemp -d /tmp/pellor-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT

run_one() {
  local fuzzer=$1 seconds=$2 work=$3
  local name corpus
  name=$(basename "$fuzzer")
  corpus="$work/$name"
  mkdir -p "$corpus"
  if [ -d "tests/fixtures/fuzz/$name" ]; then cp -r "tests/fixtures/fuzz/$name/." "$corpus/"; fi
  if "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$work/$name-" \
       "$corpus" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name ok"
  else
    echo "fuzz: $name FAILED" >&2
    tail -n 60 "$work/$name.log" >&2
    return 1
  fi
}
export -f run_one
printf '%s\n' "${fuzzers[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$work"

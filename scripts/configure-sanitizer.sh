#!/usr/bin/env bash
# Configures the sanitizer build tree that the tests and the fuzz targets share: clang with AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzzers' coverage. The benchmarks are built there too (never run), so that a
# change that breaks one fails the build as a broken test would. Usage: configure-sanitizer.sh <build> [--if-missing]
# A tree configured earlier with another compiler cannot be switched in place, so it is started afresh.
# PELLOR_COMPILER_LAUNCHER (e.g. ccache) is passed to CMake when it is set.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  echo "$build was configured with another compiler; configuring it afresh"
  rm -rf "$build"
fi
if [ "${2:-}" = --if-missing ] && [ -f "$build/CMakeCache.txt" ]; then exit 0; fi

launcher=()
if [ -n "${PELLOR_COMPILER_LAUNCHER:-}" ]; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$PELLOR_COMPILER_LAUNCHER" -DCMAKE_C_COMPILER_LAUNCHER="$PELLOR_COMPILER_LAUNCHER")
fi
# PELLOR_NO_PCH=1 turns the precompiled headers off, so that the cache can serve several checkouts.
if [ "${PELLOR_NO_PCH:-0}" = 1 ]; then launcher+=(-DPELLOR_NO_PCH=ON); fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLOR_SANITIZE=ON -DPELLOR_BENCH=ON \
  "${launcher[@]}" >/dev/null

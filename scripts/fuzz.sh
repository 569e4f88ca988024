#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds (default 30) under
# AddressSanitizer and UndefinedBehaviorSanitizer, FUZZ_JOBS of them at a
# time (default 2), each from its seed corpus fuzz/corpus/<name> with its
# dictionary fuzz/dict/<name>.dict. The targets are those built in
# build-asan/ (scripts/sanitize.sh asan builds them).
#
# A finding is a crash, a sanitizer report, a leak, an input that runs
# longer than FUZZ_TIMEOUT seconds (default 20) or memory beyond 2.5 GB;
# the run then fails and the input is kept in build-asan/fuzz-findings/.
# New inputs that reach new code are kept in build-asan/fuzz-corpus/.
#
#   scripts/fuzz.sh [SECONDS] [name...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
build=build-asan
bin="$build/fuzz"
if [ ! -f "$bin/targets.txt" ]; then
  echo "No fuzz targets in $bin: run scripts/sanitize.sh asan first." >&2
  exit 2
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then mapfile -t targets < "$bin/targets.txt"; fi
parallel="${FUZZ_JOBS:-2}"
timeout="${FUZZ_TIMEOUT:-20}"
logs="$build/fuzz-logs"
findings="$build/fuzz-findings"
mkdir -p "$logs" "$findings"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
export QT_QPA_PLATFORM=offscreen

fuzz_one() {
  local name="$1"
  local corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  "$bin/fuzz_$name" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2560 \
    -print_final_stats=1 -dict="fuzz/dict/$name.dict" -artifact_prefix="$findings/$name-" \
    "$corpus" "fuzz/corpus/$name" >"$logs/$name.log" 2>&1
}

# Starts the targets, at most $parallel at once, and notes each one's end.
declare -A status
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  rm -f "$logs/$name.status"
  ( code=0; fuzz_one "$name" || code=$?; echo "$code" >"$logs/$name.status" ) &
  running=$((running + 1))
done
wait

failed=0
printf '%-20s %12s %10s %s\n' target executions exec/s result
for name in "${targets[@]}"; do
  code=$(cat "$logs/$name.status" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$name.log" | tail -1)
  result=ok
  if [ "$code" != 0 ]; then result="FINDING (exit $code, log $logs/$name.log)"; failed=1; fi
  status[$name]=$result
  printf '%-20s %12s %10s %s\n' "$name" "${runs:-?}" "${rate:-?}" "$result"
done
if [ "$failed" != 0 ]; then
  for name in "${targets[@]}"; do
    if [ "${status[$name]}" != ok ]; then
      echo "== $name =="
      grep -v '^#\|^INFO: \|^MS: \|^stat::' "$logs/$name.log" | tail -60
    fi
  done
  exit 1
fi

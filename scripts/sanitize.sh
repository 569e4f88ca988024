#!/usr/bin/env bash
# Builds the project a second and a third time with clang and runs the tests
# of each build under its sanitizers:
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer (and leaks):
#                engine, tools, workbench, their tests and the fuzz targets
#   build-tsan/  ThreadSanitizer: engine, tools and their tests
# Any report ends the program that made it with exit code 86; a report of a
# child program whose exit code a test does not look at is caught too, as
# every report is also written under <build>/sanitizer-reports/.
#
#   scripts/sanitize.sh [asan|tsan]...   (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
export CC=clang-14 CXX=clang++-14
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14

# Lean builds: -O1 keeps the stack traces readable and the runs quick.
common="-O1 -g -fno-omit-frame-pointer"

configure_and_build() {
  local dir="$1" flags="$2"
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$common $flags -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="$common $flags -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# Runs the suite with the options given; fails on a failed test or on any
# report written meanwhile.
run_suite() {
  local dir="$1"
  local reports="$dir/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    echo "== sanitizer reports of $dir =="
    cat "$reports"/*
    status=1
  fi
  return "$status"
}

asan() {
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer: build-asan =="
  configure_and_build build-asan "-fsanitize=address,undefined -fno-sanitize-recover=all" \
    -DPLUMORA_FUZZ=ON
  local reports="$PWD/build-asan/sanitizer-reports"
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:exitcode=86:log_path=$reports/asan" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86:log_path=$reports/ubsan" \
    run_suite build-asan
}

tsan() {
  echo "== ThreadSanitizer: build-tsan =="
  configure_and_build build-tsan "-fsanitize=thread" -DPLUMORA_WORKBENCH=OFF
  local reports="$PWD/build-tsan/sanitizer-reports"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=86:log_path=$reports/tsan" \
    run_suite build-tsan
}

kinds=("$@")
if [ ${#kinds[@]} -eq 0 ]; then kinds=(asan tsan); fi
for kind in "${kinds[@]}"; do
  case "$kind" in
    asan) asan ;;
    tsan) tsan ;;
    *) echo "unknown sanitizer build: $kind (asan or tsan)" >&2; exit 2 ;;
  esac
done

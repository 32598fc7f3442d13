#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test:
# once in an optimised build, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each fuzz target for a short fixed time. A stage that fails is named
# and the run goes on with the stages that do not need it, so one run shows
# every failure; the run then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The set-up above installed the packages some tests need (the chinese-poetry
# classics): here a test that finds one missing fails, where a clone that
# never ran the set-up skips it with its reason (tests/support/Fixtures.h).
export PW_REQUIRE_FIXTURES=1

jobs=$(nproc)
# Each stage says how long it took and the CPU time it used (its processes'
# user and system seconds): on a busy machine the wall time says little, the
# CPU time what a quiet one would take. The tours, which run beside the
# stages, say their own: the shell counts a child's time once it has ended,
# so theirs would land on whichever stage they ended in.
stage_t0=$SECONDS stage_cpu0=0 stage_name= tours_cpu=0 tours_times=
times_file=$(mktemp /tmp/pw-times-XXXXXX)
cleanup() {
  rm -f "$times_file"
  # Everything the tours started is in their session, whatever process group
  # ctest gave a test.
  if [ -n "${tours_pid:-}" ]; then
    pkill -TERM -s "$tours_pid" 2>/dev/null
    wait "$tours_pid" 2>/dev/null
  fi
  return 0
}
trap cleanup EXIT
stage() {
  local now cpu
  # `times` prints the shell's own times, then its children's (those waited
  # for), in this shell: not in a pipe or $(...), whose subshell has none.
  times >"$times_file"
  now=$SECONDS
  cpu=$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } printf "%d", n }' \
    "$times_file")
  # Once the tours' shell has ended and is gone (its time then counted
  # among this shell's children), its time, all of it theirs, is taken out.
  if [ -n "$tours_times" ] && [ -s "$tours_times" ] && ! kill -0 "$tours_pid" 2>/dev/null; then
    tours_cpu=$(awk '{ for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } } END { printf "%d", n }' \
      "$tours_times")
    tours_times=
  fi
  cpu=$((cpu - tours_cpu))
  [ -n "$stage_name" ] && echo "-- $stage_name: $((now - stage_t0)) s, $((cpu - stage_cpu0)) CPU s"
  stage_name=$1 stage_t0=$now stage_cpu0=$cpu
}
# Every build here starts from nothing, so each compiles its targets in unity
# batches (PW_UNITY): well under half the CPU time of one file at a time.
# (A precompiled header of GoogleTest, GoogleMock and the standard headers
# saved nothing: loading its 110 MB cost a test source as much CPU as the
# parsing it spared.)
build_suite() {
  local dir=$1; shift
  stage "$dir: build"
  cmake -S . -B "$dir" -DPW_UNITY=ON "$@" || return 1
  "${yield[@]}" cmake --build "$dir" -j "$jobs"
}
# Twice as many test programs as cores: a test program also waits (for its
# workers to start, for answers over the loopback interface, for a timer),
# and with one a core the cores stood idle a sixth of the sanitizer tests'
# time on two cores, the longest programs ending alone.
unit_tests() {
  stage "$1: tests"
  "${yield[@]}" ctest --test-dir "$1" -j $((jobs * 2)) --output-on-failure --timeout 300 -E '_xvfb$' -LE long
}

# The app's runs under Xvfb (the tours) mostly wait for the app to settle: a
# tour's processes used about a seventh of its time in CPU. So they run in
# the background, four times as many side by side as there are cores, from
# the end of the optimised build on, beside the stages that keep the cores
# busy, which yield to them (nice). Their output is shown when they end.
tours_pid=
tours_log=
yield=()
start_tours() {
  local dir=$1
  ctest --test-dir "$dir" -N -R '_xvfb$' | grep -q '^Total Tests: [1-9]' || return 0
  tours_log="$dir/tours.log"
  tours_times="$dir/tours.times"
  rm -f "$tours_times"
  echo "== the tours run beside what follows (their output: $tours_log, shown when they end)"
  # A session of its own, so that an interrupted run ends all of it.
  setsid bash -c 'start=$SECONDS
    ctest --test-dir "$0" -j "$1" --output-on-failure -R "_xvfb\$"
    rc=$?
    times >"$0/tours.times"
    echo "-- the tours: $((SECONDS - start)) s, CPU user and system $(tail -1 "$0/tours.times")"
    exit $rc' "$dir" $((jobs * 4)) >"$tours_log" 2>&1 &
  tours_pid=$!
  yield=(nice -n 10)
}
finish_tours() {
  [ -n "$tours_pid" ] || return 0
  stage "waiting for the tours"
  local rc=0
  wait "$tours_pid" || rc=$?
  tours_pid=
  echo "== the tours"
  cat "$tours_log"
  return "$rc"
}

# A folder configured earlier with another generator, or another compiler
# (a pattern its path must match), is configured afresh.
fresh_for_generator() {
  local dir=$1 generator=$2 compiler=${3:-}
  [ -f "$dir/CMakeCache.txt" ] || return 0
  if ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$dir/CMakeCache.txt" ||
    { [ -n "$compiler" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*$compiler\$" "$dir/CMakeCache.txt"; }; then
    rm -rf "$dir"
  fi
}

echo "== optimised build"
# -O1 without debug information: optimised code paths at a fraction of -O2 -g's
# compile time, which dominates a CI run on two cores. The test programs' own
# sources are compiled unoptimised (PW_UNOPTIMISED_TEST_SOURCES): what they
# test stays optimised. The benchmarks are not built here: they measure only
# in a build of their own beside the tree before (the dev preset), and CI,
# which never ran them, spent 146 CPU s of a two-core run compiling them.
# Each test program runs its cases in one process (PW_TEST_EACH_CASE off):
# starting a process per case cost more than the cases themselves here.
# This build uses CMake's default generator (Make), as a fresh clone's
# `cmake -S . -B build && cmake --build build` does: Make sees only the
# dependencies between targets that are declared, where Ninja's single graph
# would hide a missing one. The other builds use Ninja.
failures=()
failed() {
  failures+=("$1")
  echo "== FAILED: $1"
}
fresh_for_generator build/release "Unix Makefiles"
if build_suite build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 \
  -DPW_UNOPTIMISED_TEST_SOURCES=ON -DPW_TEST_EACH_CASE=OFF; then
  start_tours build/release
  unit_tests build/release || failed "the optimised build's tests"
else
  failed "the optimised build"
fi
echo "== sanitizer build"
fresh_for_generator build/sanitize Ninja 'clang++'
# The app's runs under Xvfb (repaint check on, both screen sizes) belong to the
# optimised suite above; here they would only repeat, several times slower
# (and without them the programs that write their books are not built).
# Unoptimised (-O0): at -O1 its test sources compiled at about 1.3 to 1.9
# times the CPU time, more than the faster runs of the code they test saved
# (the tests' time goes mostly to process starts, the kernel and the
# uninstrumented libraries). Compiled by clang, which the fuzz targets need
# anyway: with the same checks and line tables it compiled the largest unit
# in 15.8 CPU s where GCC took 34.5, and this build is the costliest stage of
# a run on two cores. The optimised build and the app stay GCC's, so every
# change compiles under both.
if CC=clang CXX=clang++ build_suite build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DPW_SANITIZE=ON -DPW_XVFB_TESTS=OFF -DPW_TEST_EACH_CASE=OFF; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 unit_tests build/sanitize ||
    failed "the sanitizer build's tests"
else
  failed "the sanitizer build"
fi

if [ -d fuzz ] && ls fuzz/*/CMakeLists.txt >/dev/null 2>&1; then
  echo "== fuzzing"
  stage "build/fuzz: build"
  # -O1 with line tables only: a short run needs the fuzz targets built more
  # than it needs -O2 -g's few more inputs a second.
  if CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPW_UNITY=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
    -DPW_BUILD_TESTS=OFF -DPW_BUILD_FUZZ=ON && "${yield[@]}" cmake --build build/fuzz -j "$jobs" --target pw_fuzzers; then
    fuzz_built=1
  else
    fuzz_built=
    failed "the fuzz build"
  fi
  # Each target is one process: as many run side by side as there are cores.
  fuzz_one() {
    echo "-- $1"
    "$1" -seed=1 -max_total_time=10 -rss_limit_mb=2048 -print_final_stats=0 >/dev/null 2>"build/fuzz/$(basename "$1").log" \
      || { tail -50 "build/fuzz/$(basename "$1").log"; return 1; }
  }
  export -f fuzz_one
  if [ -n "$fuzz_built" ]; then
    stage "build/fuzz: runs"
    find build/fuzz/bin -maxdepth 1 -name 'fuzz_*' -type f -executable -print0 | sort -z \
      | "${yield[@]}" xargs -0 -r -n 1 -P "$jobs" bash -c 'fuzz_one "$0"' || failed "fuzzing"
  fi
fi
finish_tours || failed "the tours"
stage ""
if [ ${#failures[@]} -gt 0 ]; then
  printf '== FAILED: %s\n' "${failures[@]}"
  echo "$((${#failures[@]})) stages failed; the run took $SECONDS s"
  exit 1
fi
echo "all suites passed in $SECONDS s"

#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer (clang, so the
# fuzz targets come from the same build; the benchmarks are built too, without
# instrumentation, only so that they keep compiling), runs every test through
# CTest, runs the cursor thread's tests under ThreadSanitizer, then runs each
# fuzz target for a short bounded time. The sources are compiled in batches
# with precompiled headers and line tables only: a cold run fits a 2-core
# machine's hour. The time each step took is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step's wall time and the CPU time (user + system) of the processes it
# ran are printed at the end, with the whole run's CPU minutes. The children's
# CPU time is read with the shell's own `times`, in this shell: a command
# substitution would run it in a subshell, which has no children yet.
times_dir=$(mktemp -d)
cpu_mark() { times >"$times_dir/now"; }
cpu_marked() {
  awk 'NR == 2 { t = 0; for (i = 1; i <= NF; i++) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] } print t }' "$times_dir/now"
}
step() {
  local name=$1 w0 c0 rc=0
  shift
  w0=$(date +%s.%N)
  cpu_mark
  c0=$(cpu_marked)
  "$@" || rc=$?
  local c1 w1
  cpu_mark
  c1=$(cpu_marked)
  w1=$(date +%s.%N)
  awk -v n="$name" -v c0="$c0" -v c1="$c1" -v w0="$w0" -v w1="$w1" \
    'BEGIN { printf "%s\t%.1f\t%.1f\n", n, w1 - w0, c1 - c0 }' >>"$times_dir/steps"
  return $rc
}
report() {
  [ -f "$times_dir/steps" ] || return 0
  echo
  echo "== where the time went: wall seconds, CPU seconds (user + system) =="
  awk -F '\t' '{ printf "%-40s %8.1f %9.1f\n", $1, $2, $3; w += $2; c += $3 }
    END { printf "%-40s %8.1f %9.1f\n", "whole run", w, c
          printf "CPU minutes of the whole run: %.1f (the budget is 60)\n", c / 60 }' "$times_dir/steps"
  if [ -f "$build/ctest.log" ]; then
    echo "== the ten slowest CTest entries (wall seconds) =="
    # awk reads the whole sorted list: head would leave sort writing into a
    # closed pipe, and under pipefail its SIGPIPE would become the exit code.
    sed -nE 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$build/ctest.log" | sort -rn | awk 'NR <= 10'
  fi
}
build=${TESSARYN_TEST_BUILD:-build/test}
# The run ends with the code of the step that failed, whatever the report does.
finish() {
  local rc=$?
  report || true
  rm -rf "$@"
  exit "$rc"
}
trap 'finish "$times_dir"' EXIT
step check-tree scripts/check-tree.sh
jobs=${TESSARYN_JOBS:-$(nproc)}
# ccache keeps its cache outside the checkout (CI clones afresh each run);
# paths are taken relative to the build so that clones share it, and sources
# are matched by their preprocessed text, never by paths of another clone. An
# empty cache only adds its own work (about an eighth of each compile), so it
# is used only where its folder exists: make the folder on a machine that
# keeps it between runs.
launcher=()
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tessaryn-ccache}
if command -v ccache >/dev/null && [ -d "$CCACHE_DIR" ]; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1 CCACHE_NODIRECT=1
  # Precompiled headers are cached too, matched by their contents.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
step configure cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" \
  -DTESSARYN_SANITIZE=ON -DTESSARYN_WERROR=ON -DTESSARYN_FUZZ=ON -DTESSARYN_BENCH=ON -DTESSARYN_SHARED_LIBS=ON \
  -DTESSARYN_PCH=ON -DTESSARYN_UNITY=ON >/dev/null
# What the disk holds before and after the build, for a run that fills it.
df -h . | tail -n 1
# The build in the steps the time report names: the game and its tools, the
# test programs, the fuzz targets, the benchmarks.
targets_of() { ninja -C "$build" -t targets all | sed -nE "s/^($1[A-Za-z0-9_]*): [A-Za-z_]+.*$/\1/p" | sort -u; }
mapfile -t test_targets < <(targets_of test_)
mapfile -t fuzz_targets < <(targets_of fuzz_)
mapfile -t bench_targets < <(targets_of bench_)
step "build: game, tools" cmake --build "$build" -j "$jobs" --target tessaryn tools mksample
step "build: test programs" cmake --build "$build" -j "$jobs" --target "${test_targets[@]}"
[ ${#fuzz_targets[@]} -eq 0 ] || step "build: fuzz targets" cmake --build "$build" -j "$jobs" --target "${fuzz_targets[@]}"
[ ${#bench_targets[@]} -eq 0 ] || step "build: benchmarks" cmake --build "$build" -j "$jobs" --target "${bench_targets[@]}"
step "build: the rest" cmake --build "$build" -j "$jobs"
df -h . | tail -n 1
du -sh "$build"

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=0
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'finish "$times_dir" "$XDG_CONFIG_HOME"' EXIT
# intercept_tls_get_addr=0: this toolchain's leak checker guesses the bounds of
# other libraries' dynamic thread-local blocks from the bytes before them and
# now and then scans a wild range and crashes; those blocks are heap chunks
# reachable from the thread anyway, so leaks are still found.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

ctest_run() { ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 | tee "$build/ctest.log"; }
step ctest ctest_run

# The roads that start the game in processes of their own, again against an
# optimised game: two games several times faster than the sanitized ones meet
# each other's messages at other moments, and a race the slow build hides
# shows there. The game is a release (clang at -O2: a third of the CPU time
# the system compiler's -O3 takes); the sanitized test programs drive it,
# told by TESSARYN_PROGRAM_DIR which game to start.
roads=${TESSARYN_ROADS_BUILD:-build/roads}
step "roads: configure" cmake -S . -B "$roads" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTESSARYN_TESTS=OFF -DTESSARYN_WERROR=ON -DTESSARYN_PCH=ON -DTESSARYN_UNITY=ON >/dev/null
step "roads: build" cmake --build "$roads" -j "$jobs" --target tessaryn
roads_run() {
  TESSARYN_PROGRAM_DIR="$PWD/$roads" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 \
    -R '_SampleGameTest\.' | tee "$build/ctest-roads.log"
}
step "roads: run, optimised game" roads_run

# The cursor thread's cases again under ThreadSanitizer, in a build of their
# own that holds only what they link (the platform layer and the cursor).
tsan=${TESSARYN_TSAN_BUILD:-build/tsan}
step "tsan: configure" cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" \
  -DTESSARYN_TSAN=ON -DTESSARYN_WERROR=ON >/dev/null
step "tsan: build" cmake --build "$tsan" -j "$jobs" --target test_cursor_threads
step "tsan: run" env TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt" "$tsan/test_cursor_threads"

# Fuzz: the readers a peer reaches over the network (its player packets, the
# link's datagrams, the chat server's handlers, the session objects) 30 s
# each, where a fault of theirs takes a minute or two to find; the others
# share tens of seconds, at least 2 s each.
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
peer_facing=" fuzz_PlayerClientPackets fuzz_PlayerServerPackets fuzz_LinkDatagrams fuzz_ChatHandlers fuzz_SessionObjects "
fuzz_all() {
  local budget each others=0 seconds t name corpus seeds d
  budget=${TESSARYN_FUZZ_SECONDS:-40}
  for t in "${targets[@]}"; do
    [[ $peer_facing == *" $(basename "$t") "* ]] || others=$((others + 1))
  done
  each=$(( budget / (others > 0 ? others : 1) ))
  [ "$each" -ge 2 ] || each=2
  for t in "${targets[@]}"; do
    name=$(basename "$t")
    seconds=$each
    [[ $peer_facing != *" $name "* ]] || seconds=30
    corpus=$(mktemp -d)
    # The seeds the target wrote with the game's writers, and the kept findings.
    seeds=()
    for d in "$build/fuzz/seeds/${name#fuzz_}" "fuzz/corpus/${name#fuzz_}"; do
      [ -d "$d" ] && seeds+=("$d")
    done
    echo "fuzzing $name for ${seconds}s"
    "$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "${seeds[@]}" >"$corpus.log" 2>&1 \
      || { tail -n 60 "$corpus.log"; echo "fuzz target $name failed"; return 1; }
    rm -rf "$corpus" "$corpus.log"
  done
}
if [ ${#targets[@]} -gt 0 ]; then
  step "fuzz (${#targets[@]} targets)" fuzz_all
fi

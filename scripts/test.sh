#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer (clang, so the
# fuzz targets come from the same build; the benchmarks are built too, only so
# that they keep compiling), runs every test through CTest, runs the cursor
# thread's tests under ThreadSanitizer, then runs each fuzz target for a short
# bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-tree.sh
build=${TESSARYN_TEST_BUILD:-build/test}
jobs=${TESSARYN_JOBS:-$(nproc)}
# ccache, when present, keeps its cache outside the checkout (CI clones afresh
# each run); paths are taken relative to the build so that clones share it, and
# sources are matched by their preprocessed text, never by paths of another clone.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/tessaryn-ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1 CCACHE_NODIRECT=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DTESSARYN_SANITIZE=ON -DTESSARYN_WERROR=ON -DTESSARYN_FUZZ=ON -DTESSARYN_BENCH=ON -DTESSARYN_SHARED_LIBS=ON >/dev/null
# What the disk holds before and after the build, for a run that fills it.
df -h . | tail -n 1
cmake --build "$build" -j "$jobs"
df -h . | tail -n 1
du -sh "$build"

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
# intercept_tls_get_addr=0: this toolchain's leak checker guesses the bounds of
# other libraries' dynamic thread-local blocks from the bytes before them and
# now and then scans a wild range and crashes; those blocks are heap chunks
# reachable from the thread anyway, so leaks are still found.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300

# The cursor thread's cases again under ThreadSanitizer, in a build of their
# own that holds only what they link (the platform layer and the cursor).
tsan=${TESSARYN_TSAN_BUILD:-build/tsan}
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DTESSARYN_TSAN=ON -DTESSARYN_WERROR=ON >/dev/null
cmake --build "$tsan" -j "$jobs" --target test_cursor_threads
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt" "$tsan/test_cursor_threads"

# Fuzz: tens of seconds in all, shared between the targets.
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -gt 0 ]; then
  budget=${TESSARYN_FUZZ_SECONDS:-40}
  each=$(( budget / ${#targets[@]} ))
  [ "$each" -ge 2 ] || each=2
  for t in "${targets[@]}"; do
    name=$(basename "$t")
    corpus=$(mktemp -d)
    # The seeds the target wrote with the game's writers, and the kept findings.
    seeds=()
    for d in "$build/fuzz/seeds/${name#fuzz_}" "fuzz/corpus/${name#fuzz_}"; do
      [ -d "$d" ] && seeds+=("$d")
    done
    echo "fuzzing $name for ${each}s"
    "$t" -max_total_time="$each" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "${seeds[@]}" >"$corpus.log" 2>&1 \
      || { tail -n 60 "$corpus.log"; echo "fuzz target $name failed"; exit 1; }
    rm -rf "$corpus" "$corpus.log"
  done
fi

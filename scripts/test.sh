#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite twice:
# a normal optimised build and an AddressSanitizer + UBSan build. Then a
# ThreadSanitizer build of only the tests whose work runs on several threads
# (with "Brevado" and the bundles they load) runs those tests.
#
# Every stage has a time limit, one and a half (builds) to four times (test
# runs) what two idle cores take, so that a hang fails its own stage with its
# name instead of running into the CI job's 90 minutes; the limits add up to
# 84 minutes. SX_JOBS sets the parallel jobs of the builds and the test runs
# (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${SX_JOBS:-$(nproc 2>/dev/null || echo 2)}
export SX_JOBS=$jobs
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# stage <minutes> <name> <command...>: runs the command, fails when it does or
# when it runs past its limit, and says how long it took.
stage() {
  local minutes=$1 name=$2 start=$SECONDS status=0
  shift 2
  echo "== $name (limit ${minutes} min)"
  timeout -k 30 "${minutes}m" "$@" || status=$?
  local took=$((SECONDS - start))
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "== $name: stopped at its limit of ${minutes} min"
  elif [ "$status" -ne 0 ]; then
    echo "== $name: failed ($status) after $((took / 60)) min $((took % 60)) s"
  else
    echo "== $name: $((took / 60)) min $((took % 60)) s"
  fi
  return "$status"
}

stage 8 "setup" bash scripts/setup.sh

stage 22 "normal build" bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage 8 "normal tests" ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

stage 28 "sanitizer build" bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug \
  -DSX_SANITIZE=ON -DSX_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
stage 8 "sanitizer tests" ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

# The programs whose tests run the system's own threads against each other:
# set-ups, saves and state loads beside the audio thread, the waiting lists of
# blocks that find the engine busy and the canvas hand-over (engine host), the
# next song prepared on its own thread, rate changes beside blocks and
# descriptions read during activations (instrument), the processor's
# audio-thread calls (VST3 plug-in) and the waiting lists themselves.
tsan_tests=(
  enginehost_EngineHostAudioThread_test
  enginehost_EngineHostOpcodes_test
  enginehost_EngineHostBridge_test
  enginehost_EngineCanvas_test
  instrument_MediaSongChange_test
  instrument_BrevadoSound_test
  instrument_ChipWrap_test
  vst3_ZEFAWrapperAudioThread_test
  vantor_WaitingEvents_test
)
stage 6 "thread sanitizer build" env SX_BUILD_TARGETS="${tsan_tests[*]}" \
  bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSX_TSAN=ON -DSX_BENCH=OFF
# GCC's ThreadSanitizer cannot always place its shadow memory under the
# kernel's address randomisation: run without it where the kernel allows.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
# Each program from tests/<folder>/, its folder the first word of its name.
stage 4 "thread sanitizer tests" env TSAN_OPTIONS=halt_on_error=1 bash -c '
  for t in "${@:2}"; do
    echo "-- $t"
    $1 "build-tsan/tests/${t%%_*}/$t" || exit 1
  done' tsan "${norandom[*]}" "${tsan_tests[@]}"
echo "== all tests passed"

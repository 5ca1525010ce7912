#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite twice:
# a normal optimised build and an AddressSanitizer + UBSan build. Then a
# ThreadSanitizer build of only the tests whose work runs on several threads
# (with "Brevado" and the bundles they load) runs those tests.
#
# Every stage has a time limit, so that a hang fails its own stage with its
# name instead of running into the CI job's 90 minutes: a test stage may take
# at most its own limit (two to four times what two idle cores take), and no
# stage runs past 85 minutes from the start, whatever the machine's load (a
# build on two busy cores takes up to three times as long as on idle ones, so
# the builds have no limit of their own but the run's). SX_JOBS sets the
# parallel jobs of the builds and the test runs (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${SX_JOBS:-$(nproc 2>/dev/null || echo 2)}
export SX_JOBS=$jobs
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

budget_end=$((SECONDS + 85 * 60))

# stage <minutes> <name> <command...>: runs the command, fails when it does or
# when it runs past its limit (0: none but the run's), and says how long it
# took. The limit is cut to what is left of the run's 85 minutes.
stage() {
  local minutes=$1 name=$2 start=$SECONDS status=0
  shift 2
  local left=$(((budget_end - SECONDS) / 60))
  if [ "$left" -lt 1 ]; then left=1; fi
  if [ "$minutes" -eq 0 ] || [ "$minutes" -gt "$left" ]; then minutes=$left; fi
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

stage 15 "setup" bash scripts/setup.sh

stage 0 "normal build" bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage 20 "normal tests" ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

stage 0 "sanitizer build" bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug \
  -DSX_SANITIZE=ON -DSX_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
stage 25 "sanitizer tests" ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

# The programs whose tests run the system's own threads against each other:
# set-ups, saves and state loads beside the audio thread (preset loads from
# another thread while blocks play among them), an offline bounce that waits
# for the next song, the waiting lists of blocks that find the engine busy
# and the canvas hand-over (engine host), the next song prepared on its own
# thread and waited for in real time and offline, rate changes beside blocks
# and descriptions read during activations (instrument), the processor's
# audio-thread calls (VST3 plug-in) and the waiting lists themselves.
tsan_tests=(
  enginehost_EngineHostAudioThread_test
  enginehost_EngineHostOpcodes_test
  enginehost_EngineHostBridge_test
  enginehost_EngineCanvas_test
  enginehost_EngineStateLoadSilence_test
  enginehost_EngineSongChange_test
  instrument_MediaSongChange_test
  instrument_MediaSongWait_test
  instrument_BrevadoSound_test
  instrument_ChipWrap_test
  vst3_ZEFAWrapperAudioThread_test
  vantor_WaitingEvents_test
)
stage 0 "thread sanitizer build" env SX_BUILD_TARGETS="${tsan_tests[*]}" \
  bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSX_TSAN=ON -DSX_BENCH=OFF
# GCC's ThreadSanitizer cannot always place its shadow memory under the
# kernel's address randomisation: run without it where the kernel allows.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
# Each program from tests/<folder>/, its folder the first word of its name.
stage 10 "thread sanitizer tests" env TSAN_OPTIONS=halt_on_error=1 bash -c '
  for t in "${@:2}"; do
    echo "-- $t"
    $1 "build-tsan/tests/${t%%_*}/$t" || exit 1
  done' tsan "${norandom[*]}" "${tsan_tests[@]}"
echo "== all tests passed"

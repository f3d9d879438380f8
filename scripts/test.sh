#!/usr/bin/env bash
# Installs what is missing, then:
# 1. builds everything with AddressSanitizer + UndefinedBehaviorSanitizer, the benchmarks and the
#    fuzz targets (build-asan/), runs every test there and every benchmark for one short iteration,
#    so that none stops starting unseen or disagrees with its peer unseen;
# 2. runs the threaded suites of the base, HTTP, session and screen-sharing libraries and the
#    controller's threaded pieces once more under ThreadSanitizer (build-tsan/, built at the lowest
#    priority while the tests of 1 run);
# 3. runs every fuzz target for 10 seconds on its seed corpus, beside the race tests.
# ORVANE_TEST_TIME_SCALE stretches every deadline of the tests on a slow machine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
# Most tests wait on sockets, displays and child programs: two at a time per core keep it busy.
test_jobs=$(( jobs * 2 ))
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/orvane-ccache}"
# Paths relative to the clone, so that another clone of the same commit finds the cache filled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# The test programs' precompiled headers are cacheable only with these.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

# build_suite DIR [CMAKE_OPTION...]: configures DIR and builds $targets (all when empty).
build_suite() {
  local dir=$1; shift
  local started=$SECONDS
  echo "== $dir"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
  echo "== $dir: built in $(( SECONDS - started )) s"
}
# test_suite DIR: runs the tests in DIR whose names match $tests (all when empty).
test_suite() {
  local started=$SECONDS status=0
  (cd "$1" && ctest --output-on-failure -j "$test_jobs" ${tests:+-R "$tests"}) || status=$?
  echo "== $1: tests done in $(( SECONDS - started )) s"
  return "$status"
}

# Line tables are all a failure's backtrace needs; full debug information costs a third of the build.
lines_only=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_DEBUG="-g1")

# clang builds our sources in a fifth of g++'s time at -O0 with the sanitizers, and in about half
# optimised; scripts/run.sh uses it for the same build/ folder.
export CC=clang CXX=clang++

# The sanitizer build runs every test: a second plain run of the same tests would find less. The
# benchmarks' short runs go there too (one build instead of an optimised one beside it, which cost
# a fifth of the command's time): they check that each starts and agrees with its peer, and the
# sanitizers check their paths on the way; the figures come from optimised builds by hand
# (bench/RESULTS.md). It builds the fuzz targets too (their coverage costs the tests little), for
# the last stage.
build_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON "${lines_only[@]}"

# Data races: the suites that run threads of their own (threads, monitor, logs, proxy client, tunnel,
# controller queue, credentials hand-over, participant list and whiteboard overlay, in a program of
# their own without the application object).
tsan_base='ProxyClient/[A-Za-z0-9]+|(Threads\.)?([A-Za-z]+/)?(Thread|TLSManager|MonitorLock|Log|ProxyClient|TcpHttp|ControllerEventQueue|ProxyCredentialsRequest|ParticipantList|WhiteboardOverlay)[A-Za-z]*'
# The session communicator's relay with its channels, connectors, keep-alive and reconnects, the
# directory walk and file transfer (sender thread, router, signal adapters).
tsan_session='FileSend|FileReceive|FileSendPipeline|FileTransfer|FileTransferSession|FileTransferSessionAbort|FileTransferSessionResume|FileTransferAbort|FileTransferResume|FileTransferSpentOffer|FileTransferNames|FileTransferHostileChunk|FileTransferChangedFile|ServerConnectorSuite|ServerConnectorRoutes|ServerConnectorSwitches|SessionChannel|SessionCommunicatorTest|SessionCommunicatorProxySuite|SessionCommunicatorDirectory|SessionCommunicatorWalk|SessionCommunicatorLimits|SessionCommunicatorPassword|SessionCommunicatorHang|SessionCommunicatorCredentials|SessionCommunicatorLeave|SessionCommunicatorPush|SessionExtendedRouting|SessionExtendedReceive|SessionPresenterHandOver|SessionKeepAliveTest|SessionKeepAliveSilent'
# The viewer's channel threads, and the presenter's screen and control channels with their session,
# capture and click pointers.
tsan_share='ProviderScreenChannelStatus|ProviderControlChannelBatch|ProviderControlChannelEnd|ProviderControlChannelZoom|ViewerScreenChannel|ViewerControlChannel|ViewerCommunicator'
# CMake's expressions take at most nine groups, so the session and sharing lists hold none.
tsan_options="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
# Many tests wait on displays, child programs and timers and leave the processors part of the
# time: the race build takes that time, at the lowest priority, while the sanitizer build's tests
# run, instead of a stage of its own after them.
tsan_log=$(mktemp)
(
  renice -n 19 "$BASHPID" >/dev/null
  targets="base_tests http_tests controller_thread_tests session_tests screenshare_tests" \
    build_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TSAN=ON -DORVANE_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
) >"$tsan_log" 2>&1 &
tsan_build=$!
tested=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  test_suite build-asan || tested=$?
started=$SECONDS
tsan_built=0
wait "$tsan_build" || tsan_built=$?
tail -n 40 "$tsan_log"
rm -f "$tsan_log"
echo "== build-tsan: waited $(( SECONDS - started )) s for the build after the tests"
# The sanitizer tests' result counts at the end, so that a failure there still lets the race and
# fuzz stages show theirs. (A bare `[ ] && [ ]` here would not stop the script: set -e ignores a
# failure anywhere but in a list's last command.)
if [ "$tsan_built" -ne 0 ]; then
  echo "== build-tsan: the build failed"
  exit 1
fi
# Short fuzz runs: new crashes in the parsers of outside bytes fail the run. Each target runs for
# a fixed time whatever else runs, so they go beside the race tests, which leave the processors
# idle much of the time; at the lowest priority, so the race tests keep their pace.
fuzz_jobs=$(( jobs < 4 ? jobs : 4 ))
fuzz_log=$(mktemp)
(renice -n 19 "$BASHPID" >/dev/null; FUZZ_BUILD=build-asan FUZZ_JOBS=$fuzz_jobs scripts/fuzz.sh 10) >"$fuzz_log" 2>&1 &
fuzz_run=$!
fuzz_started=$SECONDS
failed=0
tests="^((${tsan_base})\.|([A-Za-z]+/)?(${tsan_session}|${tsan_share})\.)" TSAN_OPTIONS="$tsan_options" \
  test_suite build-tsan || failed=1
# Of the mixed screen-sharing suites only the tests whose code runs threads (channel hand-overs,
# the recorder fed by the channels, the capturer's workers); the window and picture checks stay
# with the sanitizer build. ctest runs their suites whole, so they go by name, a process a suite.
tsan_share_tests=(
  'ProviderScreenChannelTest.fullScreenMatches*:ProviderScreenChannelTest.aNewCapturedSize*:ProviderScreenChannelTest.aFullScreenAskedWhilePaused*:ProviderScreenChannelTest.anAttachArrivingWhileADetachWaits*:ProviderScreenChannelTest.sessionCallbacks*'
  'ProviderControlChannelTest.clicksShowOnePointer*:ProviderControlChannelTest.shortClicks*:ProviderControlChannelTest.pointersExpire*:ProviderControlChannelTest.pausedMouseInformation*:ProviderControlChannelTest.grantingAnotherViewer*:ProviderControlChannelTest.serverRequests*:ProviderControlChannelTest.aReleaseEndsControl*:ProviderControlChannelTest.theHotkeyTakesControlBack*'
  'ViewerSession.remoteInputReaches*:ViewerSession.aLostScreenConnection*'
  'SessionRecorderSession.aRecordingStartedWhilePresenting*'
  'SessionRecorderTest.packetsFromSeveralThreads*'
  'DesktopMonitorOnXvfb.worker*:DesktopMonitorOnXvfb.aCopyIsBlanked*:DesktopMonitorOnXvfb.aCaptureAskedAhead*'
  'CurtainManagerTest.previewsFromAnotherThread*'
  'ViewerWindowLink.aCallWaitingForTheScreenThread*'
)
started=$SECONDS
share_runs=()
for filter in "${tsan_share_tests[@]}"; do
  (cd build-tsan/tests/screenshare &&
   TSAN_OPTIONS="$tsan_options" ./screenshare_tests --gtest_brief=1 --gtest_filter="$filter") &
  share_runs+=($!)
done
for run in "${share_runs[@]}"; do wait "$run" || failed=1; done
echo "== build-tsan: the threaded sharing tests done in $(( SECONDS - started )) s"
fuzzed=0
wait "$fuzz_run" || fuzzed=$?
cat "$fuzz_log"
rm -f "$fuzz_log"
echo "== fuzz: done $(( SECONDS - fuzz_started )) s after it started"
[ "$tested" -ne 0 ] && echo "== build-asan: tests FAILED (above)"
[ "$tested" -eq 0 ] && [ "$failed" -eq 0 ] && [ "$fuzzed" -eq 0 ]

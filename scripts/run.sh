#!/usr/bin/env bash
# Installs what is missing, builds the two programs in build/ and starts the client, or with
# --player [FILE] the recording player.
#
#   scripts/run.sh [--listen ADDRESS] [CLIENT ARGUMENTS]   the client; with the local service when
#                                                          the settings name no service
#   scripts/run.sh --second [CLIENT ARGUMENTS]             one more client against that local service
#   scripts/run.sh --player [FILE.vq4]                     the recording player
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/orvane-ccache}"
# The compiler and flags of the test command's optimised build, so that either reuses what the
# other built.
export CC=clang CXX=clang++
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1" >/dev/null
# The programs only: the tests and benchmarks are the test command's.
cmake --build build -j "$(nproc)" --target Orvane Tapeloom

if [ "${1:-}" = "--player" ]; then
  shift
  exec build/player/Tapeloom "$@"
fi
exec /usr/bin/python3 scripts/run_client.py --program build/controller/Orvane "$@"

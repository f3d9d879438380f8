#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and starts the client, or with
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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ "${1:-}" = "--player" ]; then
  shift
  exec build/player/Tapeloom "$@"
fi
exec /usr/bin/python3 scripts/run_client.py --program build/controller/Orvane "$@"

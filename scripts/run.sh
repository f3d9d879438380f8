#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and starts the client, or with
# --player [FILE] the recording player.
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
if [ -x build/controller/Orvane ]; then
  exec build/controller/Orvane "$@"
fi
echo "Built the libraries the client rests on (base, http, codec) and their tests."
echo "The Orvane program itself is not part of this build yet, so there is nothing to start."

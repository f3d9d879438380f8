#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests and the peers of the tests need on Debian 12.
# Packages already present are skipped, so a second run only checks.
set -euo pipefail

packages=(
  # build
  g++ clang cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  zlib1g-dev liblzo2-dev libntlm0-dev
  libx11-dev libxfixes-dev libxdamage-dev libxtst-dev libxrandr-dev libxext-dev libxcb1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  tzdata locales xvfb xauth desktop-file-utils libjpeg62-turbo-dev libjpeg-turbo-progs libssl-dev libmcrypt-dev openssl libxml2-utils
  python3 python3-lzo python3-pycryptodome
  squid dante-server microsocks nginx-light
  # the peers of the screen-sharing cost benchmark and its desktop programs
  x11vnc tigervnc-viewer feh xterm iproute2
  # GUI tests and the drawn resources
  trayer openbox x11-utils x11-xserver-utils xdotool xclip fonts-dejavu-core fonts-liberation2 python3-pil
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# Keep package scripts from starting system services (squid, nginx, danted) on install.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

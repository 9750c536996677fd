#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine:
# only the packages that are missing, without asking.
#   ./scripts/setup.sh
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail

packages=(g++ g++-mingw-w64-x86-64 wine64 cmake ninja-build googletest nlohmann-json3-dev
          osslsigncode openssl xvfb util-linux libseccomp-dev libz-mingw-w64-dev zlib1g-dev
          clang-14 libclang-rt-14-dev libbenchmark-dev lldb-19 python3-pefile
          clang-19 lld-19 procps strace
          python3 python3-yaml chromium firefox-esr)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq </dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi

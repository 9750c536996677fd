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
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
apt_install() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@" </dev/null >/dev/null
}
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq </dev/null
  apt_install "${missing[@]}"
fi

# The test PKI's time-stamps come from osslsigncode's own time-stamping
# authority (-TSA-certs, -TSA-key, -TSA-time), which 2.6 brought: bookworm
# carries 2.5, its backports 2.9. The backports suite is added from the
# archive the machine's own sources name.
osslsigncode_version=$(dpkg-query -W -f='${Version}' osslsigncode 2>/dev/null || echo 0)
if ! dpkg --compare-versions "$osslsigncode_version" ge 2.6; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ "$codename" != bookworm ]; then
    echo "setup: osslsigncode $osslsigncode_version is older than 2.6, and $codename has no backports known here" >&2
    exit 1
  fi
  backports=/etc/apt/sources.list.d/bookworm-backports.sources
  if [ ! -f "$backports" ]; then
    archive=$(sed -n 's/^URIs: *\([^ ]*\/debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1 || true)
    [ -n "$archive" ] || archive=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\/debian\) bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1 || true)
    [ -n "$archive" ] || { echo "setup: no Debian archive in the apt sources for bookworm-backports" >&2; exit 1; }
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$archive" | $SUDO tee "$backports" >/dev/null
  fi
  echo "setup: installing osslsigncode from bookworm-backports (2.6 or later)"
  $SUDO apt-get update -qq </dev/null
  apt_install -t bookworm-backports osslsigncode
fi

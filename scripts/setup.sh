#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Quick when everything is present already.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev
  libsecret-1-dev libfmt-dev zlib1g-dev protobuf-compiler libprotobuf-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  python3 pass gnupg gnome-keyring libsecret-tools dbus dbus-bin dbus-x11
  pinentry-curses  # gpg-agent's dialog at a terminal, which tests answer
  bash-completion zsh fish expect nodejs
  locales  # sources for localedef: tests of numbers under a decimal-comma locale
  unicode-data  # the Unicode Character Database the generated tables are checked against
  strace  # tests that trace which files the built program opens
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian's nodejs comes without npm (NodeSource's has it built in).
if command -v node >/dev/null && ! command -v npm >/dev/null; then
  $SUDO apt-get install -y -q --no-install-recommends npm
fi

# npm packages of the test peers, from the committed lock file.
if [ -f test/peers/package-lock.json ] && command -v npm >/dev/null; then
  (cd test/peers && npm ci --no-audit --no-fund --loglevel=error)
fi

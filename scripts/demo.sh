#!/usr/bin/env bash
# Sets up the machine, builds cvctl and runs it against the local sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target cvctl
CVCTL="$BUILD/cmd/cvctl/cvctl"
export CVCTL_CONFIG_DIR="$(mktemp -d)"
trap 'rm -rf "$CVCTL_CONFIG_DIR"' EXIT
run() { echo "\$ cvctl $*"; "$CVCTL" "$@"; echo; }
run version --client
run config init --site local

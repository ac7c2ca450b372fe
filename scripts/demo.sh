#!/usr/bin/env bash
# Sets up the machine, builds cvctl and runs it against the local sandbox:
# an API server and an OAuth 2.0 issuer on 127.0.0.1, a fresh configuration
# directory and the encrypted-file credential store.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target cvctl
CVCTL="$(cd "$BUILD" && pwd)/cmd/cvctl/cvctl"

WORK="$(mktemp -d)"
export CVCTL_CONFIG_DIR="$WORK/cvctl"
export HOME="$WORK/home"
mkdir -p "$HOME"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# start NAME SCRIPT ARGS...: starts a sandbox party, sets NAME_URL (and NAME_CA).
start() {
  local name=$1; shift
  local fifo="$WORK/$name.out"
  mkfifo "$fifo"
  python3 "$@" >"$fifo" 2>"$WORK/$name.err" </dev/null &
  pids+=($!)
  exec {fd}<"$fifo"
  local url ca=""
  read -r url <&$fd
  if [[ " $* " == *" --tls "* ]]; then read -r ca <&$fd; fi
  printf -v "${name}_URL" '%s' "$url"
  printf -v "${name}_CA" '%s' "$ca"
}

start ISSUER test/sandbox/issuer.py --port 0 --audience urn:corvane:api --client-id demo-client \
  --jwt-secret demo-secret --auto-approve 1 --interval 1 --user demo@example.com
start API test/sandbox/apiserver.py --port 0 --tls --jwt-secret demo-secret

run() { echo "\$ cvctl $*"; "$CVCTL" "$@" || echo "(exit status $?)"; echo; }

run version --client
run config init
run config set --server "$API_URL" --cacert "$(base64 -w0 "$API_CA")" --insecure-skip-tls-verify=false \
  --issuer-endpoint "${ISSUER_URL%/}/" --audience urn:corvane:api --client-id demo-client --namespace demo
echo "\$ cat \$CVCTL_CONFIG_DIR/config"; cat "$CVCTL_CONFIG_DIR/config"; echo
# The passphrase of the encrypted-file credential store, typed at its prompt.
export DEMO_PASSPHRASE=demo-passphrase
login() {
  if command -v expect >/dev/null; then
    expect -c "
      log_user 1
      spawn $CVCTL --keyring-backend file auth login --skip-open
      expect -re {passphrase} { send \"\$env(DEMO_PASSPHRASE)\r\"; exp_continue } eof
    "
  else
    "$CVCTL" --keyring-backend file auth login --skip-open
  fi
}
echo "\$ cvctl --keyring-backend file auth login --skip-open"; login || true; echo
passrun() { echo "\$ cvctl $*"; printf '%s\n' "$DEMO_PASSPHRASE" | script -qec "$CVCTL $*" /dev/null || true; echo; }
passrun --keyring-backend file auth whoami
passrun --keyring-backend file version
passrun --keyring-backend file api-resources
passrun --keyring-backend file get pulsarclusters
passrun --keyring-backend file auth logout

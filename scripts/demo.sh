#!/usr/bin/env bash
# Sets up the machine, builds cvctl and runs it against the local sandbox:
# an API server and an OAuth 2.0 issuer on 127.0.0.1, a fresh configuration
# directory and the encrypted-file credential store.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The configuration of scripts/test.sh, so that running one after the other
# rebuilds nothing.
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_WERROR=ON >/dev/null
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

# show TEXT: the command line as printed; step ARGS...: runs cvctl ARGS,
# printing the line (or TEXT when given before), and ends the demo on failure.
shown=""
show() { shown=$1; }
step() {
  echo "\$ ${shown:-cvctl $*}"; shown=""
  "$CVCTL" "$@" || { echo "demo step failed with status $?" >&2; exit 1; }
  echo
}
# The passphrase of the encrypted-file credential store, typed at its prompt
# with the terminal's echo off; it is never printed.
export DEMO_PASSPHRASE=demo-passphrase
# filestep ARGS...: step with --keyring-backend file, on a terminal.
cat >"$WORK/type.exp" <<'EXP'
log_user 1
set timeout 120
spawn -noecho $env(CVCTL) --keyring-backend file {*}$argv
expect {
  -re {Enter passphrase to unlock [^\r\n]*} {
    log_user 0; send -- "$env(DEMO_PASSPHRASE)\r"; expect "\n"; send_user "\n"; log_user 1; exp_continue
  }
  eof
}
lassign [wait] pid spawnid os_error status
exit $status
EXP
filestep() {
  echo "\$ ${shown:-cvctl --keyring-backend file $*}"; shown=""
  expect "$WORK/type.exp" "$@" || { echo "demo step failed with status $?" >&2; exit 1; }
  echo
}
export CVCTL
command -v expect >/dev/null || { echo "the demo needs expect (scripts/setup.sh installs it)" >&2; exit 1; }

step version --client
step config init
show "cvctl config set --server $API_URL --cacert \"\$(base64 -w0 ca.pem)\" --insecure-skip-tls-verify=false --issuer-endpoint ${ISSUER_URL%/}/ --audience urn:corvane:api --client-id demo-client --namespace demo"
step config set --server "$API_URL" --cacert "$(base64 -w0 "$API_CA")" --insecure-skip-tls-verify=false \
  --issuer-endpoint "${ISSUER_URL%/}/" --audience urn:corvane:api --client-id demo-client --namespace demo
echo "\$ cat \$CVCTL_CONFIG_DIR/config"
sed -E 's/(certificate-authority-data: ).{24}.*/\1\<base64 of ca.pem\>/' "$CVCTL_CONFIG_DIR/config"; echo
filestep auth login --skip-open
filestep auth whoami
filestep version
filestep api-resources

# The main job: a Pulsar instance and a cluster in it, then the generic verbs.
filestep create pulsarinstance demo-instance
filestep create pulsarcluster demo-cluster --instance-name demo-instance --location us-central1 \
  --broker-replicas 1
filestep get pulsarinstances,pulsarclusters
filestep describe pulsarcluster demo-cluster

# A change through apply: three brokers.
cat >"$WORK/pulsarcluster.yaml" <<'YAML'
apiVersion: cloud.corvane.io/v1alpha1
kind: PulsarCluster
metadata:
  name: demo-cluster
spec:
  instanceName: demo-instance
  location: us-central1
  broker:
    replicas: 3
  bookkeeper:
    replicas: 3
YAML
echo "\$ cat pulsarcluster.yaml"; cat "$WORK/pulsarcluster.yaml"; echo
show "cvctl --keyring-backend file apply -f pulsarcluster.yaml"
filestep apply -f "$WORK/pulsarcluster.yaml"
filestep get pulsarcluster demo-cluster -o jsonpath='{.spec.broker.replicas}{"\n"}'
filestep delete pulsarcluster demo-cluster
filestep delete pulsarinstance demo-instance
filestep auth logout

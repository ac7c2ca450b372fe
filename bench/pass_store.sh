#!/usr/bin/env bash
# A logged-in `get pulsarinstances -o name` with the grant in `pass` (a
# throw-away GnuPG key without passphrase, its home and the password store
# under a temporary directory), cvctl beside kubectl on the same sandbox over
# https, in one run: wall time and CPU time (medians of RUNS runs) and how
# many times each cvctl run started `pass show`. kubectl is given the same
# service account's access token on the command line. With a second cvctl
# (say a build of an earlier commit), both are measured side by side. Run by
# hand:
#   bench/pass_store.sh [build-dir] [runs] [other-build-dir]
# Needs kubectl, pass, gpg and curl on PATH.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build}" && pwd)
RUNS=${2:-10}
OTHER=${3:+$(cd "$3" && pwd)}
WORK=$(mktemp -d)
# shellcheck source=bench/compare_lib.sh
. "$SRC/bench/compare_lib.sh"  # ratio
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  GNUPGHOME=$WORK/gnupg gpgconf --kill gpg-agent 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
export CVCTL_CONFIG_DIR=$WORK/cfg HOME=$WORK KUBECONFIG=/dev/null GNUPGHOME=$WORK/gnupg
export PASSWORD_STORE_DIR=$WORK/.password-store  # where cvctl's pass back end looks: $HOME/.password-store
SECRET=bench-jwt-secret

# The password store, and a `pass` on PATH that counts its `show` calls.
mkdir -m 700 "$GNUPGHOME"
gpg --batch -q --passphrase '' --quick-gen-key 'cv bench <cv-bench@example.invalid>' default default never 2>/dev/null
pass init cv-bench@example.invalid >/dev/null
REAL_PASS=$(command -v pass)
mkdir "$WORK/bin"
printf '#!/bin/sh\n[ "$1" = show ] && echo >> "%s"\nexec %s "$@"\n' "$WORK/shows" "$REAL_PASS" >"$WORK/bin/pass"
chmod 755 "$WORK/bin/pass"
export PATH=$WORK/bin:$PATH

serve() {  # lines, output file, script and arguments: waits for that many lines of output
  local lines=$1 out=$2
  shift 2
  python3 "$SRC/test/sandbox/$1" --port 0 "${@:2}" </dev/null >"$out" &
  PIDS+=($!)
  until [[ $(wc -l <"$out") -ge $lines ]]; do sleep 0.05; done
}
serve 1 "$WORK/issuer.out" issuer.py --jwt-secret "$SECRET" --client sa:sec:sa@example.com
ISSUER_URL=$(sed -n 1p "$WORK/issuer.out")
serve 2 "$WORK/api.out" apiserver.py --tls --jwt-secret "$SECRET"
URL=$(sed -n 1p "$WORK/api.out")
CA=$(sed -n 2p "$WORK/api.out")
curl -s --cacert "$CA" -XPOST "$URL/_sandbox/seed?count=20&namespace=default&kind=PulsarInstance" \
  -H 'Content-Type: application/json' -d '{}' >/dev/null

mkdir -p "$WORK/cfg"
printf 'server: %s\ncertificate-authority-data: %s\nauth:\n  issuer: %s/\n  audience: aud\n  client-id: cid\n' \
  "$URL" "$(base64 -w0 "$CA")" "$ISSUER_URL" >"$WORK/cfg/config"
chmod 600 "$WORK/cfg/config"
printf '{"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"}' \
  >"$WORK/key.json"
"$BUILD/cmd/cvctl/cvctl" --keyring-backend pass auth activate-service-account -f "$WORK/key.json" >/dev/null
TOKEN=$(curl -s -XPOST "$ISSUER_URL/oauth/token" -d grant_type=client_credentials -d client_id=sa \
  -d client_secret=sec -d audience=aud | python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')

median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

measure() {  # command... -> "wall cpu shows_per_run"
  local times=() cpus=()
  "$@" >/dev/null  # warm the discovery cache
  : >"$WORK/shows"
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f '%e %U %S' -o "$WORK/t" "$@" >/dev/null
    read -r t u s <"$WORK/t"
    times+=("$t")
    cpus+=("$(echo "$u + $s" | bc)")
  done
  echo "$(printf '%s\n' "${times[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)" \
    "$(echo "$(wc -l <"$WORK/shows") / $RUNS" | bc)"
}

printf '%-24s %8s %8s %11s %8s %8s\n' program wall_s cpu_s pass_shows t_ratio c_ratio
read -r kt kc _ < <(measure kubectl --server "$URL" --certificate-authority "$CA" --token "$TOKEN" \
  get pulsarinstances -n default -o name)
printf '%-24s %8s %8s %11s %8s %8s\n' kubectl "$kt" "$kc" - 1.00 1.00
for build in "$BUILD" ${OTHER:+"$OTHER"}; do
  read -r ct cc cs < <(measure "$build/cmd/cvctl/cvctl" --keyring-backend pass get pulsarinstances -n default -o name)
  printf '%-24s %8s %8s %11s %8s %8s\n' "cvctl $(basename "$(dirname "$build")")/$(basename "$build")" \
    "$ct" "$cc" "$cs" "$(ratio "$ct" "$kt")" "$(ratio "$cc" "$kc")"
done

#!/usr/bin/env bash
# `apply -f` (create, unchanged, configured) and `delete -f` of a directory of
# FILES manifests, and `describe` of DESCRIBE objects, cvctl beside kubectl on
# the same sandbox: wall time, CPU time, peak RSS and the number of requests
# the server saw. DELAY is the server's answer delay in seconds. Run by hand:
#   bench/verbs_compare.sh [build-dir] [files] [describe] [delay]
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build}
FILES=${2:-500}
DESCRIBE=${3:-200}
DELAY=${4:-0}
CVCTL=$BUILD/cmd/cvctl/cvctl
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

coproc SANDBOX { exec python3 "$SRC/test/sandbox/apiserver.py" --port 0; }
read -r URL <&"${SANDBOX[0]}"
curl -s -XPOST "$URL/_sandbox/config" -H 'Content-Type: application/json' -d "{\"delay\": $DELAY}" >/dev/null
mkdir -p "$WORK/cfg"
printf 'server: %s\nauth:\n  issuer: https://issuer.example\n  audience: aud\n  client-id: cid\n' "$URL" >"$WORK/cfg/config"
export CVCTL_CONFIG_DIR=$WORK/cfg HOME=$WORK KUBECONFIG=/dev/null

manifests() {  # dir, replicas
  rm -rf "$1"; mkdir -p "$1"
  for i in $(seq -w 1 "$FILES"); do
    printf 'apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: bench-%s\n  namespace: bench\nspec:\n  replicas: %s\n  location: eu\n' \
      "$i" "$2" >"$1/m$i.yaml"
  done
}
requests() {
  curl -s "$URL/_sandbox/requests" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["items"]))'
}
run() {  # -> "wall cpu peak_kib requests"
  curl -s -XDELETE "$URL/_sandbox/requests" >/dev/null
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/t" "$@" >/dev/null 2>&1 || true
  read -r t u s m <"$WORK/t"
  echo "$t $(echo "$u + $s" | bc) $m $(requests)"
}

printf '%-24s %8s %8s %7s %7s %9s %9s %6s %6s %7s\n' case cv_s kube_s cv_cpu kb_cpu cv_kib kb_kib cv_req kb_req t_ratio
row() {  # label, cvctl result, kubectl result
  read -r ct cc cm cr <<<"$2"
  read -r kt kc km kr <<<"$3"
  printf '%-24s %8s %8s %7s %7s %9s %9s %6s %6s %7.2f\n' "$1" "$ct" "$kt" "$cc" "$kc" "$cm" "$km" "$cr" "$kr" \
    "$(echo "$ct / $kt" | bc -l)"
}
cv() { run "$CVCTL" --keyring-backend file "$@"; }
kc() { run kubectl --server "$URL" "$@"; }

manifests "$WORK/m1" 1
manifests "$WORK/m2" 2
# Each program gets the same server state: create, unchanged, configured, delete.
declare -A res
for prog in cv kc; do
  res[$prog-create]=$($prog apply -f "$WORK/m1" --validate=false)
  res[$prog-unchanged]=$($prog apply -f "$WORK/m1" --validate=false)
  res[$prog-configured]=$($prog apply -f "$WORK/m2" --validate=false)
  res[$prog-delete]=$($prog delete -f "$WORK/m2")
done
for c in create unchanged configured delete; do row "apply/delete $c" "${res[cv-$c]}" "${res[kc-$c]}"; done

curl -s -XPOST "$URL/_sandbox/seed?count=$DESCRIBE&namespace=described&kind=PulsarCluster" \
  -H 'Content-Type: application/json' -d '{"spec":{"replicas":3,"location":"eu"}}' >/dev/null
row "describe $DESCRIBE" "$(cv describe pulsarclusters -n described)" "$(kc describe pulsarclusters -n described)"

#!/usr/bin/env bash
# `apply -f` (create, unchanged, configured) and `delete -f` of a directory of
# FILES manifests, `delete --all -A --wait=false` of BULK objects in two
# namespaces, and `describe` of DESCRIBE objects, cvctl beside kubectl on
# the same sandbox, over http and https: wall time, CPU time, peak RSS, the
# number of requests the server saw, the longest pause between two of them
# (milliseconds: a paced run shows its bucket's wait) and the TCP connections
# each run opened; the ratios are cvctl / kubectl. DELAY is the server's
# answer delay in seconds. Run by hand:
#   bench/verbs_compare.sh [build-dir] [files] [describe] [delay] [schemes] [bulk] [other-build-dir]
# SCHEMES: "http https" (default), "http" or "https". With OTHER, that build's
# cvctl runs each case too (a build before a change), its ratios to this
# build's last. Needs kubectl and strace.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build}
FILES=${2:-100}
DESCRIBE=${3:-100}
DELAY=${4:-0}
SCHEMES=${5:-http https}
BULK=${6:-1000}
OTHER=${7:+$(cd "$7" && pwd)}
CVCTL=$BUILD/cmd/cvctl/cvctl
WORK=$(mktemp -d)
# shellcheck source=bench/compare_lib.sh
. "$SRC/bench/compare_lib.sh"
trap 'stop_sandbox; rm -rf "$WORK"' EXIT
export CVCTL_CONFIG_DIR=$WORK/cfg HOME=$WORK KUBECONFIG=/dev/null

manifests() {  # dir, replicas
  rm -rf "$1"; mkdir -p "$1"
  for i in $(seq -w 1 "$FILES"); do
    printf 'apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: bench-%s\n  namespace: bench\nspec:\n  replicas: %s\n  location: eu\n' \
      "$i" "$2" >"$1/m$i.yaml"
  done
}
sandbox() {  # method, path, [body]
  curl -s "${CURL_TLS[@]}" -X"$1" "$URL/_sandbox/$2" -H 'Content-Type: application/json' ${3:+-d "$3"}
}
requests() {  # -> "count longest_gap_ms": the longest pause between two requests tells the pacing
  sandbox GET requests | python3 -c 'import json,sys
at = sorted(e["at"] for e in json.load(sys.stdin)["items"])
print(len(at), round(max([b - a for a, b in zip(at, at[1:])] or [0]) * 1000))'
}
run() {  # -> "wall cpu peak_kib requests longest_gap_ms connections"
  sandbox DELETE requests >/dev/null
  counted "$WORK/conn" /usr/bin/time -f '%e %U %S %M' -o "$WORK/t" "$@" >/dev/null 2>&1 || true
  read -r t u s m <"$WORK/t"
  echo "$t $(echo "$u + $s" | bc) $m $(requests) $(cat "$WORK/conn")"
}

printf '%-30s %7s %7s %7s %7s %8s %8s %6s %6s %6s %6s %5s %5s %7s %7s%s\n' case cv_s kube_s cv_cpu kb_cpu cv_kib kb_kib \
  cv_req kb_req cv_gap kb_gap cv_c kb_c t_ratio c_ratio \
  "${OTHER:+$(printf ' %7s %7s %8s %6s %7s %7s' old_s old_cpu old_kib old_req t_old c_old)}"
row() {  # label, cvctl result, kubectl result[, other build's result]
  read -r ct cc cm cr cg cn <<<"$2"
  read -r kt kc km kr kg kn <<<"$3"
  local other=""
  if [[ -n ${4:-} ]]; then
    read -r ot oc om or _ <<<"$4"
    other=$(printf ' %7s %7s %8s %6s %7s %7s' "$ot" "$oc" "$om" "$or" "$(ratio "$ct" "$ot")" "$(ratio "$cc" "$oc")")
  fi
  printf '%-30s %7s %7s %7s %7s %8s %8s %6s %6s %6s %6s %5s %5s %7s %7s%s\n' "$1" "$ct" "$kt" "$cc" "$kc" "$cm" "$km" \
    "$cr" "$kr" "$cg" "$kg" "$cn" "$kn" "$(ratio "$ct" "$kt")" "$(ratio "$cc" "$kc")" "$other"
}
cv() { run "$CVCTL" --keyring-backend file "$@"; }
old() { run "$OTHER/cmd/cvctl/cvctl" --keyring-backend file "$@"; }
kc() { run kubectl --server "$URL" "${KUBE_ARGS[@]}" "$@"; }
PROGS=(cv kc ${OTHER:+old})

manifests "$WORK/m1" 1
manifests "$WORK/m2" 2
for scheme in $SCHEMES; do
  start_sandbox "$scheme"
  sandbox POST config "{\"delay\": $DELAY}" >/dev/null
  write_cvctl_config "$WORK/cfg"
  rm -rf "$WORK/cfg/cache" "$WORK/.kube/cache"
  # Each program gets the same server state: create, unchanged, configured, delete.
  declare -A res
  for prog in "${PROGS[@]}"; do
    res[$prog-create]=$($prog apply -f "$WORK/m1" --validate=false)
    res[$prog-unchanged]=$($prog apply -f "$WORK/m1" --validate=false)
    res[$prog-configured]=$($prog apply -f "$WORK/m2" --validate=false)
    res[$prog-delete]=$($prog delete -f "$WORK/m2")
  done
  for c in create unchanged configured delete; do
    row "$scheme apply/delete $c" "${res[cv-$c]}" "${res[kc-$c]}" "${res[old-$c]:-}"
  done
  # The same objects for each program, half in one namespace, half in another.
  for prog in "${PROGS[@]}"; do
    for ns in bulk-a bulk-b; do
      curl -s "${CURL_TLS[@]}" -XPOST "$URL/_sandbox/seed?count=$((BULK / 2))&namespace=$ns&kind=PulsarCluster" \
        -H 'Content-Type: application/json' -d '{"spec":{"replicas":1,"location":"eu"}}' >/dev/null
    done
    res[$prog-bulk]=$($prog delete pulsarclusters --all -A --wait=false)
  done
  row "$scheme delete --all $BULK" "${res[cv-bulk]}" "${res[kc-bulk]}" "${res[old-bulk]:-}"
  curl -s "${CURL_TLS[@]}" -XPOST "$URL/_sandbox/seed?count=$DESCRIBE&namespace=described&kind=PulsarCluster" \
    -H 'Content-Type: application/json' -d '{"spec":{"replicas":3,"location":"eu"}}' >/dev/null
  row "$scheme describe $DESCRIBE" "$(cv describe pulsarclusters -n described)" \
    "$(kc describe pulsarclusters -n described)" "$(if [[ -n $OTHER ]]; then old describe pulsarclusters -n described; fi)"
  stop_sandbox
done

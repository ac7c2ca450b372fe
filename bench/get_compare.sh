#!/usr/bin/env bash
# Wall time, CPU time and peak RSS of `get` over COUNT objects (managedFields
# on every one) served by the sandbox, cvctl beside kubectl, for the table,
# json, yaml, name and jsonpath outputs, -A and -l, and from cold discovery
# caches. Run by hand:
#   bench/get_compare.sh [build-dir] [runs] [count]
# Medians of the runs; the peak RSS is the largest. Needs kubectl on PATH.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build}
RUNS=${2:-5}
COUNT=${3:-5000}
CVCTL=$BUILD/cmd/cvctl/cvctl
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

coproc SANDBOX { exec python3 "$SRC/test/sandbox/apiserver.py" --port 0; }
read -r URL <&"${SANDBOX[0]}"
per_ns=$((COUNT / 5))
for ns in a b c d e; do
  curl -s -XPOST "$URL/_sandbox/seed?count=$per_ns&namespace=$ns&kind=PulsarCluster" \
    -H 'Content-Type: application/json' \
    -d '{"metadata":{"labels":{"env":"prod"},"managedFields":[{"manager":"kubectl-client-side-apply",
         "operation":"Update","apiVersion":"cloud.corvane.io/v1alpha1","time":"2026-01-01T00:00:00Z",
         "fieldsType":"FieldsV1","fieldsV1":{"f:metadata":{"f:labels":{".":{},"f:env":{}}},
         "f:spec":{".":{},"f:replicas":{},"f:location":{}}}}]},"spec":{"replicas":3,"location":"eu"}}' >/dev/null
done
mkdir -p "$WORK/cfg"
printf 'server: %s\nauth:\n  issuer: https://issuer.example\n  audience: aud\n  client-id: cid\n' "$URL" >"$WORK/cfg/config"
export CVCTL_CONFIG_DIR=$WORK/cfg HOME=$WORK KUBECONFIG=/dev/null

median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

measure() {  # command... -> "wall cpu peak_kib"
  local times=() cpus=() rss=()
  "$@" >/dev/null 2>&1 || true  # warm caches
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/t" "$@" >/dev/null 2>&1
    read -r t u s m <"$WORK/t"
    times+=("$t"); cpus+=("$(echo "$u + $s" | bc)"); rss+=("$m")
  done
  echo "$(printf '%s\n' "${times[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)" \
    "$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)"
}

printf '%-10s %8s %8s %8s %8s %10s %10s %7s %7s %7s\n' case cv_s kube_s cv_cpu kube_cpu cv_kib kube_kib t_ratio c_ratio m_ratio
PREFIX=()  # what each measured command runs under
run_case() {  # label, get arguments...
  local label=$1; shift
  read -r ct cc cm < <(measure "${PREFIX[@]}" "$CVCTL" --keyring-backend file get "$@")
  read -r kt kc km < <(measure "${PREFIX[@]}" kubectl --server "$URL" get "$@")
  printf '%-10s %8s %8s %8s %8s %10s %10s %7.2f %7.2f %7.2f\n' "$label" "$ct" "$kt" "$cc" "$kc" "$cm" "$km" \
    "$(echo "$ct / $kt" | bc -l)" "$(echo "$cc / $kc" | bc -l)" "$(echo "$cm / $km" | bc -l)"
}
run_case table pulsarclusters -A
run_case json pulsarclusters -A -o json
run_case yaml pulsarclusters -A -o yaml
run_case name pulsarclusters -A -o name
run_case jsonpath pulsarclusters -A -o 'jsonpath={.items[*].metadata.name}'
run_case label pulsarclusters -A -l env=prod
run_case one-ns pulsarclusters -n a -o json
# Every run from empty discovery caches, with the sandbox's aggregated
# discovery (two requests) and without it (one more per group version).
PREFIX=(bash -c 'rm -rf "$0/cfg/cache" "$0/.kube/cache"; exec "$@"' "$WORK")
for form in aggregated legacy; do
  curl -s -XPOST "$URL/_sandbox/config" -H 'Content-Type: application/json' \
    -d "{\"aggregatedDiscovery\": $([[ $form == aggregated ]] && echo true || echo false)}" >/dev/null
  run_case "cold-${form:0:3}" pulsarclusters -n a -o name
done

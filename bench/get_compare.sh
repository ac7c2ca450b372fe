#!/usr/bin/env bash
# Wall time, CPU time, peak RSS and TCP connections of `get` over COUNT
# objects (managedFields on every one) served by the sandbox, cvctl beside
# kubectl, over http and https, for the table, json, yaml, name and jsonpath
# outputs, -A and -l, and from cold discovery caches. Run by hand:
#   bench/get_compare.sh [build-dir] [runs] [count] [schemes] [other-build-dir]
# Medians of the runs; the peak RSS is the largest; the connections are
# counted in one more run; the ratios are cvctl / kubectl. SCHEMES: "http
# https" (default), "http" or "https". With OTHER, that build's cvctl runs
# each case too (a build before a change), its ratios to this build's last.
# Needs kubectl and strace on PATH.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build}
RUNS=${2:-3}
COUNT=${3:-5000}
SCHEMES=${4:-http https}
OTHER=${5:+$(cd "$5" && pwd)}
CVCTL=$BUILD/cmd/cvctl/cvctl
WORK=$(mktemp -d)
# shellcheck source=bench/compare_lib.sh
. "$SRC/bench/compare_lib.sh"
trap 'stop_sandbox; rm -rf "$WORK"' EXIT
export CVCTL_CONFIG_DIR=$WORK/cfg HOME=$WORK KUBECONFIG=/dev/null

seed() {
  local per_ns=$((COUNT / 5))
  for ns in a b c d e; do
    curl -s "${CURL_TLS[@]}" -XPOST "$URL/_sandbox/seed?count=$per_ns&namespace=$ns&kind=PulsarCluster" \
      -H 'Content-Type: application/json' \
      -d '{"metadata":{"labels":{"env":"prod"},"managedFields":[{"manager":"kubectl-client-side-apply",
           "operation":"Update","apiVersion":"cloud.corvane.io/v1alpha1","time":"2026-01-01T00:00:00Z",
           "fieldsType":"FieldsV1","fieldsV1":{"f:metadata":{"f:labels":{".":{},"f:env":{}}},
           "f:spec":{".":{},"f:replicas":{},"f:location":{}}}}]},"spec":{"replicas":3,"location":"eu"}}' >/dev/null
  done
}

median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

measure() {  # command... -> "wall cpu peak_kib connections"
  local times=() cpus=() rss=()
  "$@" >/dev/null 2>&1 || true  # warm caches
  for _ in $(seq "$RUNS"); do
    # A failed run is told (with its error output) and still counted.
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err" ||
      { echo "failed: $* ($(tail -c 300 "$WORK/err"))" >&2; sed -i '/^Command exited/d' "$WORK/t"; }
    read -r t u s m <"$WORK/t"
    times+=("$t"); cpus+=("$(echo "$u + $s" | bc)"); rss+=("$m")
  done
  counted "$WORK/conn" "$@" >/dev/null 2>&1 || true
  echo "$(printf '%s\n' "${times[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)" \
    "$(printf '%s\n' "${rss[@]}" | sort -n | tail -1) $(cat "$WORK/conn")"
}

PREFIX=()  # what each measured command runs under
run_case() {  # label, get arguments...
  local label=$1; shift
  read -r ct cc cm cn < <(measure "${PREFIX[@]}" "$CVCTL" --keyring-backend file get "$@")
  read -r kt kc km kn < <(measure "${PREFIX[@]}" kubectl --server "$URL" "${KUBE_ARGS[@]}" get "$@")
  local other=""
  if [[ -n $OTHER ]]; then
    read -r ot oc om _ < <(measure "${PREFIX[@]}" "$OTHER/cmd/cvctl/cvctl" --keyring-backend file get "$@")
    other=$(printf ' %7s %7s %8s %7s %7s %7s' "$ot" "$oc" "$om" "$(ratio "$ct" "$ot")" "$(ratio "$cc" "$oc")" \
      "$(ratio "$cm" "$om")")
  fi
  printf '%-16s %7s %7s %7s %7s %8s %8s %4s %4s %7s %7s %7s%s\n' "$label" "$ct" "$kt" "$cc" "$kc" "$cm" "$km" \
    "$cn" "$kn" "$(ratio "$ct" "$kt")" "$(ratio "$cc" "$kc")" "$(ratio "$cm" "$km")" "$other"
}

printf '%-16s %7s %7s %7s %7s %8s %8s %4s %4s %7s %7s %7s%s\n' case cv_s kube_s cv_cpu kb_cpu cv_kib kb_kib \
  cv_c kb_c t_ratio c_ratio m_ratio \
  "${OTHER:+$(printf ' %7s %7s %8s %7s %7s %7s' old_s old_cpu old_kib t_old c_old m_old)}"
for scheme in $SCHEMES; do
  start_sandbox "$scheme"
  seed
  write_cvctl_config "$WORK/cfg"
  rm -rf "$WORK/cfg/cache" "$WORK/.kube/cache"
  PREFIX=()
  run_case "$scheme table" pulsarclusters -A
  run_case "$scheme json" pulsarclusters -A -o json
  run_case "$scheme yaml" pulsarclusters -A -o yaml
  run_case "$scheme name" pulsarclusters -A -o name
  run_case "$scheme jsonpath" pulsarclusters -A -o 'jsonpath={.items[*].metadata.name}'
  run_case "$scheme label" pulsarclusters -A -l env=prod
  run_case "$scheme one-ns" pulsarclusters -n a -o json
  # Every run from empty discovery caches, with the sandbox's aggregated
  # discovery (two requests) and without it (one more per group version).
  PREFIX=(bash -c 'rm -rf "$0/cfg/cache" "$0/.kube/cache"; exec "$@"' "$WORK")
  for form in aggregated legacy; do
    curl -s "${CURL_TLS[@]}" -XPOST "$URL/_sandbox/config" -H 'Content-Type: application/json' \
      -d "{\"aggregatedDiscovery\": $([[ $form == aggregated ]] && echo true || echo false)}" >/dev/null
    run_case "$scheme cold-${form:0:3}" pulsarclusters -n a -o name
  done
  stop_sandbox
done

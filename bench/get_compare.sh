#!/usr/bin/env bash
# Wall time and peak RSS of `get -A` (json, yaml, table) over 5,000 objects
# served by the sandbox, cvctl beside kubectl. Run by hand:
#   bench/get_compare.sh [build-dir] [runs]
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build}
RUNS=${2:-5}
CVCTL=$BUILD/cmd/cvctl/cvctl
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

coproc SANDBOX { exec python3 "$SRC/test/sandbox/apiserver.py" --port 0; }
read -r URL <&"${SANDBOX[0]}"
for ns in a b c d e; do
  curl -s -XPOST "$URL/_sandbox/seed?count=1000&namespace=$ns&kind=PulsarCluster" \
    -H 'Content-Type: application/json' \
    -d '{"metadata":{"labels":{"env":"prod"}},"spec":{"replicas":3,"location":"eu"}}' >/dev/null
done
mkdir -p "$WORK/cfg"
printf 'server: %s\nauth:\n  issuer: https://issuer.example\n  audience: aud\n  client-id: cid\n' "$URL" >"$WORK/cfg/config"
export CVCTL_CONFIG_DIR=$WORK/cfg HOME=$WORK KUBECONFIG=/dev/null

measure() {  # label, command...
  local label=$1; shift
  local times=() rss=()
  "$@" >/dev/null 2>&1 || true  # warm caches
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f '%e %M' -o "$WORK/t" "$@" >/dev/null 2>&1
    read -r t m <"$WORK/t"
    times+=("$t"); rss+=("$m")
  done
  local mt mr
  mt=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  mr=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
  echo "$label $mt $mr"
}

printf '%-8s %10s %10s %12s %12s %8s %8s\n' format cvctl_s kubectl_s cvctl_kb kubectl_kb t_ratio m_ratio
for fmt in json yaml table; do
  args=(get pulsarclusters -A)
  [ "$fmt" != table ] && args+=(-o "$fmt")
  read -r _ ct cm < <(measure cvctl "$CVCTL" --keyring-backend file "${args[@]}")
  read -r _ kt km < <(measure kubectl kubectl --server "$URL" "${args[@]}")
  printf '%-8s %10s %10s %12s %12s %8.2f %8.2f\n' "$fmt" "$ct" "$kt" "$cm" "$km" \
    "$(echo "$ct / $kt" | bc -l)" "$(echo "$cm / $km" | bc -l)"
done

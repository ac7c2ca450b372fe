#!/usr/bin/env bash
# Manifests of every size, cvctl beside kubectl on the same sandbox (http):
# `create --dry-run -o name -f FILE` (kubectl's --dry-run=client) of three
# YAML files, 1 MiB of 4,951 small objects, 5 MiB of 24,666 and 50 MiB of
# 262 objects of 200 KB, and `apply -f` (client-side) and `apply --server-side
# -f` of the largest (each program into a namespace of its own, the objects
# new). Wall time, CPU time,
# peak RSS and the time until the server saw the first request; medians of
# RUNS runs (the peak RSS the largest); the ratios are cvctl / kubectl.
# Run by hand:
#   bench/manifest_compare.sh [build-dir] [runs] [cases] [other-build-dir]
# CASES: any of "1m 5m 50m apply-client apply" (default: all; "apply" is the
# server-side one). With OTHER, that build's
# cvctl runs each case too (a build before a change), its ratios to this
# build's last. Needs kubectl.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build}
RUNS=${2:-3}
CASES=${3:-1m 5m 50m apply-client apply}
OTHER=${4:+$(cd "$4" && pwd)}
CVCTL=$BUILD/cmd/cvctl/cvctl
WORK=$(mktemp -d)
# shellcheck source=bench/compare_lib.sh
. "$SRC/bench/compare_lib.sh"
trap 'stop_sandbox; rm -rf "$WORK"' EXIT
export CVCTL_CONFIG_DIR=$WORK/cfg HOME=$WORK KUBECONFIG=/dev/null

# COUNT objects of about BYTES each: small ones carry a label and an
# annotation, large ones a spec of entries 50 bytes each.
manifest() {  # file, count, bytes
  python3 - "$@" <<'PY'
import sys
path, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "w") as f:
    for i in range(count):
        head = ("apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: bench-%06d\n"
                "  labels:\n    app: bench\n" % i)
        spec = "spec:\n  replicas: 1\n  location: eu\n"
        body = head + spec
        if size < 1000:
            body = head + "  annotations:\n    note: '%s'\n" % ("x" * max(1, size - len(body) - 34)) + spec
        else:
            entries = []
            n = 0
            while len(body) + 50 * len(entries) < size:
                entries.append("    key-%06d: %s\n" % (n, "v" * 34))
                n += 1
            body += "  config:\n" + "".join(entries)
        f.write(body + "---\n")
PY
}

run() {  # -> "wall cpu peak_kib first_request_s"
  curl -s -XDELETE "$URL/_sandbox/requests" >/dev/null
  local start
  start=$(date +%s.%N)
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err" >&2; exit 1; }
  read -r t u s m <"$WORK/t"
  local first
  first=$(curl -s "$URL/_sandbox/requests" | python3 -c 'import json,sys
at = [e["at"] for e in json.load(sys.stdin)["items"]]
print("%.2f" % (min(at) - float(sys.argv[1])) if at else "-")' "$start")
  echo "$t $(printf '%.2f' "$(echo "$u + $s" | bc)") $m $first"
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
# Medians of RUNS runs of a command: "wall cpu peak_kib first_request_s".
measure() {  # setup-command (run before each run, or ""), command...
  local setup=$1
  shift
  local w=() c=() m=() f=()
  for _ in $(seq "$RUNS"); do
    [[ -n $setup ]] && $setup
    read -r a b d e <<<"$(run "$@")"
    w+=("$a") c+=("$b") m+=("$d") f+=("$e")
  done
  echo "$(printf '%s\n' "${w[@]}" | median) $(printf '%s\n' "${c[@]}" | median) \
$(printf '%s\n' "${m[@]}" | sort -n | tail -1) $(printf '%s\n' "${f[@]}" | median)"
}

printf '%-26s %7s %7s %7s %7s %8s %8s %7s %7s %7s %7s%s\n' case cv_s kube_s cv_cpu kb_cpu cv_mib kb_mib \
  cv_1st kb_1st t_ratio m_ratio "${OTHER:+$(printf ' %7s %7s %8s %7s %7s %7s' old_s old_cpu old_mib t_old c_old m_old)}"
mib() { printf '%.1f' "$(echo "$1 / 1024" | bc -l)"; }
row() {  # label, cvctl result, kubectl result[, other build's result]
  read -r ct cc cm cf <<<"$2"
  read -r kt kc km kf <<<"$3"
  local other=""
  if [[ -n ${4:-} ]]; then
    read -r ot oc om _ <<<"$4"
    other=$(printf ' %7s %7s %8s %7s %7s %7s' "$ot" "$oc" "$(mib "$om")" "$(ratio "$ct" "$ot")" "$(ratio "$cc" "$oc")" \
      "$(ratio "$cm" "$om")")
  fi
  printf '%-26s %7s %7s %7s %7s %8s %8s %7s %7s %7s %7s%s\n' "$1" "$ct" "$kt" "$cc" "$kc" "$(mib "$cm")" "$(mib "$km")" \
    "$cf" "$kf" "$(ratio "$ct" "$kt")" "$(ratio "$cm" "$km")" "$other"
}

start_sandbox http
write_cvctl_config "$WORK/cfg"
declare -A files=([1m]="4951 212" [5m]="24666 212" [50m]="262 204800")
for c in $CASES; do
  size=$c
  [[ $c == apply* ]] && size=50m
  f=$WORK/$size.yaml
  [[ -f $f ]] || manifest "$f" ${files[$size]}
  # Discovery and OpenAPI cached alike for both programs.
  "$CVCTL" --keyring-backend file get pulsarclusters -n bench >/dev/null 2>&1 || true
  kubectl --server "$URL" get pulsarclusters -n bench >/dev/null 2>&1 || true
  if [[ -n $OTHER ]]; then "$OTHER/cmd/cvctl/cvctl" --keyring-backend file get pulsarclusters -n bench >/dev/null 2>&1 || true; fi
  old=""
  if [[ $c == apply* ]]; then
    # Every run applies new objects: the namespace's objects are dropped first.
    forget() { curl -s -XDELETE "$URL/_sandbox/objects" >/dev/null; }
    side=(--server-side)
    [[ $c == apply-client ]] && side=()
    cv=$(measure forget "$CVCTL" --keyring-backend file apply "${side[@]}" -f "$f" -n bench-cv)
    kc=$(measure forget kubectl --server "$URL" apply "${side[@]}" -f "$f" -n bench-kc)
    if [[ -n $OTHER ]]; then
      old=$(measure forget "$OTHER/cmd/cvctl/cvctl" --keyring-backend file apply "${side[@]}" -f "$f" -n bench-old)
    fi
    row "apply ${side[*]:-(client)} 50m" "$cv" "$kc" "$old"
  else
    cv=$(measure "" "$CVCTL" --keyring-backend file create --dry-run -o name -f "$f" -n bench)
    kc=$(measure "" kubectl --server "$URL" create --dry-run=client -o name -f "$f" -n bench)
    if [[ -n $OTHER ]]; then
      old=$(measure "" "$OTHER/cmd/cvctl/cvctl" --keyring-backend file create --dry-run -o name -f "$f" -n bench)
    fi
    row "create --dry-run $c ($(stat -c %s "$f") B)" "$cv" "$kc" "$old"
  fi
done
stop_sandbox

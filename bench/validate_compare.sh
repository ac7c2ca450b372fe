#!/usr/bin/env bash
# `apply -f` with the default validation of a List of ITEMS objects and of a
# directory of FILES manifests, cvctl beside kubectl on the same sandbox over
# http: on a server with OpenAPI v3 documents only (the sandbox has no v2
# document) and on one without any (its "openapi": false). Wall time, the
# requests the server saw (all, and those under /openapi/) and the cvctl /
# kubectl ratio of wall time. With a second cvctl (say a build of an earlier
# commit) it is measured beside them. Each program applies in a namespace of
# its own, after one `get` that fills its discovery cache. Run by hand:
#   bench/validate_compare.sh [build-dir] [items] [files] [other-build-dir]
# Needs kubectl and curl.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build}" && pwd)
ITEMS=${2:-10000}
FILES=${3:-1000}
OTHER=${4:+$(cd "$4" && pwd)}
WORK=$(mktemp -d)
# shellcheck source=bench/compare_lib.sh
. "$SRC/bench/compare_lib.sh"
trap 'stop_sandbox; rm -rf "$WORK"' EXIT
export CVCTL_CONFIG_DIR=$WORK/cfg HOME=$WORK KUBECONFIG=/dev/null

python3 - "$WORK" "$ITEMS" "$FILES" <<'EOF'
import json, os, sys
work, items, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
obj = lambda n: {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", "metadata": {"name": n},
                 "spec": {"replicas": 1, "location": "eu"}}
with open(os.path.join(work, "list.json"), "w") as f:
    json.dump({"apiVersion": "v1", "kind": "List", "items": [obj("item-%d" % i) for i in range(items)]}, f)
os.mkdir(os.path.join(work, "m"))
for i in range(files):
    with open(os.path.join(work, "m", "m%d.json" % i), "w") as f:
        json.dump(obj("file-%d" % i), f)
EOF

sandbox() {  # method, path, [body]
  curl -s -X"$1" "$URL/_sandbox/$2" -H 'Content-Type: application/json' ${3:+-d "$3"}
}
run() {  # namespace, command... -> "wall requests openapi_requests"
  local ns=$1
  shift
  sandbox DELETE requests >/dev/null
  /usr/bin/time -f '%e' -o "$WORK/t" "$@" -n "$ns" >/dev/null 2>&1 || true
  echo "$(tail -n 1 "$WORK/t") $(sandbox GET requests | python3 -c 'import json,sys
items = json.load(sys.stdin)["items"]
print(len(items), sum(e["path"].startswith("/openapi/") for e in items))')"
}
cv() { run "$1-cv" "$BUILD/cmd/cvctl/cvctl" --keyring-backend file "${@:2}"; }
old() { run "$1-old" "$OTHER/cmd/cvctl/cvctl" --keyring-backend file "${@:2}"; }
kc() { run "$1-kc" kubectl --server "$URL" "${@:2}"; }

start_sandbox http
write_cvctl_config "$WORK/cfg"
for prog in cv kc ${OTHER:+old}; do $prog warm get pulsarclusters >/dev/null; done

printf '%-24s %7s %7s %7s %6s %6s %6s %5s %5s %5s %7s %7s\n' case cv_s kube_s old_s cv_req kb_req old_req \
  cv_oa kb_oa old_oa t_ratio old_rat
row() {  # label, namespace, apply arguments...
  local label=$1 ns=$2
  shift 2
  read -r ct cr co <<<"$(cv "$ns" apply "$@")"
  read -r kt kr ko <<<"$(kc "$ns" apply "$@")"
  local ot=- or=- oo=- orat=-
  if [[ -n $OTHER ]]; then
    read -r ot or oo <<<"$(old "$ns" apply "$@")"
    orat=$(ratio "$ot" "$kt")
  fi
  printf '%-24s %7s %7s %7s %6s %6s %6s %5s %5s %5s %7s %7s\n' "$label" "$ct" "$kt" "$ot" "$cr" "$kr" "$or" \
    "$co" "$ko" "$oo" "$(ratio "$ct" "$kt")" "$orat"
}
for served in true false; do
  sandbox POST config "{\"openapi\": $served}" >/dev/null
  tag=$([[ $served == true ]] && echo "v3 only" || echo "no OpenAPI")
  row "$tag: List $ITEMS" "list-$served" -f "$WORK/list.json"
  row "$tag: $FILES files" "files-$served" -f "$WORK/m"
done

#!/usr/bin/env bash
# cvctl beside kubectl against an API server that ends every connection
# without an answer (the sandbox's "drop" fault on every request), cleanly
# ("close") or with a reset ("reset"): for each command, the GETs of /api
# the server saw, the seconds from the first to the last, the wall time, the
# exit status and the last line of standard error (the client ends of
# connections evened out). Both programs run at once, over http. Run by hand
# (the default command takes about 50 s):
#   bench/dropped_compare.sh [build-dir] [close|reset] [command ...]
# Without a command: `get users`. Needs kubectl and curl.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build}" && pwd)
MODE=${2:-close}
shift $(($# > 2 ? 2 : $#))
ARGS=("$@")
[[ ${#ARGS[@]} -gt 0 ]] || ARGS=(get users)
WORK=$(mktemp -d)
# shellcheck source=bench/compare_lib.sh
. "$SRC/bench/compare_lib.sh"
trap 'stop_sandbox; rm -rf "$WORK"' EXIT
export CVCTL_CONFIG_DIR=$WORK/cfg HOME=$WORK KUBECONFIG=/dev/null

start_sandbox http
write_cvctl_config "$WORK/cfg"
curl -fsS -X POST "$URL/_sandbox/faults" -d "{\"drop\": \"$MODE\"}" >/dev/null

run() {  # name, command...
  local name=$1 start end rc=0
  shift
  start=$(date +%s.%N)
  "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" || rc=$?
  end=$(date +%s.%N)
  echo "$rc $(echo "$end - $start" | bc)" >"$WORK/$name.run"
}
run kubectl kubectl --server "$URL" "${ARGS[@]}" &
k=$!
run cvctl "$BUILD/cmd/cvctl/cvctl" --keyring-backend file "${ARGS[@]}" &
c=$!
wait "$k" "$c"

curl -fsS "$URL/_sandbox/requests" >"$WORK/requests.json"
printf '%s, every connection dropped (%s)\n\n' "${ARGS[*]}" "$MODE"
printf '| program | GETs of /api | first to last s | wall s | status | last line of standard error |\n'
printf '|---|---|---|---|---|---|\n'
for p in kubectl cvctl; do
  read -r rc wall <"$WORK/$p.run"
  read -r gets span < <(python3 - "$WORK/requests.json" "$p" <<'EOF'
import json, sys
items, program = json.load(open(sys.argv[1]))["items"], sys.argv[2]
at = [e["at"] for e in items if e["path"] == "/api"
      and e["headers"].get("User-Agent", "").startswith("cvctl") == (program == "cvctl")]
print(len(at), "%.1f" % (max(at) - min(at) if at else 0))
EOF
)
  last=$(tail -n 1 "$WORK/$p.err" | sed -E 's/127\.0\.0\.1:[0-9]+->/127.0.0.1:X->/g')
  printf '| %s | %s | %s | %.1f | %s | `%s` |\n' "$p" "$gets" "$span" "$wall" "$rc" "$last"
done

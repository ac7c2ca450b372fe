#!/usr/bin/env bash
# A whole `cvctl create pulsarcluster ... --dry-run -o json` run (one GET of
# the instance at the sandbox API server) beside `cvctl version --client`,
# and the server's own time for that GET on a fresh connection. Reports
# median wall times.
#
#   bench/create.sh [path/to/cvctl] [runs]
#
# Default binary: build/cmd/cvctl/cvctl; default runs: 100.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/cmd/cvctl/cvctl}
runs=${2:-100}
[[ -x $bin ]] || { echo "no executable at $bin (build the cvctl target first)" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

python3 - "$bin" "$runs" "$home" "$here/test/sandbox/apiserver.py" <<'PY'
import http.client, json, os, statistics, subprocess, sys, time

binary, runs, home, sandbox = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
server = subprocess.Popen([sys.executable, sandbox, "--port", "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          text=True)
url = server.stdout.readline().strip()
hostport = url.split("://", 1)[1]
os.makedirs(f"{home}/.cvctl")
with open(f"{home}/.cvctl/config", "w") as f:
    f.write(f"server: {url}\nauth:\n  issuer: https://issuer.example\n  audience: aud\n  client-id: cid\n")
os.chmod(f"{home}/.cvctl/config", 0o600)

def call(method, path, body=None):
    c = http.client.HTTPConnection(hostport)
    c.request(method, path, body=body, headers={"Content-Type": "application/json"})
    r = c.getresponse()
    r.read()
    c.close()
    return r.status

call("POST", "/_sandbox/seed", json.dumps({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarInstance",
     "metadata": {"name": "inst", "namespace": "default"}, "spec": {"availabilityMode": "zonal", "plan": "standard"}}))
env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

def measure(fn):
    fn()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000

def run(argv):
    def go():
        r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        if r.returncode != 0:
            sys.exit(f"{argv} failed with status {r.returncode}")
    return go

create = [binary, "--keyring-backend", "file", "create", "pulsarcluster", "pc", "--instance-name", "inst",
          "--location", "l", "--dry-run", "-o", "json"]
version = measure(run([binary, "version", "--client"]))
server_get = measure(lambda: call("GET", "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarinstances/inst"))
whole = measure(run(create))
print(f"cvctl version --client                     median {version:7.2f} ms")
print(f"server GET of the instance (new connection) median {server_get:7.2f} ms")
print(f"cvctl create pulsarcluster --dry-run -o json median {whole:7.2f} ms   "
      f"target {2 * version + server_get:7.2f} ms (2x version + server)   ({runs} runs)")
server.stdin.close()
server.wait()
PY

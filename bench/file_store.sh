#!/usr/bin/env bash
# Cost of the credential store in a logged-in `get`: a service account is
# activated against the sandbox issuer, then `get pulsarclusters` runs against
# the sandbox API server (TLS, so that the token is sent) many times, with the
# encrypted-file store (passphrase typed on a pty) and with the Secret Service
# (gnome-keyring on a private session bus), and with no grant at all against a
# server that asks for none. Prints the median wall time of each and their
# ratios.
#
#   bench/file_store.sh [path/to/cvctl] [runs]
#
# Default binary: build/cmd/cvctl/cvctl; default runs: 20.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/cmd/cvctl/cvctl}
runs=${2:-20}
[[ -x $bin ]] || { echo "no executable at $bin (build the cvctl target first)" >&2; exit 1; }

exec python3 - "$bin" "$runs" "$here" <<'PY'
import base64, fcntl, os, pty, resource, shutil, statistics, subprocess, sys, tempfile, termios, threading, time

binary, runs, src = sys.argv[1], int(sys.argv[2]), sys.argv[3]
work = tempfile.mkdtemp()
procs = []
cpu = []  # CPU seconds of each run, the last measured one last

def start(script, *args):
    p = subprocess.Popen([sys.executable, f"{src}/test/sandbox/{script}", "--port", "0", *args],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    procs.append(p)
    url = p.stdout.readline().strip()
    ca = p.stdout.readline().strip() if "--tls" in args else ""
    return url, ca

def type_when_echo_off(m, s, line, done):
    """Types `line` on the pty once the prompt has switched its echo off
    (what is typed before, the prompt discards)."""
    while not done.is_set():
        if not termios.tcgetattr(s)[3] & termios.ECHO:
            os.write(m, line)
            return
        time.sleep(0.001)

def run(env, args, passphrase=None):
    """Runs cvctl; with a passphrase, standard input and the controlling
    terminal are a pty where it is typed."""
    stdin, ctty = subprocess.DEVNULL, None
    done = threading.Event()
    if passphrase is not None:
        m, s = pty.openpty()
        typist = threading.Thread(target=type_when_echo_off, args=(m, s, passphrase.encode() + b"\n", done))
        typist.start()
        stdin, ctty = s, lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    t = time.perf_counter()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    r = subprocess.run([binary, *args], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                       start_new_session=True, preexec_fn=ctty)
    elapsed = time.perf_counter() - t
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu.append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
    if passphrase is not None:
        done.set()
        typist.join()
        os.close(m)
        os.close(s)
    if r.returncode != 0:
        sys.exit(f"cvctl {' '.join(args)} failed: {r.stderr.decode()}")
    return elapsed

def measure(name, backend, extra_env, passphrase, server=None, server_ca=None):
    home = os.path.join(work, name)
    os.makedirs(home)
    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), **extra_env}
    run(env, ["config", "init"])
    run(env, ["config", "set", "--server", server or api, "--cacert", server_ca or ca_b64, "--insecure-skip-tls-verify=false",
              "--issuer-endpoint", issuer + "/", "--audience", "aud", "--client-id", "cid"])
    kb = ["--keyring-backend", backend]
    if server is not None:  # no grant: nothing is activated or read
        run(env, kb + ["get", "pulsarclusters"])
        return medians(lambda: run(env, kb + ["get", "pulsarclusters"]))
    key = os.path.join(home, "key.json")
    with open(key, "w") as f:
        f.write('{"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"}')
    run(env, kb + ["auth", "activate-service-account", "-f", key], passphrase)
    run(env, kb + ["get", "pulsarclusters"], passphrase)  # warm the discovery cache
    return medians(lambda: run(env, kb + ["get", "pulsarclusters"], passphrase))

def medians(one):
    """Median wall and CPU seconds of RUNS runs of one()."""
    walls, cpus = [], []
    for _ in range(runs):
        walls.append(one())
        cpus.append(cpu[-1])
    return statistics.median(walls), statistics.median(cpus)

try:
    issuer, _ = start("issuer.py", "--audience", "aud", "--client", "sa:sec:sa@example.com")
    api, ca_file = start("apiserver.py", "--tls", "--issuer-jwks", issuer + "/.well-known/jwks.json")
    with open(ca_file, "rb") as f:
        ca_b64 = base64.b64encode(f.read()).decode()

    file_s = measure("file", "file", {}, "bench-passphrase")
    # A server that asks for no token, so the run reads no grant.
    open_api, open_ca = start("apiserver.py", "--tls")
    with open(open_ca, "rb") as f:
        none_s = measure("none", "file", {}, None, open_api, base64.b64encode(f.read()).decode())

    bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout.split()
    bus_env = {"DBUS_SESSION_BUS_ADDRESS": bus[0]}
    try:
        gk = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env={**os.environ, **bus_env, "HOME": work})
        procs.append(gk)
        gk.stdin.write(b"bench-login")
        gk.stdin.close()
        time.sleep(1)
        secret_s = measure("secret", "secret-service", bus_env, None)
    finally:
        os.kill(int(bus[1]), 15)

    print(f"get pulsarclusters, median of {runs} runs: wall ms, CPU ms")
    for name, (w, c) in (("file store", file_s), ("Secret Service", secret_s), ("no grant", none_s)):
        print(f"  {name + ':':16} {w * 1000:8.1f} {c * 1000:8.1f}")
    for name, (a, b) in (("file / Secret Service", (file_s, secret_s)), ("file / no grant", (file_s, none_s))):
        print(f"  {name + ':':22} wall {a[0] / b[0]:5.2f}  CPU {a[1] / b[1]:5.2f}")
finally:
    for p in procs:
        if p.stdin and not p.stdin.closed:
            p.stdin.close()
        p.terminate()
    shutil.rmtree(work, ignore_errors=True)
PY

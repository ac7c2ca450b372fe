#!/usr/bin/env bash
# Start-up cost of cvctl: runs a few short commands (`version --client`,
# `--help`, and `auth whoami`, which reads a configuration and the file
# credential store) as whole processes many times and reports the median wall
# time and the peak resident set size of each, next to the same figures for
# /bin/true (the cost of starting any process on this machine) and
# `kubectl version --client` (when kubectl is on PATH), with each median's
# ratio to kubectl's. With valgrind installed, each command's instruction
# count (callgrind, one run: repeatable where wall times are not).
#
#   bench/startup.sh [path/to/cvctl] [runs]
#
# Default binary: build/cmd/cvctl/cvctl; default runs: 200.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/cmd/cvctl/cvctl}
runs=${2:-200}
[[ -x $bin ]] || { echo "no executable at $bin (build the cvctl target first)" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.cvctl"
printf 'server: https://127.0.0.1:1\nauth:\n  issuer: https://issuer.example\n  audience: aud\n  client-id: cid\n' \
  > "$home/.cvctl/config"
chmod 600 "$home/.cvctl/config"

python3 - "$bin" "$runs" "$home" <<'PY'
import os, re, shutil, statistics, subprocess, sys, time

binary, runs, home = sys.argv[1], int(sys.argv[2]), sys.argv[3]
env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

def peak_rss_kib(argv):
    # Through /usr/bin/time: a child's peak RSS counts the memory of the
    # process that forked it, so the forking process must be small.
    r = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, env=env, text=True, check=True)
    return int(r.stderr.strip().splitlines()[-1])

def measure(argv):
    times = []
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=True)  # warm the page cache
    for _ in range(runs):
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=[
            (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
            (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
        _, status = os.waitpid(pid, 0)
        times.append(time.perf_counter() - start)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{argv} failed with status {status}")
    peak = max(peak_rss_kib(argv) for _ in range(5))
    return statistics.median(times) * 1000, peak / 1024

def instructions(argv):
    if not shutil.which("valgrind"):
        return ""
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, text=True)
    m = re.search(r"Collected : (\d+)", r.stderr)
    return f"   {int(m.group(1)):>13,d} instr" if m else ""

commands = (
    ["version", "--client"],
    ["--help"],
    ["--keyring-backend", "file", "auth", "whoami"],
)
rows = [("/bin/true", ["/bin/true"])]
kubectl = shutil.which("kubectl")
if kubectl:
    rows.append(("kubectl version --client", [kubectl, "version", "--client"]))
rows += [(" ".join(["cvctl", *c]), [binary, *c]) for c in commands]
reference = None
for name, argv in rows:
    median_ms, peak_mib = measure(argv)
    if name.startswith("kubectl"):
        reference = median_ms
    vs = f"   {median_ms / reference:6.3f}x kubectl" if reference and not name.startswith("kubectl") else ""
    print(f"{name:42s} median {median_ms:7.2f} ms   peak RSS {peak_mib:6.2f} MiB{vs}{instructions(argv)}   ({runs} runs)")
PY

#!/usr/bin/env python3
"""Random ending signals during refreshing commands, and parallel refreshing
commands with pass; run by hand (not in CI), for figures.

  scripts/signal_soak.py [--cvctl build/cmd/cvctl/cvctl] [--runs 20] [--stores file,pass,secret-service]
      [--delays 0,0.1] [--signals INT,TERM,HUP,QUIT] [--rounds 10] [--parallel 8] [--seed N]

Against the sandbox issuer, which rotates refresh tokens and issues only
stale tokens (so that every command refreshes), with its answers delayed by
each of --delays seconds once it has spent the refresh token: each run starts
`cvctl get pulsarclusters` at a terminal of its own, sends one signal to its
process group at a random moment of a usual run, and then checks with another
`get` whether the login is still there (re-logging in when it is not). A run
counts as "after the request" when the issuer got the refresh request. Then
--rounds rounds of --parallel refreshing `get`s at once with pass, counting
the failures. The stores run in private homes: pass with a new GnuPG key
without passphrase, gnome-keyring on a private D-Bus, the encrypted files
with a passphrase typed at the terminal.
"""

import argparse
import base64
import fcntl
import json
import os
import pty
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "test", "sandbox"))
import sandboxhttp  # noqa: E402

PASSPHRASE = "soak pass phrase"
AUDIENCE = "urn:cv:soak-api"
SECRET = "soak-jwt-secret"


def control(url, path, body=None, method="POST"):
    data = json.dumps(body).encode() if body is not None else b""
    req = urllib.request.Request(url + "/_sandbox/" + path, data=data if method != "GET" else None, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read() or b"{}")


class Run:
    """One cvctl at a terminal of its own: the passphrase typed once the echo is off; `sig` sent at `at`."""

    def __init__(self, argv, env, passphrase, sig=None, at=None):
        master, slave = pty.openpty()
        start = time.monotonic()
        p = subprocess.Popen(argv, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                             start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        out, err = [], []
        readers = [threading.Thread(target=lambda s, b: b.append(s.read()), args=(p.stdout, out)),
                   threading.Thread(target=lambda s, b: b.append(s.read()), args=(p.stderr, err))]
        for t in readers:
            t.start()
        typed = passphrase is None
        signalled = sig is None
        os.set_blocking(master, False)
        while p.poll() is None:
            now = time.monotonic()
            if not signalled and now - start >= at:
                try:
                    os.killpg(p.pid, sig)
                except ProcessLookupError:
                    pass
                signalled = True
            if not typed and not termios.tcgetattr(slave)[3] & termios.ECHO:
                os.write(master, (passphrase + "\n").encode())
                typed = True
            try:
                os.read(master, 4096)
            except (BlockingIOError, OSError):
                pass
            time.sleep(0.002)
        for t in readers:
            t.join()
        self.seconds = time.monotonic() - start
        self.status = p.returncode
        self.out, self.err = out[0].decode(), err[0].decode()
        self.echo_on = bool(termios.tcgetattr(slave)[3] & termios.ECHO)
        os.close(master)
        os.close(slave)


class Store:
    def __init__(self, name, work, env):
        self.name, self.work, self.env = name, work, env
        self.procs = []
        self.home = os.path.join(work, "home")
        os.makedirs(os.path.join(self.home, ".cvctl"), mode=0o700)
        self.env["HOME"] = self.home
        if name == "pass":
            gnupg = os.path.join(self.home, "gnupg")
            os.mkdir(gnupg, 0o700)
            self.env.update(GNUPGHOME=gnupg)
            self.sh(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", "soak <soak@example.invalid>",
                     "default", "default", "never"])
            self.sh(["pass", "init", "soak@example.invalid"])
        elif name == "secret-service":
            bus = os.path.join(work, "bus")
            os.makedirs(os.path.join(bus, "run"), mode=0o700)
            with open(os.path.join(bus, "bus.conf"), "w") as f:
                f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                        '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd"><busconfig><type>session</type>'
                        '<listen>unix:path=%s/bus</listen><auth>EXTERNAL</auth><policy context="default">'
                        '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>'
                        '</busconfig>' % bus)
            kenv = dict(os.environ, HOME=bus, XDG_DATA_HOME=bus + "/data", XDG_CONFIG_HOME=bus + "/config",
                        XDG_RUNTIME_DIR=bus + "/run")
            d = subprocess.Popen(["dbus-daemon", "--config-file=" + bus + "/bus.conf", "--nofork", "--print-address=1"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=kenv, text=True)
            self.procs.append(d)
            kenv["DBUS_SESSION_BUS_ADDRESS"] = d.stdout.readline().strip()
            k = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=kenv)
            k.stdin.write(b"soak-keyring-password")
            k.stdin.close()
            self.procs.append(k)
            self.env.update(DBUS_SESSION_BUS_ADDRESS=kenv["DBUS_SESSION_BUS_ADDRESS"])
            for _ in range(600):
                r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.secrets"], env=self.env, capture_output=True, text=True)
                if "boolean true" in r.stdout:
                    break
                time.sleep(0.05)

    def sh(self, argv):
        subprocess.run(argv, env=self.env, check=True, capture_output=True)

    def stop(self):
        if self.name == "pass":
            subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=self.env, capture_output=True)
        for p in reversed(self.procs):
            p.terminate()
            p.wait()


class Soak:
    def __init__(self, args):
        self.args = args
        self.cvctl = os.path.abspath(args.cvctl)
        self.issuer = sandboxhttp.Launched(os.path.join(ROOT, "test/sandbox/issuer.py"), "--jwt-secret", SECRET,
                                           "--rotate-refresh-tokens", "--token-lifetime", "30", "--auto-approve", "1",
                                           "--interval", "1")
        self.api = sandboxhttp.Launched(os.path.join(ROOT, "test/sandbox/apiserver.py"), "--tls", "--jwt-secret",
                                        SECRET)

    def stop(self):
        self.issuer.stop()
        self.api.stop()

    def cvctl_run(self, store, args, sig=None, at=None):
        argv = [self.cvctl, "--keyring-backend", store.name] + args
        passphrase = PASSPHRASE if store.name == "file" else None
        return Run(argv, dict(store.env, HOME=store.home), passphrase, sig, at)

    def configure(self, store):
        with open(os.path.join(store.home, ".cvctl", "config"), "w") as f:
            with open(self.api.ca) as ca:
                f.write("server: %s\ncertificate-authority-data: %s\nauth:\n  issuer: %s/\n  audience: %s\n"
                        "  client-id: cid\n" % (self.api.url, base64.b64encode(ca.read().encode()).decode(),
                                                self.issuer.url, AUDIENCE))
        self.login(store)

    def login(self, store):
        r = self.cvctl_run(store, ["auth", "login", "--skip-open"])
        if r.status != 0:
            raise RuntimeError("login failed: " + r.err)

    def signals(self, store, delay, sig):
        get = ["get", "pulsarclusters"]
        control(self.issuer.url, "config", {"answerDelay": delay})
        spans = [self.cvctl_run(store, get).seconds for _ in range(3)]
        span = statistics.median(spans)
        tally = dict(runs=0, ended_by_signal=0, after_request=0, lost=0, lost_after_request=0, unreadable=0,
                     echo_off=0, other=0)
        for _ in range(self.args.runs):
            control(self.issuer.url, "requests", method="DELETE")
            r = self.cvctl_run(store, get, sig, random.uniform(0, span))
            # A request is logged once answered: one still held comes within the delay.
            try:
                control(self.issuer.url, "requests?method=POST&path=/oauth/token&wait=%g" % (delay + 0.3),
                        method="GET")
                after = True
            except urllib.error.HTTPError:
                after = False
            tally["runs"] += 1
            tally["ended_by_signal"] += r.status == -sig
            tally["after_request"] += after
            tally["echo_off"] += not r.echo_on
            check = self.cvctl_run(store, get)
            if check.status != 0:
                # The second form: what a build that does not say "unreadable" says.
                if any(t in check.err for t in ("unreadable", "pass show: gpg", "unable to decrypt", "unable to read")):
                    tally["unreadable"] += 1
                elif "invalid_grant" in check.err:
                    tally["lost"] += 1
                    tally["lost_after_request"] += after
                else:
                    tally["other"] += 1
                    print("  other failure: %s" % check.err.strip().splitlines()[0], file=sys.stderr)
                self.login(store)
        return span, tally

    def parallel(self, store):
        control(self.issuer.url, "config", {"answerDelay": 0})
        env = dict(store.env, HOME=store.home)
        failures, texts = 0, {}
        for _ in range(self.args.rounds):
            procs = [subprocess.Popen([self.cvctl, "--keyring-backend", "pass", "get", "pulsarclusters"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                      start_new_session=True) for _ in range(self.args.parallel)]
            for p in procs:
                err = p.communicate()[1].decode()
                if p.returncode != 0:
                    failures += 1
                    line = err.strip().splitlines()[0] if err.strip() else "status %d" % p.returncode
                    texts[line] = texts.get(line, 0) + 1
            if failures and any("invalid_grant" in t for t in texts):
                self.login(store)
        return failures, texts


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cvctl", default=os.path.join(ROOT, "build/cmd/cvctl/cvctl"))
    ap.add_argument("--runs", type=int, default=20, help="signalled runs per store, delay and signal")
    ap.add_argument("--stores", default="file,pass,secret-service")
    ap.add_argument("--delays", default="0,0.1", help="seconds the issuer holds each answer once it is made")
    ap.add_argument("--signals", default="INT,TERM,HUP,QUIT")
    ap.add_argument("--rounds", type=int, default=10, help="rounds of parallel commands with pass (0: none)")
    ap.add_argument("--parallel", type=int, default=8)
    ap.add_argument("--seed", type=int, default=None)
    args = ap.parse_args()
    random.seed(args.seed)
    soak = Soak(args)
    work = tempfile.mkdtemp(prefix="cv-soak-")
    base_env = {"PATH": os.environ["PATH"], "LANG": "C"}
    try:
        print("store           delay  signal  runs  ended  after-request  lost  lost-after-request  unreadable  "
              "echo-off  other  (usual run)")
        for name in args.stores.split(","):
            store = Store(name, os.path.join(work, name), dict(base_env))
            try:
                soak.configure(store)
                for delay in [float(d) for d in args.delays.split(",")]:
                    for s in args.signals.split(","):
                        sig = getattr(signal, "SIG" + s)
                        span, t = soak.signals(store, delay, sig)
                        print("%-15s %5.2f  %-6s  %4d  %5d  %13d  %4d  %18d  %10d  %8d  %5d  (%.2f s)" % (
                            name, delay, s, t["runs"], t["ended_by_signal"], t["after_request"], t["lost"],
                            t["lost_after_request"], t["unreadable"], t["echo_off"], t["other"], span), flush=True)
                if name == "pass" and args.rounds > 0:
                    failures, texts = soak.parallel(store)
                    print("pass: %d rounds of %d parallel refreshing gets: %d failures" % (
                        args.rounds, args.parallel, failures), flush=True)
                    for text, n in sorted(texts.items()):
                        print("  %3d  %s" % (n, text))
            finally:
                store.stop()
    finally:
        soak.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

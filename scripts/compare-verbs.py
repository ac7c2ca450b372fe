#!/usr/bin/env python3
"""Random command lines of the generic verbs through cvctl and kubectl.

  python3 scripts/compare-verbs.py [--count N] [--seed S] [--cvctl PATH] [--jobs J]

Starts two sandbox API servers seeded alike; runs each generated command
line (get, describe, delete, apply, api-resources: resource forms, files,
directories and patterns, selectors, output formats, flags, misspellings and
repeats) with kubectl against one and cvctl against the other, and prints the
lines whose standard output, standard error or status differ ("kubectl" read
as "cvctl", its logged warnings as the program's "warning: ...", server
addresses and per-object values evened out), leaving out what the program
keeps on purpose unless --all. Commands that change objects run one at a
time, both servers seeded afresh before each.
Needs /usr/bin/kubectl.
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KUBECTL = "/usr/bin/kubectl"

SEED = [
    {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster",
     "metadata": {"name": n, "namespace": ns, "uid": "uid-" + n + "-" + ns, "creationTimestamp": "2024-01-02T03:04:05Z",
                  "labels": labels},
     "spec": {"replicas": r}}
    for n, ns, labels, r in [("a1", "default", {"app": "web", "tier": "front"}, 1),
                             ("a2", "default", {"app": "old"}, 3),
                             ("b1", "other", {"app": "web"}, 2)]
] + [
    {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarInstance",
     "metadata": {"name": "inst", "namespace": "default", "uid": "uid-inst", "creationTimestamp": "2024-01-02T03:04:05Z",
                  "labels": {"app": "web"}}},
    {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "Organization",
     "metadata": {"name": "org-a", "uid": "uid-org-a", "creationTimestamp": "2024-01-02T03:04:05Z"}},
    {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "Organization",
     "metadata": {"name": "org-b", "uid": "uid-org-b", "creationTimestamp": "2024-01-02T03:04:05Z",
                  "labels": {"app": "web"}}},
]


def cluster(name, labels=None, ns=None, replicas=1):
    m = "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: %s\n" % name
    if ns:
        m += "  namespace: %s\n" % ns
    if labels:
        m += "  labels:\n" + "".join("    %s: %s\n" % kv for kv in labels.items())
    return m + "spec:\n  replicas: %d\n" % replicas


FILES = {
    "d/two.yaml": cluster("a1", {"app": "web"}) + "---\n" + cluster("a2", {"app": "old"}),
    "one.yaml": cluster("n1", {"app": "web"}),
    "nsd.yaml": cluster("a1", {"app": "web"}, ns="default"),
    "other.yaml": cluster("b1", {"app": "web"}, ns="other"),
    "mixed.yaml": cluster("a1") + "---\napiVersion: cloud.corvane.io/v1alpha1\nkind: Organization\nmetadata:\n"
                  "  name: org-a\n",
    "bad.yaml": "apiVersion: v1\nkind: [\n",
    "list.json": json.dumps({"apiVersion": "v1", "kind": "List", "items": [
        {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", "metadata": {"name": "a1"}},
        {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", "metadata": {"name": "nope"}}]}),
    "list2.json": json.dumps({"apiVersion": "v1", "kind": "List", "items": [
        {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarInstance", "metadata": {"name": "inst"}},
        {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarInstance", "metadata": {"name": "inst2"}}]}),
    "unmapped.json": json.dumps({"apiVersion": "v1", "kind": "List", "items": [
        {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", "metadata": {"name": "a1"}},
        {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "Nope", "metadata": {"name": "x"}},
        {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", "metadata": {"name": "a2"}},
        {"kind": "Nope2"}]}),
    "m/other.yaml": cluster("b1", {"app": "web"}, ns="other"),
    "m/bad1.yaml": "kind: [\n",
    "m/bad2.yaml": "kind: {\n",
    "m/new.yaml": cluster("n%2"),
    "d1/one.yaml": cluster("a1", {"app": "web"}),
    "notes/readme.txt": "notes\n",
    "k/kustomization.yaml": "resources:\n- two.yaml\n",
    "k/two.yaml": cluster("a1", {"app": "web"}) + "---\n" + cluster("a2", {"app": "old"}),
}

TYPES = ["pulsarclusters", "pulsarcluster", "PulsarCluster", "pulsarclusters.cloud.corvane.io",
         "pulsarclusters.v1alpha1.cloud.corvane.io", "organizations", "pulsarinstances", "pulsar", "all",
         "pulsarclusters,organizations", "pulsarclusters,pulsarinstances", "nosuch", "pulsarclustrs", "events",
         "pulsarclusters,"]
NAMES = ["a1", "a2", "b1", "nope", "org-a", "inst", "A1", ""]
SELECTORS = ["app=web", "app!=web", "app", "!app", "app in (web,old)", "app notin (web)", "app=nomatch",
             "app=web,tier=front", "app=web,", "!", "a=b=c", "app in web", "app in (web", "tier>1", "x>y",
             "-a=b", "app=WEB_", ",", "app==web", " app = web ", "app=", "a/b/c=1"]
FIELDS = ["metadata.name=a1", "metadata.name!=a1", "metadata.namespace=default", "spec.x=1", "a", "metadata.nam=a1"]
OUTPUTS = ["json", "yaml", "name", "wide", "custom-columns=N:.metadata.name,R:.spec.replicas",
           "jsonpath={.items[*].metadata.name}", "jsonpath={.metadata.name}", "go-template={{.kind}}",
           "go-template={{index .items 2}}", "go-template={{index .kind 4}}", "bogus",
           "jsn", "custom-columns=", "jsonpath={.x", "yaml"]
SORTS = [".metadata.name", "{.metadata.name}", ".spec.replicas", ".metadata.namespace", "{.metadata.name",
         ".metadata.labels", ".nope"]
RAWS = ["/version", "/api", "/healthz", "-A", "relative", "/a%zz", ":x", "//x/version", "http://127.0.0.1:1/version",
        "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters/a1", "/version?x=1&y"]


def resource_args(rnd):
    form = rnd.random()
    if form < 0.45:
        args = [rnd.choice(TYPES)]
        if rnd.random() < 0.5:
            args += rnd.sample(NAMES, rnd.randint(1, 2))
        return args
    if form < 0.7:
        return ["%s/%s" % (rnd.choice(TYPES[:8]), rnd.choice(NAMES)) for _ in range(rnd.randint(1, 3))]
    if form < 0.95:
        if rnd.random() < 0.1:
            return ["-k", rnd.choice(["k", "k", "d"])]
        files = [f for f in FILES if not f.startswith("k/")] + ["d", "missing.yaml", "d/", "d1", "notes",
                                                                 "d/*.yaml", "m/*", "*.json", "m/[", "nomatch*",
                                                                 "[dn]*"]
        out = []
        for _ in range(rnd.randint(1, 2)):
            out += ["-f", rnd.choice(files)]
        return out
    return []


def flags(rnd, verb):
    out = []
    pool = {
        "get": ["-l", "--field-selector", "-o", "-A", "-n", "--show-labels", "--show-kind", "-L", "--no-headers",
                "--sort-by", "--chunk-size", "--ignore-not-found", "--subresource", "--raw", "-w", "--server-print",
                "-R", "--selectr", "--output-watch-events", "--watch-only"],
        "describe": ["-n", "-A", "-l", "--show-events", "-f"],
        "delete": ["-l", "--field-selector", "--all", "-A", "-n", "-o", "--ignore-not-found", "--dry-run", "--raw",
                   "--grace-period", "--force", "--now", "--cascade", "-i", "--wait", "--all-namespaces", "-A -n"],
        "apply": ["-l", "--prune", "--all", "--server-side", "--dry-run", "-o", "-n", "--force-conflicts",
                  "--force", "--validate", "--prune-allowlist", "--field-manager", "--subresource"],
        "api-resources": ["-o", "--namespaced", "--api-group", "--no-headers"],
    }[verb]
    for _ in range(rnd.choice([0, 1, 1, 2, 2, 3])):
        f = rnd.choice(pool)
        if f in ("-l",):
            out += [f, rnd.choice(SELECTORS)]
        elif f == "--field-selector":
            out += [f, rnd.choice(FIELDS)]
        elif f == "-o":
            out += [f, rnd.choice(OUTPUTS if verb == "get" else ["name", "yaml", "json", "wide"])]
        elif f == "-n":
            out += [f, rnd.choice(["default", "other", "nosuch", ""])]
        elif f == "-A -n":
            out += ["--all"] * rnd.randint(0, 1) + ["-A", "-n", rnd.choice(["default", "other"])]
        elif f == "-L":
            out += [f, rnd.choice(["app", "tier", "app,tier"])]
        elif f == "--sort-by":
            out += [f, rnd.choice(SORTS)]
        elif f == "--chunk-size":
            out += [f + "=" + rnd.choice(["1", "0", "-5", "x"])]
        elif f in ("--subresource",):
            out += [f, rnd.choice(["status", "bogus"])]
        elif f == "--raw":
            out += [f, rnd.choice(RAWS)]
        elif f == "--server-print":
            out += [f + "=" + rnd.choice(["false", "true"])]
        elif f == "--dry-run":
            out += [f + "=" + rnd.choice(["client", "server", "none", "maybe"])]
        elif f in ("--grace-period",):
            out += [f + "=" + rnd.choice(["0", "3", "-1"])]
        elif f == "--cascade":
            out += [f + "=" + rnd.choice(["orphan", "sideways"])]
        elif f == "--validate":
            out += [f + "=" + rnd.choice(["false", "strict", "bogus", "warn", "true", "ignore"])]
        elif f == "--prune-allowlist":
            out += [f + "=" + rnd.choice(["cloud.corvane.io/v1alpha1/PulsarCluster", "nope"])]
        elif f == "--field-manager":
            out += [f + "=mine"]
        elif f == "--api-group":
            out += [f, "cloud.corvane.io"]
        elif f == "-f":
            out += [f, "one.yaml"]
        elif f == "--wait":
            out += [f + "=false"]
        else:
            out.append(f)
    return out


def command(rnd):
    verb = rnd.choices(["get", "describe", "delete", "apply", "api-resources"], [50, 10, 20, 12, 3])[0]
    if verb == "api-resources":
        return [verb] + flags(rnd, verb)
    if verb == "apply":
        args = ["-f", rnd.choice(["one.yaml", "nsd.yaml", "other.yaml", "d", "mixed.yaml", "bad.yaml", "missing.yaml",
                                  "list2.json", "unmapped.json", "m", "d1", "notes", "m/*.yaml"])]
        if rnd.random() < 0.1:
            args = ["-k", rnd.choice(["k", "k", "d"])]
    elif verb == "describe":
        args = [a for a in resource_args(rnd) if a not in ("-f", "-k")] or ["pulsarclusters"]
    else:
        args = resource_args(rnd)
    args += flags(rnd, verb)
    if rnd.random() < 0.1:
        rnd.shuffle(args)
    return [verb] + args


class Sandbox:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "test/sandbox/apiserver.py"), "--port", "0"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()

    def call(self, method, path, body=None):
        req = urllib.request.Request(self.url + path, method=method, data=body.encode() if body else None)
        with urllib.request.urlopen(req) as r:
            return r.read()

    def reset(self):
        self.call("DELETE", "/_sandbox/objects")
        self.call("POST", "/_sandbox/seed", json.dumps(SEED))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


VALUES = re.compile(r'((?:uid|creationTimestamp|resourceVersion|time)"?: ?"?)[0-9A-Za-z:.-]+')
KLOG = re.compile(r"[IWEF]\d{4} \d\d:\d\d:\d\d\.\d+ +\d+ [^\]]+\] [^\n]*\n")
# kubectl's logged warnings, which the program writes as "warning: ...".
KLOG_WARNING = re.compile(r"W\d{4} \d\d:\d\d:\d\d\.\d+ +\d+ [^\]]+\] ([^\n]*\n)")


EXPLAIN = re.compile(r'Use "cvctl explain <resource>" for a detailed description of that resource[^\n]*\n')


def kept(args, k, c):
    """Differences the program keeps on purpose: the parser's usage on flag
    errors, the flags removed from describe and api-resources, the APIGROUP
    column of api-resources, and --sort-by's failures told as failures."""
    if k[1].startswith("Error: ") and c[1].startswith("Error: ") and k[1].split("\n")[0] == c[1].split("\n")[0]:
        return True
    if args[0] in ("describe", "api-resources") and re.match(r"Error: unknown (shorthand )?flag", c[1]):
        return True
    if args[0] == "api-resources" and k[1] == c[1] and k[2] == c[2]:
        return True
    # --sort-by where kubectl fails as it should not: a field that cannot be
    # sorted ends it through its logger's fatal line, with Go's inner type
    # names; a path that does not parse or names no field, over a server's
    # list, is taken for an empty list with status 0. cvctl says what is
    # wrong, status 1.
    if any(a.startswith("--sort-by") for a in args) and c[2] == 1:
        if k[1] == "" and k[2] != 0 and "is an unsortable type" in c[1]:
            return True
        if k[2] == 0 and k[1].startswith("No resources found") and (
                c[1].startswith("error: sorting error: ") or c[1].startswith("error: couldn't find any field ")):
            return True
    return False


def normalize(s, url):
    s = s.replace(url, "SERVER").replace(url.replace("http://", ""), "SERVER")
    s = s.replace("kubectl", "cvctl")
    return VALUES.sub(r"\1X", s)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--count", type=int, default=500)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cvctl", default=os.path.join(ROOT, "build/cmd/cvctl/cvctl"))
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=4)
    ap.add_argument("--all", action="store_true", help="also the differences the program keeps on purpose")
    opts = ap.parse_args()
    rnd = random.Random(opts.seed)
    work = tempfile.mkdtemp(prefix="compare-verbs-")
    for name, text in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    # A copy, so that a rebuild does not pull the binary away mid-run.
    cvctl = os.path.join(work, "cvctl")
    shutil.copy(opts.cvctl, cvctl)
    k_srv, c_srv = Sandbox(), Sandbox()
    os.makedirs(os.path.join(work, "cfg"))
    with open(os.path.join(work, "cfg/config"), "w") as f:
        f.write("server: %s\nauth:\n  issuer: https://issuer.example\n  audience: aud\n  client-id: cid\n" % c_srv.url)
    os.chmod(os.path.join(work, "cfg/config"), 0o600)

    def run(argv, url, env):
        try:
            p = subprocess.run(argv, cwd=work, env=env, input="y\n", capture_output=True, text=True,
                               timeout=opts.timeout)
            return p.stdout, p.stderr, p.returncode
        except subprocess.TimeoutExpired as e:
            out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
            return out, "", "timeout"

    def both(args):
        kenv = dict(os.environ, HOME=os.path.join(work, "khome"), KUBECONFIG="/dev/null")
        cenv = dict(os.environ, HOME=os.path.join(work, "chome"), CVCTL_CONFIG_DIR=os.path.join(work, "cfg"))
        with concurrent.futures.ThreadPoolExecutor(2) as ex:
            k = ex.submit(run, [KUBECTL, "--server", k_srv.url] + args, k_srv.url, kenv)
            c = ex.submit(run, [cvctl, "--keyring-backend", "file"] + args, c_srv.url, cenv)
            k, c = k.result(), c.result()
        k_err = KLOG.sub("", KLOG_WARNING.sub(r"warning: \1", k[1]))
        k = (normalize(k[0], k_srv.url), EXPLAIN.sub("", normalize(k_err, k_srv.url)), k[2])
        c = (normalize(c[0], c_srv.url), normalize(c[1], c_srv.url), c[2])
        if k[2] == "timeout" or c[2] == "timeout":
            # A watch: what both printed before they were stopped.
            k, c = (k[0], "", k[2] == "timeout"), (c[0], "", c[2] == "timeout")
        return k, c

    changes = lambda a: a[0] in ("delete", "apply")
    cmds = [command(rnd) for _ in range(opts.count)]
    diffs = []
    k_srv.reset()
    c_srv.reset()
    readonly = [a for a in cmds if not changes(a)]
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as ex:
        for args, (k, c) in zip(readonly, ex.map(both, readonly)):
            if k != c and (opts.all or not kept(args, k, c)):
                diffs.append((args, k, c))
    for args in (a for a in cmds if changes(a)):
        k_srv.reset()
        c_srv.reset()
        k, c = both(args)
        if k != c and (opts.all or not kept(args, k, c)):
            diffs.append((args, k, c))
    for args, k, c in diffs:
        print("=" * 70)
        print(" ".join(repr(a) if (" " in a or not a) else a for a in args))
        for what, i in (("stdout", 0), ("stderr", 1), ("status", 2)):
            if k[i] != c[i]:
                print("--- kubectl %s\n%s\n--- cvctl %s\n%s" % (what, k[i], what, c[i]))
    print("%d of %d command lines differ" % (len(diffs), len(cmds)))
    k_srv.close()
    c_srv.close()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

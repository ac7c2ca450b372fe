#!/usr/bin/env python3
"""Sandbox Kubernetes-style API server for the Corvane Cloud groups.

  python3 test/sandbox/apiserver.py --port 0 [--tls] [--token T] [--seed DIR] [--log FILE]
      [--issuer-jwks URL [--issuer-ca CA] | --jwt-secret S] [--jwt-issuer ISS] [--jwt-audience AUD]
      [--issuer URL [--issuer-ca CA]]

Prints its URL on the first line (and with --tls the CA certificate path on the
second), serves discovery, OpenAPI stubs, in-memory CRUD with patches,
server-side apply, tables, watch and Status failures. A namespace exists once it
is seeded or created, or once an object is seeded or written into it. Stops on SIGTERM/SIGINT or
when its standard input (a pipe) closes. From a shell script:

  coproc SANDBOX { exec python3 test/sandbox/apiserver.py --port 0; }
  read -r URL <&"${SANDBOX[0]}"     # the server ends when the script does

With --issuer-jwks (the issuer sandbox's jwks_uri) or --jwt-secret (its HS256
secret) the issuer's unexpired access tokens are accepted besides --token ones;
the user is their https://corvane.io/username claim, else their subject.
--issuer names the issuer sandbox (its URL with the final "/") to the
controller stand-ins, the reactions below.

Test controls beyond those of sandboxhttp:

  POST   /_sandbox/seed[?count=N&namespace=NS&kind=K[&apiVersion=G/V][&prefix=P]]
         body: an object, a list ({"items": [...]}) or an array; stored as given
  DELETE /_sandbox/objects               forget every stored object
  POST   /_sandbox/cut-watches           end every open watch at once (no final bookmark)
  POST   /_sandbox/create-responses      {"resource": plural, "group": g, "merge": {...}}
         merged into what a create-only resource (reviews, ...) answers
  POST   /_sandbox/reactions             {"resource": plural, "group": g, "delay": s, "merge": {...}}
         a controller stand-in: merged into each new object of the resource after
         the delay (status included), as manager "sandbox-controller"; merge null stops it.
         In its texts ${issuer} stands for the --issuer URL, and ${serviceAccountKey}
         for a new service-account key file (base64) whose client the issuer is told
         of first, at its /_sandbox/clients (both refused without --issuer)
  POST   /_sandbox/config                {"delay": s, "aggregatedDiscovery": bool, "history": n,
                                          "hostileGroups": [name, ...], "staleGroups": [name, ...],
                                          "repeatContinue": bool, "continueBytes": n,
                                          "quotas": bool, "fieldValidation": bool, "openapi": bool}
         history: how many watch events are kept for resuming watches;
         hostileGroups: extra groups (any name, ".." and "/" included) of version
         v1 with one resource "things", served at whatever path a client asks;
         staleGroups: extra groups of version v1 that are listed but cannot be
         described: "Stale" in the aggregated form, 503 at /apis/<group>/v1;
         repeatContinue: a list page asked for with a continue token names that
         same token again (paging without end);
         continueBytes: list pages that have more name a continue token of at
         least n bytes (0: as usual);
         quotas: serve the core resourcequotas and limitranges (seeded objects
         of those kinds are kept either way);
         fieldValidation: false leaves the fieldValidation parameter out of the
         OpenAPI v3 documents (a server that does not advertise it; the
         documents' hash changes with it);
         openapi: false answers 404 at every /openapi/ path (a server that
         serves no OpenAPI document at all)

An injected failure (/_sandbox/faults) without a message is worded as this server
words that code for the request (403 names the user, verb, resource and scope);
with "message" (and optional "details") it answers exactly that Status. Hostile
answers: "messageBytes": n answers a Status whose message is n bytes long;
"body": text answers that text as it is, with that status; "endless": text
answers with that status a chunked body of the text followed by "x" without
end (until the client hangs up): an endless document, or with a watch event's
start an endless event. "event": true answers 200 with one
watch ERROR event carrying that Status (410: "Expired"), then ends.
"""

import base64
import bisect
import copy
import datetime
import functools
import hashlib
import json
import os
import random
import ssl
import sys
import threading
import time
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import issuerjwt  # noqa: E402
import sandboxhttp  # noqa: E402
from sandboxhttp import Response, dumps, json_response  # noqa: E402

SERVER_VERSION = {
    "major": "1", "minor": "32", "gitVersion": "v1.32.4", "gitCommit": "sandbox",
    "gitTreeState": "clean", "buildDate": "2025-04-22T00:00:00Z", "goVersion": "go1.23.8",
    "compiler": "gc", "platform": "linux/amd64",
}

STORE_VERBS = ["create", "delete", "deletecollection", "get", "list", "patch", "update", "watch"]
STATUS_VERBS = ["get", "patch", "update"]


class ResourceType:
    def __init__(self, group, version, plural, kind, namespaced, categories=(), short_names=(),
                 status=True, create_only=False, extra_fields=()):
        self.group, self.version, self.plural, self.kind = group, version, plural, kind
        self.namespaced = namespaced
        self.categories = list(categories)
        self.short_names = list(short_names)
        self.status = status and not create_only
        self.create_only = create_only
        self.singular = kind.lower()
        self.gv = "%s/%s" % (group, version) if group else version
        self.list_kind = kind + "List"
        self.qualified = "%s.%s" % (plural, group) if group else plural
        self.kind_qualified = "%s.%s" % (kind, group) if group else kind
        self.fields = {"metadata.name", "metadata.namespace"} | set(extra_fields)
        self.verbs = ["create"] if create_only else STORE_VERBS
        self.type_prefix = b'{"kind":%s,"apiVersion":%s' % (dumps(kind), dumps(self.gv))


def _cloud(version, plural, kind, namespaced, categories, **kw):
    return ResourceType("cloud.corvane.io", version, plural, kind, namespaced, categories, **kw)


_EVENT_FIELDS = ["involvedObject.kind", "involvedObject.namespace", "involvedObject.name",
                 "involvedObject.uid", "involvedObject.apiVersion", "involvedObject.resourceVersion",
                 "involvedObject.fieldPath", "reason", "reportingComponent", "source", "type"]

RESOURCES = [
    ResourceType("", "v1", "namespaces", "Namespace", False, short_names=["ns"]),
    ResourceType("", "v1", "events", "Event", True, short_names=["ev"], status=False, extra_fields=_EVENT_FIELDS),
    _cloud("v1alpha1", "clusterrolebindings", "ClusterRoleBinding", False, ["internal"]),
    _cloud("v1alpha1", "organizations", "Organization", False, ["internal"]),
    _cloud("v1alpha1", "pools", "Pool", True, ["internal"]),
    _cloud("v1alpha1", "poolmembers", "PoolMember", True, ["internal"]),
    _cloud("v1alpha1", "pooloptions", "PoolOption", True, ["internal"]),
    _cloud("v1alpha1", "pulsarclusters", "PulsarCluster", True, ["all", "pulsar"]),
    _cloud("v1alpha1", "pulsarinstances", "PulsarInstance", True, ["all", "pulsar"]),
    _cloud("v1alpha1", "rolebindings", "RoleBinding", True, ["all"]),
    _cloud("v1alpha1", "secrets", "Secret", True, ["all"]),
    _cloud("v1alpha1", "selfregistrations", "SelfRegistration", False, [], create_only=True),
    _cloud("v1alpha1", "serviceaccounts", "ServiceAccount", True, ["all"]),
    _cloud("v1alpha1", "serviceaccountbindings", "ServiceAccountBinding", True, ["all"]),
    _cloud("v1alpha1", "stripesubscriptions", "StripeSubscription", True, ["internal"]),
    _cloud("v1alpha1", "users", "User", True, ["all"]),
    _cloud("v1alpha2", "awssubscriptions", "AWSSubscription", False, ["all"]),
    _cloud("v1alpha2", "bookkeepersets", "BookKeeperSet", True, ["internal"]),
    _cloud("v1alpha2", "bookkeepersetoptions", "BookKeeperSetOption", True, ["internal"]),
    _cloud("v1alpha2", "monitorsets", "MonitorSet", True, ["internal"]),
    _cloud("v1alpha2", "zookeepersets", "ZooKeeperSet", True, ["internal"]),
    _cloud("v1alpha2", "zookeepersetoptions", "ZooKeeperSetOption", True, ["internal"]),
]
for _p, _k, _ns, _co in [
    ("customerportalrequests", "CustomerPortalRequest", True, True),
    ("paymentintents", "PaymentIntent", True, False),
    ("privateoffers", "PrivateOffer", True, False),
    ("products", "Product", True, False),
    ("publicoffers", "PublicOffer", False, False),
    ("setupintents", "SetupIntent", True, False),
    ("subscriptions", "Subscription", True, False),
    ("subscriptionintents", "SubscriptionIntent", True, False),
    ("sugerentitlementreviews", "SugerEntitlementReview", False, True),
    ("testclocks", "TestClock", False, False),
]:
    RESOURCES.append(ResourceType("billing.corvane.io", "v1alpha1", _p, _k, _ns, create_only=_co))
RESOURCES += [
    ResourceType("authorization.corvane.io", "v1alpha1", "iamaccounts", "IamAccount", True, ["internal"]),
    ResourceType("authorization.corvane.io", "v1alpha1", "selfsubjectuserreviews", "SelfSubjectUserReview",
                 False, create_only=True),
    ResourceType("authorization.corvane.io", "v1alpha1", "subjectrolereviews", "SubjectRoleReview",
                 False, create_only=True),
    ResourceType("flink.corvane.io", "v1alpha1", "flinkclusters", "FlinkCluster", True, ["all", "flink"]),
]

# Core kinds served only with the "quotas" switch (the service serves neither).
QUOTA_RESOURCES = [
    ResourceType("", "v1", "resourcequotas", "ResourceQuota", True, short_names=["quota"]),
    ResourceType("", "v1", "limitranges", "LimitRange", True, short_names=["limits"], status=False),
]

# group -> versions in preference order
GROUPS = {}
for _r in RESOURCES:
    if _r.group:
        GROUPS.setdefault(_r.group, [])
        if _r.version not in GROUPS[_r.group]:
            GROUPS[_r.group].append(_r.version)
BY_PATH = {(r.group, r.version, r.plural): r for r in RESOURCES + QUOTA_RESOURCES}
BY_KIND = {}
for _r in RESOURCES + QUOTA_RESOURCES:
    BY_KIND.setdefault(_r.kind, _r)
    BY_KIND.setdefault((_r.gv, _r.kind), _r)

META_ORDER = ["name", "generateName", "namespace", "selfLink", "uid", "resourceVersion", "generation",
              "creationTimestamp", "deletionTimestamp", "deletionGracePeriodSeconds", "labels",
              "annotations", "ownerReferences", "finalizers", "managedFields"]
# metadata that field management does not track
UNTRACKED_META = {"name", "namespace", "uid", "resourceVersion", "generation", "creationTimestamp",
                  "managedFields", "selfLink", "deletionTimestamp", "deletionGracePeriodSeconds",
                  "generateName"}


def now_rfc3339():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


def human_duration(seconds):
    """Ages as kubectl prints them."""
    s = int(seconds)
    if s < -1:
        return "<invalid>"
    if s < 0:
        return "0s"
    if s < 120:
        return "%ds" % s
    m = s // 60
    if m < 10:
        return "%dm%ds" % (m, s % 60) if s % 60 else "%dm" % m
    if m < 180:
        return "%dm" % m
    h = s // 3600
    if h < 8:
        return "%dh%dm" % (h, m % 60) if m % 60 else "%dh" % h
    if h < 48:
        return "%dh" % h
    if h < 24 * 8:
        return "%dd%dh" % (h // 24, h % 24) if h % 24 else "%dd" % (h // 24)
    if h < 24 * 365 * 2:
        return "%dd" % (h // 24)
    if h < 24 * 365 * 8:
        dy = (h // 24) % 365
        return "%dy%dd" % (h // 24 // 365, dy) if dy else "%dy" % (h // 24 // 365)
    return "%dy" % (h // 24 // 365)


@functools.lru_cache(maxsize=4096)
def _epoch(timestamp):
    try:
        return datetime.datetime.strptime(timestamp, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc).timestamp()
    except (TypeError, ValueError):
        return None


def age_of(timestamp):
    t = _epoch(timestamp) if isinstance(timestamp, str) else None
    if t is None:
        return "<unknown>"
    return human_duration(time.time() - t)


# --- Status failures -------------------------------------------------------------

class ApiError(Exception):
    def __init__(self, code, reason, message, details=None):
        super().__init__(message)
        self.code, self.reason, self.message, self.details = code, reason, message, details

    def status(self):
        s = {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure",
             "message": self.message, "reason": self.reason}
        if self.details is not None:
            s["details"] = self.details
        s["code"] = self.code
        return s


REASONS = {400: "BadRequest", 401: "Unauthorized", 403: "Forbidden", 404: "NotFound",
           405: "MethodNotAllowed", 406: "NotAcceptable", 409: "Conflict", 410: "Expired",
           415: "UnsupportedMediaType", 422: "Invalid", 429: "TooManyRequests",
           500: "InternalError", 503: "ServiceUnavailable", 504: "Timeout"}


def not_found(rt, name):
    return ApiError(404, "NotFound", '%s "%s" not found' % (rt.qualified, name),
                    {"name": name, "group": rt.group, "kind": rt.plural})


def already_exists(rt, name):
    return ApiError(409, "AlreadyExists", '%s "%s" already exists' % (rt.qualified, name),
                    {"name": name, "group": rt.group, "kind": rt.plural})


def conflict(rt, name, why="the object has been modified; please apply your changes to the latest version and try again"):
    return ApiError(409, "Conflict", 'Operation cannot be fulfilled on %s "%s": %s' % (rt.qualified, name, why),
                    {"name": name, "group": rt.group, "kind": rt.plural})


def invalid(rt, name, causes):
    """causes: list of (field, type, detail text)."""
    parts = ["%s: %s" % (f, m) for f, _, m in causes]
    msg = '%s "%s" is invalid: ' % (rt.kind_qualified, name)
    msg += parts[0] if len(parts) == 1 else "[" + ", ".join(parts) + "]"
    return ApiError(422, "Invalid", msg, {
        "name": name, "group": rt.group, "kind": rt.kind,
        "causes": [{"reason": t, "message": m, "field": f} for f, t, m in causes]})


def bad_request(message):
    return ApiError(400, "BadRequest", message)


def number_param(req, name, default, kind=int):
    v = req.q(name)
    if v in (None, ""):
        return default
    try:
        return kind(v)
    except ValueError:
        raise bad_request('invalid value for %s: "%s"' % (name, v))


def route_not_found():
    return ApiError(404, "NotFound", "the server could not find the requested resource", {})


def method_not_allowed():
    return ApiError(405, "MethodNotAllowed", "the server does not allow this method on the requested resource", {})


def validate_name(rt, meta):
    name = meta.get("name") or ""
    if not name:
        return [("metadata.name", "FieldValueRequired", "Required value: name or generateName is required")]
    errs = []
    for bad in (".", ".."):
        if name == bad:
            errs.append(("metadata.name", "FieldValueInvalid", 'Invalid value: "%s": may not be \'%s\'' % (name, bad)))
    for bad in ("/", "%"):
        if bad in name:
            errs.append(("metadata.name", "FieldValueInvalid", 'Invalid value: "%s": may not contain \'%s\'' % (name, bad)))
    return errs


# --- selectors --------------------------------------------------------------------

def _split_top(text, sep=","):
    out, depth, cur = [], 0, []
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == sep and depth == 0:
            out.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    out.append("".join(cur))
    return [p.strip() for p in out if p.strip()]


def _valid_label_key(k):
    return bool(k) and all(c.isalnum() or c in "-_./" for c in k)


def parse_label_selector(text):
    """List of (key, op, values); raises ApiError on bad syntax."""
    reqs = []
    if not text or not text.strip():
        return reqs
    for part in _split_top(text):
        low = part
        for op in (" notin ", " in "):
            i = low.find(op)
            if i > 0:
                key, rest = part[:i].strip(), part[i + len(op):].strip()
                if not (rest.startswith("(") and rest.endswith(")")) or not _valid_label_key(key):
                    raise bad_request("unable to parse requirement: found '%s', expected: '('" % rest)
                vals = {v.strip() for v in rest[1:-1].split(",") if v.strip()}
                reqs.append((key, op.strip(), vals))
                break
        else:
            for op in ("!=", "==", "=", ">", "<"):
                if op in part:
                    key, val = part.split(op, 1)
                    key, val = key.strip(), val.strip()
                    if not _valid_label_key(key) or any(c in val for c in "=!() "):
                        raise bad_request("unable to parse requirement: invalid label selector \"%s\"" % text)
                    if op in (">", "<") and not val.lstrip("-").isdigit():
                        raise bad_request("unable to parse requirement: for 'Gt', 'Lt' operators, the value must be an integer")
                    reqs.append((key, {"==": "=", "=": "="}.get(op, op), {val}))
                    break
            else:
                neg = part.startswith("!")
                key = part[1:].strip() if neg else part
                if not _valid_label_key(key):
                    raise bad_request("unable to parse requirement: invalid label key \"%s\"" % key)
                reqs.append((key, "!" if neg else "exists", set()))
    return reqs


def labels_match(reqs, labels):
    for key, op, vals in reqs:
        has = key in labels
        v = labels.get(key)
        if op == "=" and (not has or v not in vals):
            return False
        if op == "!=" and has and v in vals:
            return False
        if op == "in" and (not has or v not in vals):
            return False
        if op == "notin" and has and v in vals:
            return False
        if op == "exists" and not has:
            return False
        if op == "!" and has:
            return False
        if op in (">", "<"):
            try:
                n, lim = int(v), int(next(iter(vals)))
            except (TypeError, ValueError):
                return False
            if (op == ">" and not n > lim) or (op == "<" and not n < lim):
                return False
    return True


def parse_field_selector(rt, text):
    reqs = []
    if not text or not text.strip():
        return reqs
    parts, cur, esc = [], [], False
    for ch in text:
        if esc:
            cur.append(ch)
            esc = False
        elif ch == "\\":
            esc = True
        elif ch == ",":
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    parts.append("".join(cur))
    for part in parts:
        if not part.strip():
            continue
        for op in ("!=", "==", "="):
            if op in part:
                field, val = part.split(op, 1)
                break
        else:
            raise bad_request("invalid selector: '%s'; can't understand '%s'" % (text, part))
        field = field.strip()
        if field not in rt.fields:
            raise bad_request("field label not supported: %s" % field)
        reqs.append((field, op != "!=", val))
    return reqs


def _field_value(obj, field):
    v = obj
    for k in field.split("."):
        if not isinstance(v, dict):
            return ""
        v = v.get(k)
    if v is None:
        return ""
    if isinstance(v, dict):  # source: the component
        return v.get("component", "")
    return str(v)


def fields_match(reqs, obj):
    for field, eq, val in reqs:
        if (_field_value(obj, field) == val) != eq:
            return False
    return True


# --- patches -------------------------------------------------------------------------

def merge_patch(target, patch, strategic=False):
    if not isinstance(patch, dict):
        return patch
    if not isinstance(target, dict):
        target = {}
    for k, v in patch.items():
        if strategic and k.startswith("$"):
            continue
        if v is None:
            target.pop(k, None)
        else:
            target[k] = merge_patch(target.get(k), v, strategic)
    return target


class PatchError(Exception):
    pass


def _pointer(path):
    if path == "":
        return []
    if not path.startswith("/"):
        raise PatchError('invalid JSON pointer "%s"' % path)
    return [p.replace("~1", "/").replace("~0", "~") for p in path[1:].split("/")]


def _parent(doc, parts, path):
    cur = doc
    for p in parts[:-1]:
        if isinstance(cur, dict) and p in cur:
            cur = cur[p]
        elif isinstance(cur, list) and p.isdigit() and int(p) < len(cur):
            cur = cur[int(p)]
        else:
            raise PatchError('doc is missing path: "%s": missing value' % path)
    return cur


def _get(doc, path):
    parts = _pointer(path)
    if not parts:
        return doc
    parent = _parent(doc, parts, path)
    last = parts[-1]
    if isinstance(parent, dict) and last in parent:
        return parent[last]
    if isinstance(parent, list) and last.isdigit() and int(last) < len(parent):
        return parent[int(last)]
    raise PatchError('doc is missing path: "%s": missing value' % path)


def _remove(doc, path):
    parts = _pointer(path)
    if not parts:
        raise PatchError("cannot remove the whole document")
    parent = _parent(doc, parts, path)
    last = parts[-1]
    if isinstance(parent, dict) and last in parent:
        return parent.pop(last)
    if isinstance(parent, list) and last.isdigit() and int(last) < len(parent):
        return parent.pop(int(last))
    raise PatchError('doc is missing path: "%s": missing value' % path)


def _add(doc, path, value, replace=False):
    parts = _pointer(path)
    if not parts:
        return value
    parent = _parent(doc, parts, path)
    last = parts[-1]
    if isinstance(parent, dict):
        if replace and last not in parent:
            raise PatchError('doc is missing key: "%s": missing value' % path)
        parent[last] = value
    elif isinstance(parent, list):
        if last == "-" and not replace:
            parent.append(value)
        elif last.isdigit() and int(last) <= len(parent) - (1 if replace else 0):
            if replace:
                parent[int(last)] = value
            else:
                parent.insert(int(last), value)
        else:
            raise PatchError('unable to access invalid index: %s' % last)
    else:
        raise PatchError('doc is missing path: "%s": missing value' % path)
    return doc


def json_patch(doc, ops):
    if not isinstance(ops, list):
        raise PatchError("json: cannot unmarshal object into Go value of type jsonpatch.Patch")
    for op in ops:
        kind, path = op.get("op"), op.get("path", "")
        if kind == "add":
            doc = _add(doc, path, copy.deepcopy(op.get("value")))
        elif kind == "remove":
            _remove(doc, path)
        elif kind == "replace":
            doc = _add(doc, path, copy.deepcopy(op.get("value")), replace=True)
        elif kind == "move":
            v = _remove(doc, op.get("from", ""))
            doc = _add(doc, path, v)
        elif kind == "copy":
            doc = _add(doc, path, copy.deepcopy(_get(doc, op.get("from", ""))))
        elif kind == "test":
            if _get(doc, path) != op.get("value"):
                raise PatchError("testing value %s failed: test failed" % path)
        else:
            raise PatchError("Unexpected kind: %s" % kind)
    return doc


# --- field management ------------------------------------------------------------------

def tracked_leaves(obj):
    """Leaf paths (tuples) of the fields managers own: lists and empty maps are leaves.
    The status belongs to the status subresource's managers only."""
    out = {}

    def walk(prefix, v):
        if isinstance(v, dict) and v:
            for k, sub in v.items():
                walk(prefix + (k,), sub)
        else:
            out[prefix] = v

    for k, v in obj.items():
        if k in ("apiVersion", "kind"):
            continue
        if k == "metadata":
            for mk, mv in (v or {}).items():
                if mk not in UNTRACKED_META:
                    walk(("metadata", mk), mv)
        else:
            walk((k,), v)
    return out


def fields_v1(paths):
    root = {}
    for p in sorted(paths):
        node = root
        for k in p:
            node = node.setdefault("f:" + k, {})
    return root


def paths_of(fv1):
    out = set()

    def walk(prefix, node):
        kids = [k for k in node if k.startswith("f:")]
        if not kids:
            if prefix:
                out.add(prefix)
            return
        for k in kids:
            walk(prefix + (k[2:],), node[k])

    walk((), fv1 or {})
    return out


def path_text(p):
    return "".join("." + k for k in p)


class Managed:
    """managedFields as (entry, path set) pairs."""

    def __init__(self, entries):
        self.items = [[dict(e), paths_of(e.get("fieldsV1"))] for e in (entries or []) if isinstance(e, dict)]

    def find(self, manager, operation, api_version, sub):
        for it in self.items:
            e = it[0]
            if (e.get("manager") == manager and e.get("operation") == operation
                    and (operation == "Apply" or e.get("apiVersion") == api_version)
                    and e.get("subresource", "") == sub):
                return it
        e = {"manager": manager, "operation": operation, "apiVersion": api_version}
        if sub:
            e["subresource"] = sub
        it = [e, set()]
        self.items.append(it)
        return it

    def render(self):
        out = []
        for e, paths in self.items:
            if not paths:
                continue
            entry = {"manager": e.get("manager", ""), "operation": e.get("operation", "Update"),
                     "apiVersion": e.get("apiVersion", ""), "time": e.get("time") or now_rfc3339(),
                     "fieldsType": "FieldsV1", "fieldsV1": fields_v1(paths)}
            if e.get("subresource"):
                entry["subresource"] = e["subresource"]
            out.append(entry)
        return out


def track_update(old_obj, new_obj, manager, api_version, sub):
    mf = Managed((old_obj or {}).get("metadata", {}).get("managedFields"))
    old_l = tracked_leaves(old_obj) if old_obj else {}
    new_l = tracked_leaves(new_obj)
    changed = {p for p, v in new_l.items() if p not in old_l or old_l[p] != v}
    changed = {p for p in changed if (p[0] == "status") == (sub == "status")}
    mine = mf.find(manager, "Update", api_version, sub)
    live = set(new_l)
    for it in mf.items:
        it[1] &= live
        if it is not mine:
            it[1] -= changed
    if changed:
        mine[1] |= changed
        mine[0]["time"] = now_rfc3339()
    return mf.render()


def _delete_path(obj, path):
    cur = obj
    for k in path[:-1]:
        if not isinstance(cur, dict) or k not in cur:
            return
        cur = cur[k]
    if isinstance(cur, dict):
        cur.pop(path[-1], None)


def _merge_apply(live, config):
    if not isinstance(config, dict) or not isinstance(live, dict):
        return copy.deepcopy(config)
    for k, v in config.items():
        live[k] = _merge_apply(live.get(k), v) if isinstance(v, dict) else copy.deepcopy(v)
    return live


# --- the store -----------------------------------------------------------------------------

class Stored:
    __slots__ = ("obj", "body", "meta", "rv")

    def __init__(self, obj):
        self.obj = obj
        self.rv = int(obj["metadata"].get("resourceVersion") or 0)
        self.body = dumps(obj)
        self.meta = None

    def full(self, rt):
        return rt.type_prefix + (b"," + self.body[1:] if len(self.body) > 2 else b"}")

    def meta_bytes(self):
        if self.meta is None:
            self.meta = dumps(self.obj["metadata"])
        return self.meta

    def copy(self):
        return json.loads(self.body)


def canonical(obj):
    """Type-ordered copy without kind/apiVersion: metadata, then the rest, status last."""
    meta = obj.get("metadata") or {}
    m = {k: meta[k] for k in META_ORDER if k in meta and meta[k] is not None}
    for k, v in meta.items():
        if k not in m and v is not None:
            m[k] = v
    out = {"metadata": m}
    for k, v in obj.items():
        if k not in ("kind", "apiVersion", "metadata", "status"):
            out[k] = v
    if "status" in obj:
        out["status"] = obj["status"]
    return out


class Store:
    def __init__(self, history=50000):
        self.history = history  # watch events kept for watches that resume
        self.lock = threading.RLock()
        self.cond = threading.Condition(self.lock)
        self.rv = 1
        self.data = {}  # (group, plural) -> {(ns, name): Stored}
        self.events = []  # (rv, (group, plural), type, old Stored or None, new Stored)
        self.event_rvs = []
        self.cuts = 0  # bumped to end every open watch
        self.start = now_rfc3339()

    def table(self, rt):
        return self.data.setdefault((rt.group, rt.plural), {})

    def next_rv(self):
        self.rv += 1
        return self.rv

    def commit(self, rt, key, old, obj, etype):
        """Stores obj (a canonical dict whose RV is set here) or deletes when etype is DELETED."""
        rv = self.next_rv()
        obj["metadata"]["resourceVersion"] = str(rv)
        st = Stored(obj)
        t = self.table(rt)
        if etype == "DELETED":
            t.pop(key, None)
        else:
            t[key] = st
        self.events.append((rv, (rt.group, rt.plural), etype, old, st))
        self.event_rvs.append(rv)
        if len(self.events) > self.history:
            self.trim(max(self.history // 2, 1))
        self.cond.notify_all()
        return st

    def trim(self, keep):
        drop = max(len(self.events) - keep, 0)
        del self.events[:drop]
        del self.event_rvs[:drop]

    def oldest_rv(self):
        return self.event_rvs[0] if self.event_rvs else self.rv

    def clear(self):
        with self.lock:
            self.data.clear()
            self.events.clear()
            self.event_rvs.clear()
            self.cond.notify_all()


# --- request handling ------------------------------------------------------------------------

class Accept:
    """What the client asked the body to be."""

    def __init__(self, kind, version="v1"):
        self.kind = kind  # json | table | partial | discovery
        self.version = version


def negotiate(header, discovery=False):
    if not header or not header.strip():
        return Accept("json")
    for item in header.split(","):
        parts = [p.strip() for p in item.split(";")]
        mtype = parts[0].lower()
        params = {}
        for p in parts[1:]:
            if "=" in p:
                k, v = p.split("=", 1)
                params[k.strip()] = v.strip()
        if mtype not in ("application/json", "*/*", "application/*"):
            continue
        as_ = params.get("as")
        if as_ is None:
            return Accept("json")
        if as_ == "Table" and params.get("g") == "meta.k8s.io" and not discovery:
            return Accept("table", params.get("v", "v1"))
        if as_ in ("PartialObjectMetadata", "PartialObjectMetadataList") and params.get("g") == "meta.k8s.io" and not discovery:
            return Accept("partial", params.get("v", "v1"))
        if as_ == "APIGroupDiscoveryList" and params.get("g") == "apidiscovery.k8s.io" and discovery \
                and params.get("v") in ("v2", "v2beta1"):
            return Accept("discovery", params.get("v"))
    return None


# What a reaction's texts may name; filled when it runs.
REACTION_VARIABLES = ("${issuer}", "${serviceAccountKey}")

NAME_DESC = "Name must be unique within a namespace."
AGE_DESC = "CreationTimestamp is a timestamp representing the server time when this object was created."


class ApiServer(sandboxhttp.App):
    name = "apiserver"

    def __init__(self, log_path=None, tokens=(), issuer=None, issuer_ca=None):
        super().__init__(log_path, tokens)
        self.store = Store()
        self.aggregated = True
        self.create_responses = {}
        self.reactions = {}  # (group, plural) -> (delay, merge patch)
        self.issuer, self.issuer_ca = issuer, issuer_ca
        self._doc_cache = {}
        self.hostile_groups = []
        self.stale_groups = []
        self.repeat_continue = False
        self.continue_bytes = 0
        self.quotas = False
        self.field_validation = True
        self.openapi_served = True
        self._seed_default_namespace()

    def _seed_default_namespace(self):
        with self.store.lock:
            self._ensure_namespace("default")

    # --- App hooks -------------------------------------------------------------
    def error(self, code, message, reason=None):
        return self.status_response(ApiError(code, reason or REASONS.get(code, "Unknown"), message))

    def unauthorized(self, req):
        return self.status_response(ApiError(401, "Unauthorized", "Unauthorized"))

    def log_extra(self, req):
        return {"fieldManager": req.q("fieldManager")}

    def public(self, req):
        return req.path in ("/healthz", "/livez", "/readyz")

    def configure(self, body):
        if "aggregatedDiscovery" in body:
            self.aggregated = bool(body["aggregatedDiscovery"])
        if "hostileGroups" in body:
            self.hostile_groups = list(body["hostileGroups"] or [])
            self._doc_cache.clear()
        if "staleGroups" in body:
            self.stale_groups = list(body["staleGroups"] or [])
            self._doc_cache.clear()
        if "repeatContinue" in body:
            self.repeat_continue = bool(body["repeatContinue"])
        if "continueBytes" in body:
            self.continue_bytes = int(body["continueBytes"] or 0)
        if "quotas" in body:
            self.quotas = bool(body["quotas"])
            self._doc_cache.clear()
        if "fieldValidation" in body:
            self.field_validation = bool(body["fieldValidation"])
        if "openapi" in body:
            self.openapi_served = bool(body["openapi"])
        if body.get("history"):
            with self.store.lock:
                self.store.history = int(body["history"])
                self.store.trim(self.store.history)

    def fault_response(self, req, fault, user):
        """Injected failures worded as the real server words them for the request."""
        code = int(fault["status"])
        if fault.get("body") is not None:
            return Response(code, fault["body"].encode("utf-8"))
        if fault.get("endless") is not None:
            return Response(code, stream=endless(req, fault["endless"].encode()))
        if fault.get("event"):
            err = ApiError(code, fault.get("reason") or REASONS.get(code, "Unknown"),
                           fault.get("message") or "too old resource version")
            return Response(200, dumps({"type": "ERROR", "object": err.status()}) + b"\n")
        if fault.get("messageBytes"):
            return self.status_response(ApiError(code, fault.get("reason") or REASONS.get(code, "Unknown"),
                                                 "m" * int(fault["messageBytes"])))
        if fault.get("message"):
            return self.status_response(ApiError(code, fault.get("reason") or REASONS.get(code, "Unknown"),
                                                 fault["message"], fault.get("details")))
        target = self._parse_target(req)
        if code == 403 and target is not None:
            rt, ns, name, sub, verb = target
            what = rt.qualified + (' "%s"' % name if name else "")
            res = rt.plural + ("/" + sub if sub else "")
            where = ' in the namespace "%s"' % ns if ns else " at the cluster scope"
            details = {"group": rt.group, "kind": rt.plural}
            if name:
                details = {"name": name, **details}
            return self.status_response(ApiError(403, "Forbidden", '%s is forbidden: User "%s" cannot %s resource "%s" in API group "%s"%s'
                                                 % (what, user, verb, res, rt.group, where), details))
        if code == 404 and target is not None and target[2]:
            return self.status_response(not_found(target[0], target[2]))
        if code == 409 and target is not None and target[2]:
            return self.status_response(conflict(target[0], target[2]))
        texts = {401: "Unauthorized", 429: "Too many requests, please try again later.",
                 500: "Internal error occurred: injected failure", 503: "the server is currently unable to handle the request",
                 504: "Timeout: request did not complete within the allowed duration"}
        return self.error(code, texts.get(code, "injected failure"), fault.get("reason"))

    def _parse_target(self, req):
        segs = req.path.strip("/").split("/")
        if segs[0] == "api" and len(segs) >= 3:
            group, version, rest = "", segs[1], segs[2:]
        elif segs[0] == "apis" and len(segs) >= 4:
            group, version, rest = segs[1], segs[2], segs[3:]
        else:
            return None
        ns = ""
        if rest[0] == "namespaces" and len(rest) >= 3:
            ns, rest = rest[1], rest[2:]
        rt = BY_PATH.get((group, version, rest[0]))
        if rt is None:
            return None
        name = rest[1] if len(rest) > 1 else ""
        sub = rest[2] if len(rest) > 2 else ""
        verb = {"GET": "get" if name else ("watch" if req.q("watch") in ("true", "1") else "list"),
                "POST": "create", "PUT": "update", "PATCH": "patch",
                "DELETE": "delete" if name else "deletecollection"}.get(req.method, req.method.lower())
        return rt, ns, name, sub, verb

    def status_response(self, err):
        return json_response(err.status(), err.code)

    # --- controls ----------------------------------------------------------------
    def control(self, req):
        resp = super().control(req)
        if resp is not None:
            return resp
        try:
            if req.path == "/_sandbox/seed" and req.method == "POST":
                return self.seed_request(req)
            if req.path == "/_sandbox/cut-watches" and req.method == "POST":
                with self.store.cond:
                    self.store.cuts += 1
                    self.store.cond.notify_all()
                return json_response({})
            if req.path == "/_sandbox/objects" and req.method == "DELETE":
                self.store.clear()
                self._seed_default_namespace()
                return json_response({})
            if req.path == "/_sandbox/create-responses" and req.method == "POST":
                body = req.json() or {}
                key = (body.get("group", ""), body.get("resource", ""))
                self.create_responses[key] = body.get("merge")
                return json_response({})
            if req.path == "/_sandbox/reactions" and req.method == "POST":
                body = req.json() or {}
                key = (body.get("group", ""), body.get("resource", ""))
                if body.get("merge") is None:
                    self.reactions.pop(key, None)
                else:
                    if not self.issuer and any(v in dumps(body["merge"]).decode() for v in REACTION_VARIABLES):
                        raise bad_request("the reaction names %s: start the API server with --issuer"
                                          % " or ".join(REACTION_VARIABLES))
                    self.reactions[key] = (float(body.get("delay") or 0), body["merge"])
                return json_response({})
        except ApiError as e:
            return self.status_response(e)
        return self.error(404, "unknown sandbox control %s %s" % (req.method, req.path), "NotFound")

    def seed_request(self, req):
        count = req.q("count")
        if count is not None:
            kind = req.q("kind")
            rt = BY_KIND.get((req.q("apiVersion"), kind)) if req.q("apiVersion") else BY_KIND.get(kind)
            if rt is None:
                raise bad_request("unknown kind %s" % kind)
            ns = req.q("namespace", "default")
            prefix = req.q("prefix", rt.singular + "-")
            template = req.json() or {}
            objs = []
            for i in range(number_param(req, "count", 0)):
                o = copy.deepcopy(template)
                o.setdefault("metadata", {})["name"] = "%s%05d" % (prefix, i)
                if rt.namespaced:
                    o["metadata"]["namespace"] = ns
                o["apiVersion"], o["kind"] = rt.gv, rt.kind
                o.setdefault("spec", {})
                objs.append(o)
        else:
            objs = flatten(req.json())
        n = self.seed(objs)
        return json_response({"created": n})

    def seed(self, objs):
        n = 0
        with self.store.lock:
            for o in objs:
                rt = BY_KIND.get((o.get("apiVersion"), o.get("kind")))
                if rt is None:
                    raise bad_request("unknown kind %s %s" % (o.get("apiVersion"), o.get("kind")))
                meta = o.setdefault("metadata", {})
                ns = meta.get("namespace", "default") if rt.namespaced else ""
                if rt.namespaced:
                    meta["namespace"] = ns
                    self._ensure_namespace(ns)
                else:
                    meta.pop("namespace", None)
                meta.setdefault("uid", str(uuid.uuid4()))
                meta.setdefault("creationTimestamp", now_rfc3339())
                meta.setdefault("generation", 1)
                if not meta.get("name"):
                    raise bad_request("seed object without metadata.name")
                key = (ns, meta["name"])
                old = self.store.table(rt).get(key)
                self.store.commit(rt, key, old, canonical(o), "MODIFIED" if old else "ADDED")
                n += 1
        return n

    def _added(self, rt, st):
        """Runs the scripted controller reaction to a newly created object."""
        reaction = self.reactions.get((rt.group, rt.plural))
        if reaction is None:
            return st
        delay, merge = reaction
        key = self._key(rt, st.obj["metadata"].get("namespace", ""), st.obj["metadata"]["name"])
        uid = st.obj["metadata"]["uid"]

        def react():
            try:
                patch = self._filled(merge, st.obj["metadata"])
            except OSError as e:  # the issuer could not be told: the object stays as it is
                print("sandbox: reaction to %s %s: %s" % (rt.plural, key, e), file=sys.stderr)
                return
            with self.store.lock:
                cur = self.store.table(rt).get(key)
                if cur is None or cur.obj["metadata"].get("uid") != uid:
                    return
                obj = merge_patch(cur.copy(), patch)
                obj["metadata"]["managedFields"] = track_update(cur.obj, obj, "sandbox-controller", rt.gv, "")
                self.store.commit(rt, key, cur, canonical(obj), "MODIFIED")

        t = threading.Timer(delay, react)
        t.daemon = True
        t.start()
        return st

    def _filled(self, merge, meta):
        """A reaction's merge patch with its variables filled for the object of `meta`."""
        text = dumps(merge).decode()
        if "${issuer}" in text:
            text = text.replace("${issuer}", json.dumps(self.issuer)[1:-1])
        if "${serviceAccountKey}" in text:
            text = text.replace("${serviceAccountKey}", self._service_account_key(meta))
        return json.loads(text)

    def _service_account_key(self, meta):
        """A key file of a new client for the service account of `meta`, base64; the issuer learns the client."""
        key = {"type": "cv_service_account", "client_id": "sa-" + meta["uid"],
               "client_secret": base64.urlsafe_b64encode(os.urandom(24)).decode(),
               "client_email": "%s@%s.example.com" % (meta["name"], meta.get("namespace", ""))}
        req = urllib.request.Request(self.issuer + "_sandbox/clients", data=dumps(key), method="POST",
                                     headers={"Content-Type": "application/json"})
        ctx = ssl.create_default_context(cafile=self.issuer_ca) if self.issuer_ca else None
        with urllib.request.urlopen(req, timeout=10, context=ctx) as r:
            r.read()
        return base64.b64encode(dumps(key)).decode()

    def _ensure_namespace(self, ns):
        rt = BY_PATH[("", "v1", "namespaces")]
        if ns and ("", ns) not in self.store.table(rt):
            obj = {"metadata": {"name": ns, "uid": str(uuid.uuid5(uuid.NAMESPACE_URL, "ns/" + ns)),
                                "creationTimestamp": self.store.start,
                                "labels": {"kubernetes.io/metadata.name": ns}},
                   "spec": {"finalizers": ["kubernetes"]}, "status": {"phase": "Active"}}
            self.store.commit(rt, ("", ns), None, obj, "ADDED")

    # --- routing --------------------------------------------------------------------
    def route(self, req):
        try:
            return self._route(req)
        except ApiError as e:
            if e.code == 404 and self.hostile_groups and req.method == "GET":
                return self._hostile_resources(req.path)
            return self.status_response(e)

    def _route(self, req):
        path = req.path.rstrip("/") or "/"
        if path in ("/healthz", "/livez", "/readyz"):
            return Response(200, b"ok", content_type="text/plain; charset=utf-8")
        if path == "/version":
            return json_response(SERVER_VERSION)
        if path.startswith("/openapi/"):
            return self.openapi(req, path)
        segs = path.split("/")[1:]
        if segs[0] == "api":
            if len(segs) == 1:
                return self.discovery(req, "/api")
            if segs[1] != "v1":
                raise route_not_found()
            if len(segs) == 2:
                return self.discovery(req, "/api/v1")
            return self.resource_request(req, "", "v1", segs[2:])
        if segs[0] == "apis":
            if len(segs) <= 3:
                return self.discovery(req, path)
            return self.resource_request(req, segs[1], segs[2], segs[3:])
        raise route_not_found()

    # --- discovery --------------------------------------------------------------------
    def resources(self):
        return RESOURCES + (QUOTA_RESOURCES if self.quotas else [])

    def _api_resource(self, rt):
        r = {"name": rt.plural, "singularName": rt.singular, "namespaced": rt.namespaced,
             "kind": rt.kind, "verbs": rt.verbs}
        if rt.short_names:
            r["shortNames"] = rt.short_names
        if rt.categories:
            r["categories"] = rt.categories
        out = [r]
        if rt.status:
            out.append({"name": rt.plural + "/status", "singularName": "", "namespaced": rt.namespaced,
                        "kind": rt.kind, "verbs": STATUS_VERBS})
        return out

    def _discovery_doc(self, path, accept):
        key = (path, accept.kind, accept.version)
        if key in self._doc_cache:
            return self._doc_cache[key]
        if accept.kind == "discovery":
            doc = self._aggregated(path == "/api", accept.version)
        elif path == "/api":
            doc = {"kind": "APIVersions", "versions": ["v1"],
                   "serverAddressByClientCIDRs": [{"clientCIDR": "0.0.0.0/0", "serverAddress": "127.0.0.1"}]}
        elif path == "/apis":
            doc = {"kind": "APIGroupList", "apiVersion": "v1",
                   "groups": [self._group(g) for g in GROUPS] +
                             [self._hostile_group(g) for g in self.hostile_groups + self.stale_groups]}
        else:
            segs = path.split("/")[1:]
            if segs == ["api", "v1"]:
                group, version = "", "v1"
            elif len(segs) == 2 and segs[1] in GROUPS:
                doc = {"kind": "APIGroup", "apiVersion": "v1", **self._group(segs[1])}
                group = None
            elif len(segs) == 3 and segs[1] in GROUPS and segs[2] in GROUPS[segs[1]]:
                group, version = segs[1], segs[2]
            else:
                return None
            if group is not None:
                res = []
                for rt in self.resources():
                    if rt.group == group and rt.version == version:
                        res += self._api_resource(rt)
                doc = {"kind": "APIResourceList", "apiVersion": "v1",
                       "groupVersion": "%s/%s" % (group, version) if group else version, "resources": res}
        body = dumps(doc)
        ctype = "application/json"
        if accept.kind == "discovery":
            ctype = "application/json;g=apidiscovery.k8s.io;v=%s;as=APIGroupDiscoveryList" % accept.version
        entry = (body, '"%s"' % hashlib.sha256(body).hexdigest().upper()[:32], ctype)
        self._doc_cache[key] = entry
        return entry

    HOSTILE_RESOURCE = {"name": "things", "singularName": "thing", "namespaced": True, "kind": "Thing",
                        "verbs": ["get", "list"]}

    def _hostile_group(self, g):
        v = {"groupVersion": "%s/v1" % g, "version": "v1"}
        return {"name": g, "versions": [v], "preferredVersion": v}

    def _hostile_resources(self, path):
        """The resource list of a hostile group, at whatever path it was asked for."""
        gv = path[len("/apis/"):] if path.startswith("/apis/") else path.lstrip("/")
        return json_response({"kind": "APIResourceList", "apiVersion": "v1", "groupVersion": gv,
                              "resources": [self.HOSTILE_RESOURCE]})

    def _group(self, g):
        versions = [{"groupVersion": "%s/%s" % (g, v), "version": v} for v in GROUPS[g]]
        return {"name": g, "versions": versions, "preferredVersion": versions[0]}

    def _aggregated(self, core, version):
        def resources(group, ver):
            out = []
            for rt in self.resources():
                if rt.group != group or rt.version != ver:
                    continue
                kind = {"group": group, "version": ver, "kind": rt.kind}
                r = {"resource": rt.plural, "responseKind": kind,
                     "scope": "Namespaced" if rt.namespaced else "Cluster",
                     "singularResource": rt.singular, "verbs": rt.verbs}
                if rt.short_names:
                    r["shortNames"] = rt.short_names
                if rt.categories:
                    r["categories"] = rt.categories
                if rt.status:
                    r["subresources"] = [{"subresource": "status", "responseKind": kind, "verbs": STATUS_VERBS}]
                out.append(r)
            return out

        if core:
            items = [{"metadata": {"creationTimestamp": None},
                      "versions": [{"version": "v1", "resources": resources("", "v1"), "freshness": "Current"}]}]
        else:
            items = [{"metadata": {"name": g, "creationTimestamp": None},
                      "versions": [{"version": v, "resources": resources(g, v), "freshness": "Current"}
                                   for v in GROUPS[g]]} for g in GROUPS]
            thing = self.HOSTILE_RESOURCE
            items += [{"metadata": {"name": g, "creationTimestamp": None},
                       "versions": [{"version": "v1", "freshness": "Current", "resources": [{
                           "resource": thing["name"], "singularResource": thing["singularName"], "scope": "Namespaced",
                           "responseKind": {"group": g, "version": "v1", "kind": thing["kind"]},
                           "verbs": thing["verbs"]}]}]} for g in self.hostile_groups]
            items += [{"metadata": {"name": g, "creationTimestamp": None},
                       "versions": [{"version": "v1", "freshness": "Stale"}]} for g in self.stale_groups]
        return {"kind": "APIGroupDiscoveryList", "apiVersion": "apidiscovery.k8s.io/" + version,
                "metadata": {}, "items": items}

    def discovery(self, req, path):
        if req.method != "GET":
            raise method_not_allowed()
        if path in ["/apis/%s/v1" % g for g in self.stale_groups]:
            raise ApiError(503, "ServiceUnavailable", "the server is currently unable to handle the request")
        accept = negotiate(req.headers.get("Accept"), discovery=self.aggregated and path in ("/api", "/apis"))
        if accept is None:
            raise ApiError(406, "NotAcceptable",
                           "only the following media types are accepted: application/json, application/yaml, application/vnd.kubernetes.protobuf")
        entry = self._discovery_doc(path, accept)
        if entry is None:
            raise route_not_found()
        body, etag, ctype = entry
        headers = {"ETag": etag, "Cache-Control": "public"}
        if accept.kind == "discovery":
            headers["Vary"] = "Accept"
        if req.headers.get("If-None-Match") == etag:
            return Response(304, b"", content_type=None, headers=headers)
        return Response(200, body, content_type=ctype, headers=headers)

    # --- OpenAPI -----------------------------------------------------------------------
    def openapi(self, req, path):
        if not self.openapi_served or path == "/openapi/v2":
            # No v2 document: clients use v3 (and merge patches for these kinds);
            # with openapi off, no document at all.
            raise route_not_found()
        if path == "/openapi/v3":
            tag = "SANDBOX" if self.field_validation else "SANDBOX-NOFV"
            paths = {"api/v1": {"serverRelativeURL": "/openapi/v3/api/v1?hash=" + tag}}
            for g, vs in GROUPS.items():
                for v in vs:
                    paths["apis/%s/%s" % (g, v)] = {"serverRelativeURL": "/openapi/v3/apis/%s/%s?hash=%s" % (g, v, tag)}
            return json_response({"paths": paths})
        rest = path[len("/openapi/v3/"):]
        segs = rest.split("/")
        if segs == ["api", "v1"]:
            group, version = "", "v1"
        elif len(segs) == 3 and segs[0] == "apis" and segs[1] in GROUPS and segs[2] in GROUPS[segs[1]]:
            group, version = segs[1], segs[2]
        else:
            raise route_not_found()
        return json_response(self._openapi_gv(group, version))

    def _openapi_gv(self, group, version):
        params = [{"name": n, "in": "query", "schema": {"type": t}, "uniqueItems": True}
                  for n, t in (("dryRun", "string"), ("fieldManager", "string"),
                               ("fieldValidation", "string"), ("force", "boolean"))
                  if n != "fieldValidation" or self.field_validation]
        bodies = {ct: {"schema": {"type": "object"}} for ct in
                  ("application/json-patch+json", "application/merge-patch+json", "application/apply-patch+yaml")}
        paths = {}
        for rt in self.resources():
            if rt.group != group or rt.version != version:
                continue
            base = "/apis/%s/%s" % (group, version) if group else "/api/v1"
            coll = base + ("/namespaces/{namespace}/" if rt.namespaced else "/") + rt.plural
            gvk = {"group": group, "version": version, "kind": rt.kind}
            post = {"x-kubernetes-group-version-kind": gvk, "x-kubernetes-action": "post",
                    "parameters": [p for p in params if p["name"] != "force"],
                    "requestBody": {"content": {"application/json": {"schema": {"type": "object"}}}},
                    "responses": {"201": {"description": "Created"}}}
            paths[coll] = {"post": post}
            if not rt.create_only:
                paths[coll + "/{name}"] = {"patch": {
                    "x-kubernetes-group-version-kind": gvk, "x-kubernetes-action": "patch",
                    "parameters": params, "requestBody": {"content": bodies},
                    "responses": {"200": {"description": "OK"}}}}
        return {"openapi": "3.0.0", "info": {"title": "Corvane Cloud", "version": version},
                "paths": paths, "components": {"schemas": {}}}

    # --- resources ----------------------------------------------------------------------
    def resource_request(self, req, group, version, segs):
        ns = None
        if segs[0] == "namespaces" and len(segs) >= 3:
            ns, segs = segs[1], segs[2:]
            if not ns:
                raise route_not_found()
        rt = BY_PATH.get((group, version, segs[0]))
        if rt in QUOTA_RESOURCES and not self.quotas:
            rt = None
        if rt is None or len(segs) > 3 or (ns is not None and not rt.namespaced):
            raise route_not_found()
        name = segs[1] if len(segs) > 1 else None
        sub = segs[2] if len(segs) > 2 else ""
        if sub and (sub != "status" or not rt.status):
            raise route_not_found()
        if rt.namespaced and ns is None and name is not None:
            raise route_not_found()
        m = req.method
        if name is not None and not name:
            raise route_not_found()
        if rt.create_only:
            if m == "POST" and name is None and (ns is not None or not rt.namespaced):
                return self.create_only(req, rt, ns)
            raise method_not_allowed()
        if name is None:
            if m == "GET":
                if req.q("watch") in ("true", "1"):
                    return self.watch(req, rt, ns)
                return self.list(req, rt, ns)
            if m == "POST":
                if rt.namespaced and ns is None:
                    raise method_not_allowed()
                return self.create(req, rt, ns or "")
            if m == "DELETE":
                return self.delete_collection(req, rt, ns)
            raise method_not_allowed()
        ns = ns or ""
        if m == "GET":
            return self.get(req, rt, ns, name)
        if m == "PUT":
            return self.update(req, rt, ns, name, sub)
        if m == "PATCH":
            return self.patch(req, rt, ns, name, sub)
        if m == "DELETE" and not sub:
            return self.delete(req, rt, ns, name)
        raise method_not_allowed()

    # answers
    def _accept(self, req):
        a = negotiate(req.headers.get("Accept"))
        if a is None:
            raise ApiError(406, "NotAcceptable",
                           "only the following media types are accepted: application/json, application/yaml, application/vnd.kubernetes.protobuf")
        return a

    def object_response(self, req, rt, st, code=200, accept=None):
        accept = accept or self._accept(req)
        if accept.kind == "table":
            return Response(code, self.table_bytes(req, rt, [st], accept, single=True))
        if accept.kind == "partial":
            return Response(code, b'{"kind":"PartialObjectMetadata","apiVersion":"meta.k8s.io/%s","metadata":%s}'
                            % (accept.version.encode(), st.meta_bytes()))
        return Response(code, st.full(rt))

    def table_bytes(self, req, rt, items, accept, single=False, list_meta=None, headers=True):
        include = req.q("includeObject", "Metadata")
        rows = []
        for st in items:
            meta = st.obj["metadata"]
            cells = dumps([meta.get("name", ""), age_of(meta.get("creationTimestamp"))])
            if include == "None":
                rows.append(b'{"cells":%s,"object":null}' % cells)
            elif include == "Object":
                rows.append(b'{"cells":%s,"object":%s}' % (cells, st.full(rt)))
            else:
                rows.append(b'{"cells":%s,"object":{"kind":"PartialObjectMetadata","apiVersion":"meta.k8s.io/%s","metadata":%s}}'
                            % (cells, accept.version.encode(), st.meta_bytes()))
        if list_meta is not None:
            lm = list_meta
        elif single:
            lm = {"resourceVersion": items[0].obj["metadata"].get("resourceVersion", "")}
        else:
            lm = {"resourceVersion": str(self.store.rv)}
        cols = [{"name": "Name", "type": "string", "format": "name", "description": NAME_DESC, "priority": 0},
                {"name": "Age", "type": "date", "format": "", "description": AGE_DESC, "priority": 0}]
        head = b'{"kind":"Table","apiVersion":"meta.k8s.io/%s","metadata":%s' % (accept.version.encode(), dumps(lm))
        if headers and req.q("noHeaders") not in ("true", "1"):
            head += b',"columnDefinitions":' + dumps(cols)
        else:
            head += b',"columnDefinitions":null'
        return head + b',"rows":[' + b",".join(rows) + b"]}"

    def _body(self, req, rt):
        ct = req.content_type
        if ct not in ("application/json", ""):
            raise ApiError(415, "UnsupportedMediaType",
                           'the body of the request was in an unknown format - accepted media types include: application/json, application/yaml, application/vnd.kubernetes.protobuf')
        try:
            obj = req.json()
        except (ValueError, UnicodeDecodeError) as e:
            raise bad_request("the object provided is unrecognized (must be of type %s): couldn't get version/kind; json parse error: %s" % (rt.kind, e))
        if not isinstance(obj, dict):
            raise bad_request("the object provided is unrecognized (must be of type %s): couldn't get version/kind; json parse error: not an object" % rt.kind)
        self._check_type(rt, obj)
        return obj

    def _check_type(self, rt, obj):
        if obj.get("kind") and obj["kind"] != rt.kind:
            raise bad_request('%s in version "%s" cannot be handled as a %s: no kind "%s" is registered for version "%s"'
                              % (obj["kind"], rt.version, rt.kind, obj["kind"], obj.get("apiVersion", rt.gv)))
        if obj.get("apiVersion") and obj["apiVersion"] != rt.gv:
            raise bad_request('the API version in the data (%s) does not match the expected API version (%s)'
                              % (obj["apiVersion"], rt.gv))
        if not isinstance(obj.get("metadata", {}), dict):
            raise bad_request("metadata must be an object")

    def _dry_run(self, req, rt, opts_kind, values=None):
        values = values if values is not None else req.query.get("dryRun", [])
        for v in values:
            if v != "All":
                raise ApiError(422, "Invalid", '%s.meta.k8s.io "" is invalid: dryRun: Unsupported value: "%s": supported values: "All"'
                               % (opts_kind, v), {"group": "meta.k8s.io", "kind": opts_kind,
                                                 "causes": [{"reason": "FieldValueNotSupported",
                                                             "message": 'Unsupported value: "%s": supported values: "All"' % v,
                                                             "field": "dryRun"}]})
        return bool(values)

    def _manager(self, req):
        fm = req.q("fieldManager")
        if fm:
            return fm
        return (req.headers.get("User-Agent") or "unknown").split("/")[0]

    def _key(self, rt, ns, name):
        return (ns if rt.namespaced else "", name)

    def _lookup(self, rt, ns, name):
        st = self.store.table(rt).get(self._key(rt, ns, name))
        if st is None:
            raise not_found(rt, name)
        return st

    # get / list
    def get(self, req, rt, ns, name):
        accept = self._accept(req)
        with self.store.lock:
            st = self._lookup(rt, ns, name)
        return self.object_response(req, rt, st, accept=accept)

    def _select(self, req, rt, ns):
        labels = parse_label_selector(req.q("labelSelector"))
        fields = parse_field_selector(rt, req.q("fieldSelector"))

        def match(st):
            o = st.obj
            meta = o["metadata"]
            if ns is not None and rt.namespaced and meta.get("namespace") != ns:
                return False
            if labels and not labels_match(labels, meta.get("labels") or {}):
                return False
            return not fields or fields_match(fields, o)

        return match, bool(labels or fields)

    def list(self, req, rt, ns):
        accept = self._accept(req)
        match, selective = self._select(req, rt, ns)
        limit = number_param(req, "limit", 0)
        cont = req.q("continue")
        start, list_rv = None, None
        if cont:
            try:
                tok = json.loads(base64.urlsafe_b64decode(cont + "=" * (-len(cont) % 4)))
                start, list_rv = tuple(tok["start"]), tok["rv"]
            except (ValueError, KeyError, TypeError):
                raise bad_request("continue key is not valid: incorrect encoded start resourceVersion (version meta.k8s.io/v1)")
        with self.store.lock:
            table = self.store.table(rt)
            keys = sorted(k for k in table if k[0] == ns) if ns and rt.namespaced else sorted(table)
            rv = list_rv or self.store.rv
            if start is not None:
                keys = keys[bisect.bisect_right(keys, start):]
            items, last, more = [], None, False
            scanned = 0
            for k in keys:
                st = table[k]
                scanned += 1
                if not match(st):
                    continue
                if limit and len(items) == limit:
                    more = True
                    break
                items.append(st)
                last = k
            remaining = None
            if more and not selective:
                remaining = len(keys) - scanned + 1
        meta = {"resourceVersion": str(rv)}
        if more:
            tok = {"v": "meta.k8s.io/v1", "rv": rv, "start": list(last)}
            if self.continue_bytes:
                tok["pad"] = "x" * (self.continue_bytes * 3 // 4)
            meta["continue"] = base64.urlsafe_b64encode(dumps(tok)).decode().rstrip("=")
            if remaining is not None:
                meta["remainingItemCount"] = remaining
        if cont and self.repeat_continue:
            meta["continue"] = cont
        if accept.kind == "table":
            return Response(200, self.table_bytes(req, rt, items, accept, list_meta=meta))
        if accept.kind == "partial":
            return Response(200, b'{"kind":"PartialObjectMetadataList","apiVersion":"meta.k8s.io/%s","metadata":%s,"items":[%s]}'
                            % (accept.version.encode(), dumps(meta),
                               b",".join(b'{"metadata":%s}' % st.meta_bytes() for st in items)))
        head = b'{"kind":%s,"apiVersion":%s,"metadata":%s,"items":[' % (dumps(rt.list_kind), dumps(rt.gv), dumps(meta))
        return Response(200, head + b",".join(st.body for st in items) + b"]}")

    # create
    def create_only(self, req, rt, ns):
        obj = self._body(req, rt)
        merge = self.create_responses.get((rt.group, rt.plural))
        if merge:
            obj = merge_patch(obj, copy.deepcopy(merge))
        obj.setdefault("kind", rt.kind)
        obj.setdefault("apiVersion", rt.gv)
        return Response(201, dumps(obj))

    def _new_object(self, rt, obj, ns):
        meta = obj.setdefault("metadata", {})
        if rt.namespaced:
            if meta.get("namespace") and meta["namespace"] != ns:
                raise bad_request("the namespace of the provided object does not match the namespace sent on the request")
            meta["namespace"] = ns
        else:
            meta.pop("namespace", None)
        if not meta.get("name") and meta.get("generateName"):
            meta["name"] = meta["generateName"] + "".join(random.choice("bcdfghjklmnpqrstvwxz2456789") for _ in range(5))
        errs = validate_name(rt, meta)
        if errs:
            raise invalid(rt, meta.get("name", ""), errs)
        for k in ("resourceVersion", "deletionTimestamp", "deletionGracePeriodSeconds", "selfLink"):
            if meta.get(k):
                if k == "resourceVersion":
                    raise bad_request("resourceVersion should not be set on objects to be created")
                meta.pop(k)
        meta["uid"] = str(uuid.uuid4())
        meta["creationTimestamp"] = now_rfc3339()
        meta["generation"] = 1
        if rt.status:
            obj["status"] = {"phase": "Active"} if rt.plural == "namespaces" else {}
        return meta

    def create(self, req, rt, ns):
        obj = self._body(req, rt)
        dry = self._dry_run(req, rt, "CreateOptions")
        meta = self._new_object(rt, obj, ns)
        meta["managedFields"] = track_update(None, obj, self._manager(req), rt.gv, "")
        obj = canonical(obj)
        with self.store.lock:
            key = self._key(rt, ns, meta["name"])
            if key in self.store.table(rt):
                raise already_exists(rt, meta["name"])
            if dry:
                st = Stored(obj)
            else:
                if rt.namespaced:
                    self._ensure_namespace(ns)
                st = self._added(rt, self.store.commit(rt, key, None, obj, "ADDED"))
        return self.object_response(req, rt, st, 201)

    # update / patch
    def _spec_changed(self, old, new):
        om, nm = old.get("metadata", {}), new.get("metadata", {})
        strip = lambda o: {k: v for k, v in o.items() if k not in ("metadata", "status", "kind", "apiVersion")}
        return strip(old) != strip(new) or om.get("annotations") != nm.get("annotations")

    def _write(self, req, rt, ns, name, sub, old, new, manager_fields=True, dry=False):
        """Finish an update of old (Stored) to new (dict): reset what the subresource may not
        change, check preconditions, keep system metadata and store. Returns (Stored, changed)."""
        o = old.copy()
        om = o["metadata"]
        nm = new.setdefault("metadata", {})
        if nm.get("name", name) != name:
            raise bad_request("the name of the object (%s) does not match the name on the URL (%s)" % (nm.get("name"), name))
        if rt.namespaced and nm.get("namespace", ns) != ns:
            raise bad_request("the namespace of the provided object does not match the namespace sent on the request")
        if nm.get("resourceVersion") and nm["resourceVersion"] != om.get("resourceVersion"):
            raise conflict(rt, name)
        if nm.get("uid") and nm["uid"] != om.get("uid"):
            raise conflict(rt, name, "Precondition failed: UID in precondition: %s, UID in object meta: %s" % (nm["uid"], om.get("uid")))
        if sub == "status":
            result = o
            if "status" in new:
                result["status"] = new["status"]
            else:
                result.pop("status", None)
        else:
            result = new
            if rt.status:
                if "status" in o:
                    result["status"] = o["status"]
                else:
                    result.pop("status", None)
            for k in ("uid", "creationTimestamp", "generation", "deletionTimestamp", "deletionGracePeriodSeconds"):
                if k in om:
                    nm[k] = om[k]
                else:
                    nm.pop(k, None)
            nm["name"] = name
            if rt.namespaced:
                nm["namespace"] = ns
            if nm.get("managedFields") is None and "managedFields" in om:
                nm["managedFields"] = om["managedFields"]
            if self._spec_changed(o, result):
                nm["generation"] = int(om.get("generation") or 0) + 1
        result.pop("kind", None)
        result.pop("apiVersion", None)
        if manager_fields:
            base = dict(o)
            base["metadata"] = dict(om, managedFields=result["metadata"].get("managedFields"))
            result["metadata"]["managedFields"] = track_update(base, result, self._manager(req), rt.gv, sub)
        result["metadata"]["resourceVersion"] = om.get("resourceVersion")
        result = canonical(result)
        if not result["metadata"].get("managedFields"):
            result["metadata"].pop("managedFields", None)
        if result == old.obj:
            return old, False
        if dry:
            return Stored(result), True
        key = self._key(rt, ns, name)
        deleting = result["metadata"].get("deletionTimestamp") and not result["metadata"].get("finalizers")
        st = self.store.commit(rt, key, old, result, "DELETED" if deleting else "MODIFIED")
        return st, True

    def update(self, req, rt, ns, name, sub):
        new = self._body(req, rt)
        dry = self._dry_run(req, rt, "UpdateOptions")
        with self.store.lock:
            old = self.store.table(rt).get(self._key(rt, ns, name))
            if old is None:
                if sub:
                    raise not_found(rt, name)
                new.setdefault("metadata", {}).setdefault("name", name)
                if new["metadata"]["name"] != name:
                    raise bad_request("the name of the object (%s) does not match the name on the URL (%s)" % (new["metadata"]["name"], name))
                new["metadata"].pop("resourceVersion", None)
                meta = self._new_object(rt, new, ns)
                meta["managedFields"] = track_update(None, new, self._manager(req), rt.gv, "")
                obj = canonical(new)
                if dry:
                    return self.object_response(req, rt, Stored(obj), 201)
                if rt.namespaced:
                    self._ensure_namespace(ns)
                return self.object_response(req, rt, self._added(rt, self.store.commit(rt, self._key(rt, ns, name), None, obj, "ADDED")), 201)
            st, _ = self._write(req, rt, ns, name, sub, old, new, dry=dry)
        return self.object_response(req, rt, st)

    def patch(self, req, rt, ns, name, sub):
        ct = req.content_type
        types = ("application/json-patch+json", "application/merge-patch+json",
                 "application/strategic-merge-patch+json", "application/apply-patch+yaml")
        if ct not in types:
            raise ApiError(415, "UnsupportedMediaType",
                           "the body of the request was in an unknown format - accepted media types include: "
                           "application/json-patch+json, application/merge-patch+json, application/apply-patch+yaml")
        dry = self._dry_run(req, rt, "PatchOptions")
        try:
            body = req.json()
        except (ValueError, UnicodeDecodeError) as e:
            if ct == "application/apply-patch+yaml":
                raise bad_request("error decoding YAML: the sandbox reads only the JSON form of YAML: %s" % e)
            raise bad_request("error decoding patch: %s" % e)
        if ct == "application/apply-patch+yaml":
            return self.apply(req, rt, ns, name, sub, body, dry)
        if req.q("force") is not None:
            raise ApiError(422, "Invalid", 'PatchOptions.meta.k8s.io "" is invalid: force: Forbidden: may not be specified for non-apply patch',
                           {"group": "meta.k8s.io", "kind": "PatchOptions", "causes": [
                               {"reason": "FieldValueForbidden", "message": "Forbidden: may not be specified for non-apply patch", "field": "force"}]})
        with self.store.lock:
            old = self.store.table(rt).get(self._key(rt, ns, name))
            if old is None:
                raise not_found(rt, name)
            doc = old.copy()
            doc["kind"], doc["apiVersion"] = rt.kind, rt.gv
            try:
                if ct == "application/json-patch+json":
                    doc = json_patch(doc, body)
                else:
                    if not isinstance(body, dict):
                        raise PatchError("json: cannot unmarshal %s into Go value of type map[string]interface {}" % type(body).__name__)
                    doc = merge_patch(doc, body, strategic=ct.startswith("application/strategic"))
            except PatchError as e:
                raise ApiError(422, "Invalid", str(e))
            if not isinstance(doc, dict):
                raise ApiError(422, "Invalid", "the patch produced no object")
            self._check_type(rt, doc)
            st, _ = self._write(req, rt, ns, name, sub, old, doc, dry=dry)
        return self.object_response(req, rt, st)

    def apply(self, req, rt, ns, name, sub, config, dry):
        if not isinstance(config, dict):
            raise bad_request("error decoding YAML: the body is not an object")
        if not config.get("kind"):
            raise bad_request("Object 'Kind' is missing in '%s'" % req.body.decode("utf-8", "replace"))
        if not config.get("apiVersion"):
            raise bad_request("Object 'apiVersion' is missing in '%s'" % req.body.decode("utf-8", "replace"))
        self._check_type(rt, config)
        cmeta = config.setdefault("metadata", {})
        if cmeta.get("name", name) != name:
            raise bad_request("the name of the object (%s) does not match the name on the URL (%s)" % (cmeta.get("name"), name))
        manager = req.q("fieldManager")
        if not manager:
            raise ApiError(422, "Invalid", 'PatchOptions.meta.k8s.io "" is invalid: fieldManager: Required value: is required for apply patch',
                           {"group": "meta.k8s.io", "kind": "PatchOptions", "causes": [
                               {"reason": "FieldValueRequired", "message": "Required value: is required for apply patch", "field": "fieldManager"}]})
        force = req.q_bool("force")
        cfg = {k: v for k, v in config.items() if k not in ("kind", "apiVersion")}
        if sub == "status":
            cfg = {"metadata": {}, "status": cfg.get("status", {})}
        else:
            cfg.pop("status", None)
            cfg["metadata"] = {k: v for k, v in cmeta.items() if k not in UNTRACKED_META}
        cfg_l = tracked_leaves(cfg)
        with self.store.lock:
            old = self.store.table(rt).get(self._key(rt, ns, name))
            if old is None:
                if sub:
                    raise not_found(rt, name)
                obj = copy.deepcopy(cfg)
                obj["metadata"]["name"] = name
                meta = self._new_object(rt, obj, ns)
                mf = Managed([])
                it = mf.find(manager, "Apply", rt.gv, "")
                it[1] = set(cfg_l)
                it[0]["time"] = now_rfc3339()
                meta["managedFields"] = mf.render()
                obj = canonical(obj)
                if dry:
                    return self.object_response(req, rt, Stored(obj), 201)
                if rt.namespaced:
                    self._ensure_namespace(ns)
                return self.object_response(req, rt, self._added(rt, self.store.commit(rt, self._key(rt, ns, name), None, obj, "ADDED")), 201)
            live = old.copy()
            live_l = tracked_leaves(live)
            mf = Managed(live["metadata"].get("managedFields"))
            mine = mf.find(manager, "Apply", rt.gv, sub)
            conflicts = []
            for it in mf.items:
                if it is mine:
                    continue
                for p in sorted(it[1] & set(cfg_l)):
                    if live_l.get(p, ()) != cfg_l[p]:
                        conflicts.append((it, p))
            if conflicts and not force:
                raise self._apply_conflict(conflicts)
            for it, p in conflicts:
                it[1].discard(p)
            others = set()
            for it in mf.items:
                if it is not mine:
                    others |= it[1]
            result = _merge_apply(live, cfg)
            for p in sorted(mine[1] - set(cfg_l) - others, key=len, reverse=True):
                _delete_path(result, p)
            if mine[1] != set(cfg_l) or conflicts:
                mine[0]["time"] = now_rfc3339()
            mine[1] = set(cfg_l)
            result["metadata"]["managedFields"] = mf.render()
            result["metadata"]["resourceVersion"] = ""
            st, _ = self._write(req, rt, ns, name, sub, old, result, manager_fields=False, dry=dry)
        return self.object_response(req, rt, st)

    def _apply_conflict(self, conflicts):
        def who(e):
            s = '"%s"' % e.get("manager", "")
            if e.get("subresource"):
                s += ' with subresource "%s"' % e["subresource"]
            if e.get("operation") == "Update":
                s += " using %s" % e.get("apiVersion", "")
            return s

        causes = [{"reason": "FieldManagerConflict", "message": "conflict with %s" % who(it[0]), "field": path_text(p)}
                  for it, p in conflicts]
        if len(conflicts) == 1:
            msg = "Apply failed with 1 conflict: conflict with %s: %s" % (who(conflicts[0][0][0]), path_text(conflicts[0][1]))
        else:
            by = {}
            for it, p in conflicts:
                by.setdefault(who(it[0]), []).append(path_text(p))
            lines = []
            for m in sorted(by):
                lines.append("conflicts with %s:" % m)
                lines += ["- %s" % p for p in by[m]]
            msg = "Apply failed with %d conflicts: %s" % (len(conflicts), "\n".join(lines))
        return ApiError(409, "Conflict", msg, {"causes": causes})

    # delete
    def _delete_options(self, req):
        opts = {}
        if req.body:
            try:
                opts = req.json() or {}
            except (ValueError, UnicodeDecodeError) as e:
                raise bad_request("error decoding DeleteOptions: %s" % e)
            if not isinstance(opts, dict):
                raise bad_request("error decoding DeleteOptions: not an object")
        for k in ("propagationPolicy", "gracePeriodSeconds", "orphanDependents"):
            if req.q(k) is not None and k not in opts:
                opts[k] = req.q(k)
        if "dryRun" not in opts and req.query.get("dryRun"):
            opts["dryRun"] = req.query["dryRun"]
        pp = opts.get("propagationPolicy")
        if pp is not None and pp not in ("Orphan", "Background", "Foreground"):
            raise ApiError(422, "Invalid", 'DeleteOptions.meta.k8s.io "" is invalid: propagationPolicy: Unsupported value: "%s": supported values: "Foreground", "Background", "Orphan"' % pp,
                           {"group": "meta.k8s.io", "kind": "DeleteOptions", "causes": [
                               {"reason": "FieldValueNotSupported", "field": "propagationPolicy",
                                "message": 'Unsupported value: "%s": supported values: "Foreground", "Background", "Orphan"' % pp}]})
        return opts

    def _delete_one(self, req, rt, key, st, opts, dry):
        """Returns (Stored of the answer, finally gone)."""
        pre = opts.get("preconditions") or {}
        om = st.obj["metadata"]
        if pre.get("uid") and pre["uid"] != om.get("uid"):
            raise conflict(rt, key[1], "Precondition failed: UID in precondition: %s, UID in object meta: %s" % (pre["uid"], om.get("uid")))
        if pre.get("resourceVersion") and pre["resourceVersion"] != om.get("resourceVersion"):
            raise conflict(rt, key[1], "Precondition failed: ResourceVersion in precondition: %s, ResourceVersion in object meta: %s"
                           % (pre["resourceVersion"], om.get("resourceVersion")))
        if om.get("finalizers"):
            if om.get("deletionTimestamp"):
                return st, False
            o = st.copy()
            o["metadata"]["deletionTimestamp"] = now_rfc3339()
            o["metadata"]["deletionGracePeriodSeconds"] = 0
            o["metadata"]["generation"] = int(om.get("generation") or 0) + 1
            if dry:
                return Stored(o), False
            return self.store.commit(rt, key, st, o, "MODIFIED"), False
        if dry:
            return st, True
        o = st.copy()
        return self.store.commit(rt, key, st, o, "DELETED"), True

    def delete(self, req, rt, ns, name):
        opts = self._delete_options(req)
        dry = self._dry_run(req, rt, "DeleteOptions", opts.get("dryRun") or [])
        with self.store.lock:
            key = self._key(rt, ns, name)
            st = self.store.table(rt).get(key)
            if st is None:
                raise not_found(rt, name)
            ans, gone = self._delete_one(req, rt, key, st, opts, dry)
        if not gone:
            return self.object_response(req, rt, ans)
        return json_response({"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Success",
                              "details": {"name": name, "group": rt.group, "kind": rt.plural,
                                          "uid": st.obj["metadata"].get("uid")}})

    def delete_collection(self, req, rt, ns):
        opts = self._delete_options(req)
        dry = self._dry_run(req, rt, "DeleteOptions", opts.get("dryRun") or [])
        match, _ = self._select(req, rt, ns)
        out = []
        with self.store.lock:
            table = self.store.table(rt)
            for key in sorted(table):
                st = table[key]
                if match(st):
                    out.append(self._delete_one(req, rt, key, st, opts, dry)[0])
            rv = self.store.rv
        head = b'{"kind":%s,"apiVersion":%s,"metadata":{"resourceVersion":"%d"},"items":[' % (dumps(rt.list_kind), dumps(rt.gv), rv)
        return Response(200, head + b",".join(st.body for st in out) + b"]}")

    # watch
    def watch(self, req, rt, ns):
        accept = self._accept(req)
        match, _ = self._select(req, rt, ns)
        timeout = min(number_param(req, "timeoutSeconds", 1800, float), 1800)
        since = req.q("resourceVersion") or ""
        initial = req.q_bool("sendInitialEvents")
        bookmarks = req.q_bool("allowWatchBookmarks")
        store = self.store
        group_plural = (rt.group, rt.plural)
        with store.lock:
            first = []
            if since in ("", "0") or initial:
                for k in sorted(store.table(rt)):
                    st = store.table(rt)[k]
                    if match(st):
                        first.append(("ADDED", st))
                cursor = store.rv
            else:
                try:
                    cursor = int(since)
                except ValueError:
                    raise bad_request('invalid resource version "%s"' % since)
                if cursor < store.oldest_rv() - 1 and cursor < store.rv:
                    err = ApiError(410, "Expired", "too old resource version: %d (%d)" % (cursor, store.oldest_rv() - 1))
                    return Response(200, dumps({"type": "ERROR", "object": err.status()}) + b"\n")
            start_rv = store.rv
            cuts = store.cuts
        server = self
        headers_sent = [False]

        def encode(etype, st):
            if accept.kind == "table":
                body = server.table_bytes(req, rt, [st], accept, single=True, headers=not headers_sent[0])
                headers_sent[0] = True
            elif accept.kind == "partial":
                body = b'{"kind":"PartialObjectMetadata","apiVersion":"meta.k8s.io/%s","metadata":%s}' % (accept.version.encode(), st.meta_bytes())
            else:
                body = st.full(rt)
            return b'{"type":"%s","object":%s}\n' % (etype.encode(), body)

        def stream():
            deadline = time.monotonic() + timeout
            nonlocal cursor
            for etype, st in first:
                yield encode(etype, st)
            if initial:
                bm = {"kind": rt.kind, "apiVersion": rt.gv, "metadata": {
                    "resourceVersion": str(start_rv), "annotations": {"k8s.io/initial-events-end": "true"}}}
                yield b'{"type":"BOOKMARK","object":%s}\n' % dumps(bm)
            while True:
                out, batch, ended = [], [], False
                with store.cond:
                    while True:
                        if store.cuts != cuts:
                            return  # cut: the connection ends without a word
                        left = deadline - time.monotonic()
                        if left <= 0:
                            ended, last_rv = True, cursor  # nothing after it is delivered yet
                            break
                        i = bisect.bisect_right(store.event_rvs, cursor)
                        if i < len(store.events):
                            batch = store.events[i:]
                            cursor = store.event_rvs[-1]
                            break
                        if req.gone():
                            return
                        store.cond.wait(min(left, 1.0))
                if ended:
                    if bookmarks:  # as a real server does before it closes a watch
                        yield b'{"type":"BOOKMARK","object":%s}\n' % dumps(
                            {"kind": rt.kind, "apiVersion": rt.gv, "metadata": {"resourceVersion": str(last_rv)}})
                    return
                for rv, gp, etype, old, new in batch:
                    if gp != group_plural:
                        continue
                    now_in = match(new)
                    was_in = old is not None and match(old)
                    if etype == "DELETED":
                        if was_in or now_in:
                            out.append(("DELETED", new))
                    elif etype == "ADDED":
                        if now_in:
                            out.append(("ADDED", new))
                    elif now_in and was_in:
                        out.append(("MODIFIED", new))
                    elif now_in:
                        out.append(("ADDED", new))
                    elif was_in:
                        out.append(("DELETED", new))
                for etype, st in out:
                    yield encode(etype, st)

        return Response(200, stream=stream(), headers={"Cache-Control": "no-cache, private"})


def endless(req, head):
    """A body of `head` and then "x" until the client hangs up (or 8 GiB)."""
    yield head
    chunk = b"x" * 65536
    for _ in range(1 << 17):
        if req.gone():
            return
        yield chunk


def flatten(doc):
    if doc is None:
        return []
    if isinstance(doc, list):
        out = []
        for d in doc:
            out += flatten(d)
        return out
    if isinstance(doc, dict) and isinstance(doc.get("items"), list) and str(doc.get("kind", "")).endswith("List"):
        return flatten(doc["items"])
    return [doc]


def load_seed_dir(app, directory):
    objs = []
    for name in sorted(os.listdir(directory)):
        if name.endswith(".json"):
            with open(os.path.join(directory, name), encoding="utf-8") as f:
                objs += flatten(json.load(f))
    app.seed(objs)


def main(argv=None):
    p = sandboxhttp.common_arguments("Sandbox API server")
    p.add_argument("--seed", help="directory of JSON manifests (objects, lists or arrays) to load at start")
    p.add_argument("--deep", action="store_true",
                   help="read and write objects nested up to 10,000 levels (deeper recursion, larger thread stacks)")
    issuerjwt.add_arguments(p)
    p.add_argument("--issuer", help="the issuer sandbox's URL (with the final \"/\"), for the reactions' ${issuer} "
                   "and ${serviceAccountKey}")
    args = p.parse_args(argv)
    if args.deep:
        sys.setrecursionlimit(200000)
        threading.stack_size(1 << 30)
    if args.issuer and not args.issuer.endswith("/"):
        p.error("--issuer wants the issuer's URL with its final \"/\", got %r" % args.issuer)
    app = ApiServer(args.log, args.token, args.issuer, args.issuer_ca)
    issuerjwt.install(app, args)
    if args.seed:
        load_seed_dir(app, args.seed)
    sandboxhttp.serve(app, args)


if __name__ == "__main__":
    main()

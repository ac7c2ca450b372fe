#!/usr/bin/env python3
"""Sandbox log service: pages of component log lines under /v1alpha1/logs.

  python3 test/sandbox/logservice.py --port 0 [--tls] [--token T]
      [--issuer-jwks URL [--issuer-ca CA] | --jwt-secret S] [--lines N] [--replicas R]
      [--append-every S] [--seed FILE] [--log FILE]

Prints its URL on the first line (and with --tls the CA path on the second); stops
like the API server. Without --token/--issuer-jwks/--jwt-secret no credentials
are asked for; with them a bearer token is required (401 Status otherwise).

GET /v1alpha1/logs?organization&instance&cluster&component&name&pulsar_tenant
    &pulsar_namespace&size&log_browse_mode&timestamp&next_position&next_record&replica_id
answers {"total": N, "data": [{"message", "position", "record"}, ...]}, where
position is the entry's time in epoch milliseconds and record a sequence number;
entries are ordered by (position, record).

  log_browse_mode next (or empty): after (next_position, next_record) when
      next_position > 0; else from timestamp on when given; else the last size
      entries. Oldest first.
  log_browse_mode previous: the same bounds looking back, newest first.
  replica_id -1 means every replica.

A component (organization ... pulsar_namespace) that has no entries yet gets
--lines generated ones (default 30) when first asked for. Bad parameters answer
400 with a Status whose details carry the causes.

Test controls beyond those of sandboxhttp:

  POST   /_sandbox/logs   {"organization", ..., "pulsar_namespace", "replica",
                           "messages": [...] | "count": N}  entries added now
                           (absent selector keys match every query)
  GET    /_sandbox/logs   every entry
  DELETE /_sandbox/logs   forget every entry (no more generated ones either
                          unless ?generate=true)

A fault (/_sandbox/faults) with "body" answers that text as it stands, each
character a byte ("\u00ff" sends the byte 0xff), with its status.
"""

import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import issuerjwt  # noqa: E402
import sandboxhttp  # noqa: E402
from sandboxhttp import json_response  # noqa: E402

KEYS = ("organization", "instance", "cluster", "component", "name", "pulsar_tenant", "pulsar_namespace")
COMPONENTS = ("function", "sink", "source")
MAX_SIZE = 1000


class BadQuery(Exception):
    def __init__(self, causes):
        super().__init__(causes[0][1])
        self.causes = causes  # (field, message)


def status(code, reason, message, causes=None):
    s = {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure", "message": message,
         "reason": reason}
    if causes:
        s["details"] = {"causes": [{"reason": "FieldValueInvalid", "message": m, "field": f} for f, m in causes]}
    s["code"] = code
    return json_response(s, code)


def iso(ms):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(ms / 1000)) + ".%03dZ" % (ms % 1000)


class LogService(sandboxhttp.App):
    name = "logservice"

    def __init__(self, log_path=None, tokens=(), lines=30, replicas=1):
        super().__init__(log_path, tokens)
        self.lines, self.replicas = lines, max(1, replicas)
        self.lock = threading.Lock()
        self.entries = []  # dicts: match (selector), replica, position, record, message; sorted
        self.generated = set()  # selector tuples already generated
        self.counter = 0

    # --- App hooks ---------------------------------------------------------------
    def error(self, code, message, reason=None):
        return status(code, reason or {400: "BadRequest", 404: "NotFound"}.get(code, "InternalError"), message)

    def unauthorized(self, req):
        return status(401, "Unauthorized", "Unauthorized")

    def fault_response(self, req, fault, user):
        if fault.get("body") is not None:
            return sandboxhttp.Response(int(fault["status"]), fault["body"].encode("latin-1"))
        return super().fault_response(req, fault, user)

    def control(self, req):
        resp = super().control(req)
        if resp is not None or req.path != "/_sandbox/logs":
            return resp
        if req.method == "GET":
            with self.lock:
                return json_response({"items": list(self.entries)})
        if req.method == "DELETE":
            with self.lock:
                self.entries.clear()
                self.generated.clear()
                if not req.q_bool("generate"):
                    self.lines = 0
            return json_response({})
        if req.method == "POST":
            try:
                body = req.json() or {}
                added = self.add(body)
            except (ValueError, TypeError, AttributeError) as e:
                return self.error(400, "bad control request: %s" % e)
            return json_response({"items": added})
        return None

    def route(self, req):
        if req.path != "/v1alpha1/logs":
            return self.error(404, "the server could not find the requested resource", "NotFound")
        if req.method not in ("GET", "HEAD"):
            return status(405, "MethodNotAllowed", "the server does not allow this method on the requested resource")
        try:
            q = self.parse(req)
        except BadQuery as e:
            return status(400, "BadRequest", "invalid query: %s" % "; ".join(m for _, m in e.causes), e.causes)
        return json_response(self.page(q))

    # --- entries ---------------------------------------------------------------------
    def _append(self, match, replica, message, position=None):
        """Under the lock."""
        self.counter += 1
        if position is None:
            last = self.entries[-1]["position"] if self.entries else 0
            position = max(int(time.time() * 1000), last)
        e = {"match": match, "replica": replica, "position": int(position), "record": self.counter,
             "message": message}
        self.entries.append(e)
        self.entries.sort(key=lambda x: (x["position"], x["record"]))
        return e

    def add(self, body):
        match = {k: str(body[k]) for k in KEYS if body.get(k) is not None}
        replica = int(body.get("replica", 0))
        messages = body.get("messages")
        if messages is None:
            messages = [None] * int(body.get("count", 1))
        out = []
        with self.lock:
            for m in messages:
                n = self.counter + 1
                out.append(self._append(match, replica, m if m is not None else self._line(match, replica, n, None)))
        return out

    @staticmethod
    def _line(match, replica, n, position):
        when = iso(position if position is not None else int(time.time() * 1000))
        return "%s INFO  [%s/%s/%s] replica-%d: log line %d" % (
            when, match.get("pulsar_tenant", "-"), match.get("pulsar_namespace", "-"), match.get("name", "-"), replica, n)

    def _generate(self, q):
        """Under the lock: the first entries of a component never asked for before."""
        sel = tuple(q[k] for k in KEYS)
        if self.lines <= 0 or sel in self.generated:
            return
        self.generated.add(sel)
        if any(self._matches(e, q, -1) for e in self.entries):
            return
        match = dict(zip(KEYS, sel))
        start = int(time.time() * 1000) - self.lines * 1000
        for i in range(self.lines):
            pos = start + i * 1000
            replica = i % self.replicas
            self._append(match, replica, self._line(match, replica, i + 1, pos), pos)

    def append_tick(self):
        """One more line for every generated component (--append-every)."""
        with self.lock:
            for sel in sorted(self.generated):
                match = dict(zip(KEYS, sel))
                self._append(match, 0, self._line(match, 0, self.counter + 1, None))

    @staticmethod
    def _matches(e, q, replica):
        if replica >= 0 and e["replica"] != replica:
            return False
        return all(q[k] == v for k, v in e["match"].items())

    # --- queries ------------------------------------------------------------------------
    @staticmethod
    def parse(req):
        q = {k: req.q(k, "") for k in KEYS}
        causes = []
        for k in ("name", "pulsar_tenant", "pulsar_namespace"):
            if not q[k]:
                causes.append((k, "%s is required" % k))
        if q["component"] not in COMPONENTS:
            causes.append(("component", 'component must be one of function, sink, source, not "%s"' % q["component"]))

        def number(key, default, low=None):
            text = req.q(key, "")
            if text == "":
                return default
            try:
                v = int(text)
            except ValueError:
                causes.append((key, '%s must be an integer, not "%s"' % (key, text)))
                return default
            if low is not None and v < low:
                causes.append((key, "%s must be at least %d" % (key, low)))
            return v

        q["size"] = number("size", 20, 1)
        if q["size"] > MAX_SIZE:
            causes.append(("size", "size must be at most %d" % MAX_SIZE))
        q["timestamp"] = number("timestamp", None, 0)
        q["next_position"] = number("next_position", 0, 0)
        q["next_record"] = number("next_record", 0, 0)
        q["replica_id"] = number("replica_id", -1, -1)
        mode = req.q("log_browse_mode", "") or "next"
        if mode not in ("next", "previous"):
            causes.append(("log_browse_mode", 'log_browse_mode must be next or previous, not "%s"' % mode))
        q["mode"] = mode
        if causes:
            raise BadQuery(causes)
        return q

    def page(self, q):
        with self.lock:
            self._generate(q)
            found = [e for e in self.entries if self._matches(e, q, q["replica_id"])]
        size, mode = q["size"], q["mode"]
        after = (q["next_position"], q["next_record"])
        if mode == "next":
            if q["next_position"] > 0:
                sel = [e for e in found if (e["position"], e["record"]) > after][:size]
            elif q["timestamp"] is not None:
                sel = [e for e in found if e["position"] >= q["timestamp"]][:size]
            else:
                sel = found[-size:]
        else:
            if q["next_position"] > 0:
                sel = [e for e in found if (e["position"], e["record"]) < after]
            elif q["timestamp"] is not None:
                sel = [e for e in found if e["position"] <= q["timestamp"]]
            else:
                sel = found
            sel = sel[-size:][::-1]
        return {"total": len(found),
                "data": [{"message": e["message"], "position": e["position"], "record": e["record"]} for e in sel]}


def main(argv=None):
    p = sandboxhttp.common_arguments("Sandbox log service")
    issuerjwt.add_arguments(p)
    p.add_argument("--lines", type=int, default=30, help="entries generated for a component first asked for")
    p.add_argument("--replicas", type=int, default=1, help="replicas the generated entries rotate over")
    p.add_argument("--append-every", type=float, metavar="S", help="add a line to every generated component every S seconds")
    p.add_argument("--seed", help="JSON file: an array of /_sandbox/logs bodies")
    args = p.parse_args(argv)
    app = LogService(args.log, args.token, args.lines, args.replicas)
    issuerjwt.install(app, args)
    if args.seed:
        with open(args.seed, encoding="utf-8") as f:
            doc = json.load(f)
        for body in doc if isinstance(doc, list) else [doc]:
            app.add(body)
    if args.append_every:
        def tick():
            while True:
                time.sleep(args.append_every)
                app.append_tick()
        threading.Thread(target=tick, daemon=True).start()
    sandboxhttp.serve(app, args)


if __name__ == "__main__":
    main()

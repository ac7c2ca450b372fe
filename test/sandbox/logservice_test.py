#!/usr/bin/env python3
"""Black-box tests of the sandbox log service."""

import json
import os
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import issuerjwt  # noqa: E402
import sandboxhttp  # noqa: E402

SERVICE = os.path.join(HERE, "logservice.py")

srv = None


def setUpModule():
    global srv
    srv = sandboxhttp.Launched(SERVICE, "--lines", "30", "--replicas", "2")


def tearDownModule():
    srv.stop()


def call(url, path, method=None, body=None, token=None):
    h = {"Authorization": "Bearer " + token} if token else {}
    data = json.dumps(body).encode() if body is not None else None
    if data is not None:
        h["Content-Type"] = "application/json"
    req = urllib.request.Request(url + path, data=data, headers=h, method=method)
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read())


_names = [0]


def component(**over):
    """The query keys the client sends, for a component nobody asked for yet."""
    _names[0] += 1
    q = {"organization": "org", "instance": "inst", "cluster": "c1", "component": "function",
         "name": "fn-%d" % _names[0], "pulsar_tenant": "public", "pulsar_namespace": "default", "size": "20",
         "log_browse_mode": "next", "timestamp": "", "next_position": "0", "next_record": "0", "replica_id": "-1",
         "timeout": "30s"}
    q.update(over)
    return q


def logs(q, url=None, token=None):
    return call(url or srv.url, "/v1alpha1/logs?" + urllib.parse.urlencode(sorted(q.items())), token=token)


def page(q, **over):
    st, doc = logs(dict(q, **over))
    assert st == 200, doc
    return doc["data"]


def keys(entries):
    return [(e["position"], e["record"]) for e in entries]


class PagingTest(unittest.TestCase):
    def test_the_clients_next_sequence_reads_the_tail_then_follows(self):
        q = component(size="5")
        st, doc = logs(q)
        self.assertEqual((200, 30), (st, doc["total"]))
        first = doc["data"]
        self.assertEqual(5, len(first))
        self.assertEqual(sorted(keys(first)), keys(first))
        self.assertTrue(all(e["position"] > 0 and e["record"] > 0 for e in first))
        self.assertIn("log line 30", first[-1]["message"])
        last = first[-1]
        after = dict(timestamp=str(last["position"]), next_position=str(last["position"]), next_record=str(last["record"]))
        self.assertEqual([], page(q, **after))
        # new lines arrive: the same request now answers them, oldest first, and an empty page keeps nothing back
        sel = {k: q[k] for k in ("organization", "instance", "cluster", "component", "name", "pulsar_tenant", "pulsar_namespace")}
        st, added = call(srv.url, "/_sandbox/logs", "POST", dict(sel, messages=["new one", "new two"]))
        self.assertEqual(200, st)
        got = page(q, **after)
        self.assertEqual(["new one", "new two"], [e["message"] for e in got])
        self.assertEqual(keys(added["items"]), keys(got))
        self.assertEqual([], page(q, timestamp=after["timestamp"], next_position=str(got[-1]["position"]),
                                  next_record=str(got[-1]["record"])))

    def test_timestamp_and_previous_mode_walk_the_whole_log(self):
        q = component(size="7")
        everything = page(q, size="1000", timestamp="0")
        self.assertEqual(30, len(everything))
        self.assertEqual(everything[10:17], page(q, timestamp=str(everything[10]["position"])))
        # walking back from the newest: pages newest first, together every entry once
        seen, pos, rec = [], "0", "0"
        while True:
            got = page(q, log_browse_mode="previous", next_position=pos, next_record=rec,
                       timestamp="" if pos == "0" else pos)
            if not got:
                break
            self.assertEqual(sorted(keys(got), reverse=True), keys(got))
            seen += got
            pos, rec = str(got[-1]["position"]), str(got[-1]["record"])
        self.assertEqual(keys(everything)[::-1], keys(seen))
        older = page(q, log_browse_mode="previous", timestamp=str(everything[3]["position"]))
        self.assertEqual(keys(everything[:4])[::-1], keys(older))

    def test_selection_by_component_and_replica(self):
        q = component(size="100")
        both = page(q)
        cases = [  # override, expected count
            ({"replica_id": "0"}, 15),
            ({"replica_id": "1"}, 15),
            ({"replica_id": "5"}, 0),
            ({"component": "sink"}, 30),  # another component of the same name: its own log
        ]
        for over, count in cases:
            with self.subTest(over=over):
                got = page(q, **over)
                self.assertEqual(count, len(got))
                if "component" in over:
                    self.assertFalse(set(keys(got)) & set(keys(both)))
        # query values with & and = arrive as one value
        odd = component(name="a&b=c")
        self.assertIn("[public/default/a&b=c]", page(odd)[0]["message"])

    def test_bad_queries_answer_a_status_with_causes(self):
        cases = [  # override, field of the first cause
            ({"name": ""}, "name"),
            ({"component": "broker"}, "component"),
            ({"size": "ten"}, "size"),
            ({"size": "0"}, "size"),
            ({"log_browse_mode": "sideways"}, "log_browse_mode"),
            ({"next_position": "-3"}, "next_position"),
        ]
        for over, field in cases:
            with self.subTest(over=over):
                st, s = logs(component(**over))
                self.assertEqual((400, "Status", "BadRequest", 400), (st, s["kind"], s["reason"], s["code"]))
                cause = s["details"]["causes"][0]
                self.assertEqual(field, cause["field"])
                self.assertIn(cause["message"], s["message"])
        st, s = call(srv.url, "/v1alpha1/other")
        self.assertEqual((404, "NotFound"), (st, s["reason"]))
        st, s = call(srv.url, "/v1alpha1/logs", "POST", {})
        self.assertEqual(405, st)


class ControlTest(unittest.TestCase):
    def test_seed_file_wildcards_and_clearing(self):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump([{"name": "only", "messages": ["a", "b"]}, {"component": "source", "count": 2}], f)
        self.addCleanup(os.unlink, f.name)
        s = sandboxhttp.Launched(SERVICE, "--seed", f.name, "--lines", "0")
        self.addCleanup(s.stop)
        cases = [  # query, messages
            (component(name="only"), ["a", "b"]),
            (component(name="only", organization="any-org", pulsar_tenant="t"), ["a", "b"]),
            (component(name="x", component="source"), 2),
            (component(name="x"), []),
        ]
        for q, want in cases:
            with self.subTest(q=q):
                st, doc = logs(q, s.url)
                got = [e["message"] for e in doc["data"]]
                self.assertEqual(want, len(got) if isinstance(want, int) else got)
        call(s.url, "/_sandbox/logs", "DELETE")
        self.assertEqual([], logs(component(name="only"), s.url)[1]["data"])
        self.assertEqual([], call(s.url, "/_sandbox/logs")[1]["items"])

    def test_append_every_grows_generated_logs(self):
        s = sandboxhttp.Launched(SERVICE, "--lines", "1", "--append-every", "0.2")
        self.addCleanup(s.stop)
        q = component()
        first = logs(q, s.url)[1]["data"]
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            later = logs(q, s.url)[1]["data"]
            if len(later) > len(first):
                break
            time.sleep(0.1)
        self.assertGreater(len(later), len(first))
        self.assertEqual(keys(first), keys(later)[:1])


class CredentialsTest(unittest.TestCase):
    def test_tokens_are_checked_when_configured(self):
        s = sandboxhttp.Launched(SERVICE, "--token", "static", "--jwt-secret", "k")
        self.addCleanup(s.stop)
        good = issuerjwt.sign({"sub": "s", issuerjwt.USERNAME_CLAIM: "sa@org", "exp": time.time() + 60}, secret="k")
        cases = [  # token, status
            (None, 401),
            ("wrong", 401),
            ("static", 200),
            (good, 200),
            (issuerjwt.sign({"sub": "s", "exp": time.time() - 1}, secret="k"), 401),
        ]
        for token, status in cases:
            with self.subTest(token=token):
                st, doc = logs(component(), s.url, token)
                self.assertEqual(status, st)
                if status == 401:
                    self.assertEqual(("Status", "Unauthorized"), (doc["kind"], doc["reason"]))
        st, reqs = call(s.url, "/_sandbox/requests")
        self.assertEqual("Bearer static", reqs["items"][2]["headers"]["Authorization"])
        self.assertEqual(["30s"], reqs["items"][2]["query"]["timeout"])


if __name__ == "__main__":
    unittest.main()

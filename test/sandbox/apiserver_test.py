#!/usr/bin/env python3
"""Black-box tests of the sandbox API server: each talks HTTP to a started server."""

import base64
import http.client
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sandboxhttp  # noqa: E402

SERVER = os.path.join(HERE, "apiserver.py")
CLOUD = "/apis/cloud.corvane.io/v1alpha1"
TABLE = "application/json;as=Table;v=v1;g=meta.k8s.io,application/json;as=Table;v=v1beta1;g=meta.k8s.io,application/json"
AGGREGATED = ("application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,"
              "application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList,application/json")

srv = None


def setUpModule():
    global srv
    srv = sandboxhttp.Launched(SERVER)


def tearDownModule():
    srv.stop()


class Client:
    def __init__(self, url, ca=None, token=None):
        u = urllib.parse.urlsplit(url)
        self.host, self.port, self.tls = u.hostname, u.port, u.scheme == "https"
        self.ctx = ssl.create_default_context(cafile=ca) if self.tls else None
        self.token = token

    def conn(self):
        if self.tls:
            return http.client.HTTPSConnection(self.host, self.port, context=self.ctx, timeout=10)
        return http.client.HTTPConnection(self.host, self.port, timeout=10)

    def call(self, method, path, body=None, ctype="application/json", headers=None, raw=False):
        h = dict(headers or {})
        if self.token:
            h.setdefault("Authorization", "Bearer " + self.token)
        data = None
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
            h["Content-Type"] = ctype
        c = self.conn()
        try:
            c.request(method, path, body=data, headers=h)
            r = c.getresponse()
            payload = r.read()
        finally:
            c.close()
        if raw:
            return r.status, r, payload
        return r.status, (json.loads(payload) if payload else None)


def api():
    return Client(srv.url)


_ns_counter = [0]


def fresh_ns():
    _ns_counter[0] += 1
    return "t%d-%d" % (os.getpid() % 10000, _ns_counter[0])


def pc(name, labels=None, **spec):
    o = {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster",
         "metadata": {"name": name}, "spec": spec or {"replicas": 1}}
    if labels:
        o["metadata"]["labels"] = labels
    return o


def coll(ns, plural="pulsarclusters"):
    return "%s/namespaces/%s/%s" % (CLOUD, ns, plural)


class DiscoveryTest(unittest.TestCase):
    def test_legacy_documents_list_the_served_resources(self):
        c = api()
        st, groups = c.call("GET", "/apis")
        self.assertEqual(200, st)
        names = {g["name"]: [v["version"] for v in g["versions"]] for g in groups["groups"]}
        self.assertEqual({"cloud.corvane.io": ["v1alpha1", "v1alpha2"], "billing.corvane.io": ["v1alpha1"],
                          "authorization.corvane.io": ["v1alpha1"], "flink.corvane.io": ["v1alpha1"]}, names)
        cases = [  # group version, resource, namespaced, categories, verbs, has status
            ("cloud.corvane.io/v1alpha1", "pulsarclusters", True, ["all", "pulsar"], 8, True),
            ("cloud.corvane.io/v1alpha1", "organizations", False, ["internal"], 8, True),
            ("cloud.corvane.io/v1alpha1", "selfregistrations", False, None, 1, False),
            ("cloud.corvane.io/v1alpha2", "awssubscriptions", False, ["all"], 8, True),
            ("billing.corvane.io/v1alpha1", "testclocks", False, None, 8, True),
            ("billing.corvane.io/v1alpha1", "customerportalrequests", True, None, 1, False),
            ("authorization.corvane.io/v1alpha1", "subjectrolereviews", False, None, 1, False),
            ("flink.corvane.io/v1alpha1", "flinkclusters", True, ["all", "flink"], 8, True),
            ("v1", "events", True, None, 8, False),
        ]
        for gv, plural, namespaced, cats, nverbs, status in cases:
            with self.subTest(plural):
                st, doc = c.call("GET", ("/api/" if gv == "v1" else "/apis/") + gv)
                self.assertEqual((200, "APIResourceList", gv), (st, doc["kind"], doc["groupVersion"]))
                res = {r["name"]: r for r in doc["resources"]}
                r = res[plural]
                self.assertEqual((namespaced, cats, nverbs), (r["namespaced"], r.get("categories"), len(r["verbs"])))
                self.assertEqual(r["singularName"], r["kind"].lower())
                self.assertEqual(status, plural + "/status" in res)

    def test_aggregated_form_etag_and_fallback(self):
        c = api()
        st, r, body = c.call("GET", "/apis", headers={"Accept": AGGREGATED}, raw=True)
        self.assertEqual(200, st)
        self.assertIn("as=APIGroupDiscoveryList", r.getheader("Content-Type"))
        doc = json.loads(body)
        cloud = [g for g in doc["items"] if g["metadata"]["name"] == "cloud.corvane.io"][0]
        pcs = [x for x in cloud["versions"][0]["resources"] if x["resource"] == "pulsarclusters"][0]
        self.assertEqual(("Namespaced", "PulsarCluster", ["status"]),
                         (pcs["scope"], pcs["responseKind"]["kind"], [s["subresource"] for s in pcs["subresources"]]))
        etag = r.getheader("ETag")
        st, r, body = c.call("GET", "/apis", headers={"Accept": AGGREGATED, "If-None-Match": etag}, raw=True)
        self.assertEqual((304, b""), (st, body))
        # a server without the aggregated form answers the legacy one
        c.call("POST", "/_sandbox/config", {"aggregatedDiscovery": False})
        try:
            st, r, body = c.call("GET", "/apis", headers={"Accept": AGGREGATED}, raw=True)
            self.assertEqual((200, "APIGroupList"), (st, json.loads(body)["kind"]))
        finally:
            c.call("POST", "/_sandbox/config", {"aggregatedDiscovery": True})
        st, doc = c.call("GET", "/apis", headers={"Accept": "application/vnd.kubernetes.protobuf"})
        self.assertEqual((406, "NotAcceptable"), (st, doc["reason"]))

    def test_stale_groups(self):
        c = api()
        c.call("POST", "/_sandbox/config", {"staleGroups": ["x.test"]})
        try:
            st, doc = c.call("GET", "/apis", headers={"Accept": AGGREGATED})
            self.assertEqual([{"version": "v1", "freshness": "Stale"}],
                             [g for g in doc["items"] if g["metadata"]["name"] == "x.test"][0]["versions"])
            c.call("POST", "/_sandbox/config", {"aggregatedDiscovery": False})
            st, doc = c.call("GET", "/apis")
            self.assertIn("x.test/v1", [g["preferredVersion"]["groupVersion"] for g in doc["groups"]])
            st, err = c.call("GET", "/apis/x.test/v1")
            self.assertEqual((503, "ServiceUnavailable"), (st, err["reason"]))
        finally:
            c.call("POST", "/_sandbox/config", {"staleGroups": [], "aggregatedDiscovery": True})

    def test_quotas_served_only_when_asked(self):
        c, ns = api(), fresh_ns()
        c.call("POST", "/_sandbox/seed", {"apiVersion": "v1", "kind": "ResourceQuota",
                                          "metadata": {"name": "q", "namespace": ns},
                                          "status": {"hard": {"pods": "1"}}})
        path = "/api/v1/namespaces/%s/resourcequotas" % ns
        core = lambda: [r["name"] for r in c.call("GET", "/api/v1")[1]["resources"]]
        self.assertEqual(404, c.call("GET", path)[0])
        self.assertNotIn("resourcequotas", core())
        c.call("POST", "/_sandbox/config", {"quotas": True})
        try:
            st, lst = c.call("GET", path)
            self.assertEqual((200, "ResourceQuotaList", ["q"]),
                             (st, lst["kind"], [i["metadata"]["name"] for i in lst["items"]]))
            self.assertEqual(200, c.call("GET", "/api/v1/namespaces/%s/limitranges" % ns)[0])
            self.assertIn("limitranges", core())
        finally:
            c.call("POST", "/_sandbox/config", {"quotas": False})

    def test_version_and_openapi(self):
        st, v = api().call("GET", "/version")
        self.assertTrue(v["gitVersion"].startswith("v1.32."))
        st, root = api().call("GET", "/openapi/v3")
        url = root["paths"]["apis/cloud.corvane.io/v1alpha1"]["serverRelativeURL"]
        st, doc = api().call("GET", url)
        patch = doc["paths"]["/apis/cloud.corvane.io/v1alpha1/namespaces/{namespace}/pulsarclusters/{name}"]["patch"]
        self.assertIn("fieldValidation", [p["name"] for p in patch["parameters"]])
        self.assertNotIn("application/strategic-merge-patch+json", patch["requestBody"]["content"])
        api().call("POST", "/_sandbox/config", {"fieldValidation": False})
        try:
            st, root = api().call("GET", "/openapi/v3")
            bare = root["paths"]["apis/cloud.corvane.io/v1alpha1"]["serverRelativeURL"]
            st, doc = api().call("GET", bare)
            patch = doc["paths"]["/apis/cloud.corvane.io/v1alpha1/namespaces/{namespace}/pulsarclusters/{name}"]["patch"]
            self.assertNotEqual(url, bare)
            self.assertEqual(["dryRun", "fieldManager", "force"], [p["name"] for p in patch["parameters"]])
        finally:
            api().call("POST", "/_sandbox/config", {"fieldValidation": True})
        api().call("POST", "/_sandbox/config", {"openapi": False})
        try:
            self.assertEqual([404, 404, 404], [api().call("GET", p)[0] for p in ("/openapi/v3", url, "/openapi/v2")])
        finally:
            api().call("POST", "/_sandbox/config", {"openapi": True})
        self.assertEqual(200, api().call("GET", "/openapi/v3")[0])


class CrudTest(unittest.TestCase):
    def test_create_get_update_and_failures(self):
        c, ns = api(), fresh_ns()
        st, obj = c.call("POST", coll(ns) + "?fieldManager=tester", pc("a"))
        self.assertEqual(201, st)
        m = obj["metadata"]
        self.assertEqual((ns, 1, {}), (m["namespace"], m["generation"], obj["status"]))
        self.assertRegex(m["creationTimestamp"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertTrue(m["uid"] and m["resourceVersion"].isdigit())
        st, got = c.call("GET", coll(ns) + "/a")
        self.assertEqual((200, "PulsarCluster", "cloud.corvane.io/v1alpha1", m["uid"]),
                         (st, got["kind"], got["apiVersion"], got["metadata"]["uid"]))

        # update: status kept, generation bumped on spec change, stale RV refused
        got["spec"] = {"replicas": 3}
        got["status"] = {"phase": "ignored"}
        st, upd = c.call("PUT", coll(ns) + "/a", got)
        self.assertEqual((200, 2, {}), (st, upd["metadata"]["generation"], upd["status"]))
        self.assertGreater(int(upd["metadata"]["resourceVersion"]), int(m["resourceVersion"]))
        st, err = c.call("PUT", coll(ns) + "/a", got)  # got still has the old RV
        self.assertEqual(409, st)
        self.assertEqual('Operation cannot be fulfilled on pulsarclusters.cloud.corvane.io "a": the object has been '
                         'modified; please apply your changes to the latest version and try again', err["message"])

        failures = [
            ("POST", coll(ns), pc("a"), 409, "AlreadyExists", 'pulsarclusters.cloud.corvane.io "a" already exists'),
            ("GET", coll(ns) + "/nope", None, 404, "NotFound", 'pulsarclusters.cloud.corvane.io "nope" not found'),
            ("POST", coll(ns), {"kind": "PulsarCluster", "metadata": {}}, 422, "Invalid",
             'PulsarCluster.cloud.corvane.io "" is invalid: metadata.name: Required value: name or generateName is required'),
            ("POST", coll(ns), pc("a/b"), 422, "Invalid", None),
            ("POST", coll(ns), b"{not json", 400, "BadRequest", None),
            ("POST", coll(ns), {"kind": "PulsarInstance", "metadata": {"name": "x"}}, 400, "BadRequest", None),
            ("PUT", coll(ns) + "/a", pc("b"), 400, "BadRequest",
             "the name of the object (b) does not match the name on the URL (a)"),
            ("POST", coll(ns) + "/a", pc("a"), 405, "MethodNotAllowed", None),
            ("GET", "/apis/cloud.corvane.io/v1alpha1/nothings", None, 404, "NotFound",
             "the server could not find the requested resource"),
            ("GET", CLOUD + "/namespaces/x/organizations", None, 404, "NotFound", None),
            ("GET", "/api/v1/namespaces/" + ns + "-none", None, 404, "NotFound",
             'namespaces "%s-none" not found' % ns),
        ]
        for method, path, body, code, reason, message in failures:
            with self.subTest(method=method, path=path, code=code):
                st, err = c.call(method, path, body)
                self.assertEqual((code, "Status", "Failure", reason, code),
                                 (st, err["kind"], err["status"], err["reason"], err["code"]))
                if message:
                    self.assertEqual(message, err["message"])
        st, err = c.call("GET", coll(ns) + "/nope")
        self.assertEqual({"name": "nope", "group": "cloud.corvane.io", "kind": "pulsarclusters"}, err["details"])
        # the namespace an object was written into exists
        self.assertEqual(200, c.call("GET", "/api/v1/namespaces/" + ns)[0])

    def test_generate_name_cluster_scope_and_dry_run(self):
        c, ns = api(), fresh_ns()
        st, obj = c.call("POST", coll(ns), {"kind": "PulsarCluster", "metadata": {"generateName": "gen-"}, "spec": {}})
        self.assertEqual(201, st)
        self.assertRegex(obj["metadata"]["name"], r"^gen-[a-z0-9]{5}$")
        org = {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "Organization", "metadata": {"name": "org-" + ns}}
        st, obj = c.call("POST", CLOUD + "/organizations", org)
        self.assertEqual(201, st)
        self.assertNotIn("namespace", obj["metadata"])
        st, _ = c.call("GET", CLOUD + "/organizations/org-" + ns)
        self.assertEqual(200, st)
        st, obj = c.call("POST", coll(ns) + "?dryRun=All", pc("dry"))
        self.assertEqual(201, st)
        self.assertEqual(404, c.call("GET", coll(ns) + "/dry")[0])
        st, err = c.call("POST", coll(ns) + "?dryRun=Some", pc("dry"))
        self.assertEqual((422, "Invalid"), (st, err["reason"]))

    def test_create_only_resources_answer_the_posted_object(self):
        c = api()
        review = {"apiVersion": "authorization.corvane.io/v1alpha1", "kind": "SelfSubjectUserReview",
                  "metadata": {}, "spec": {}}
        path = "/apis/authorization.corvane.io/v1alpha1/selfsubjectuserreviews"
        st, obj = c.call("POST", path, review)
        self.assertEqual((201, review), (st, obj))
        c.call("POST", "/_sandbox/create-responses", {"group": "authorization.corvane.io",
                                                       "resource": "selfsubjectuserreviews",
                                                       "merge": {"status": {"users": [{"name": "ann"}]}}})
        st, obj = c.call("POST", path, review)
        self.assertEqual([{"name": "ann"}], obj["status"]["users"])
        self.assertEqual(405, c.call("GET", path)[0])
        self.assertEqual(405, c.call("GET", CLOUD + "/selfregistrations/x")[0])

    def test_keep_alive_serves_several_requests_on_one_connection(self):
        c = api()
        c.call("DELETE", "/_sandbox/connections")
        c.call("DELETE", "/_sandbox/requests")  # the first connection after the reset
        conn = c.conn()
        try:
            for _ in range(3):
                conn.request("GET", "/version")
                r = conn.getresponse()
                self.assertEqual(200, r.status)
                r.read()
        finally:
            conn.close()
        # Connections are counted, and each logged request names its own.
        self.assertEqual({"count": 3}, c.call("GET", "/_sandbox/connections")[1])
        log = [e for e in c.call("GET", "/_sandbox/requests")[1]["items"] if e["path"] == "/version"]
        self.assertEqual([2, 2, 2], [e["connection"] for e in log])


class ListTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ns = fresh_ns()
        c = api()
        for name, labels in [("a", {"env": "prod", "tier": "1"}), ("b", {"env": "dev"}),
                             ("c", {"env": "prod", "team": "x"}), ("d", {}), ("e", {"env": "qa", "tier": "2"}),
                             ("f", {"tier": "3"}), ("g", {"env": "prod"})]:
            assert c.call("POST", coll(cls.ns), pc(name, labels))[0] == 201
        c.call("POST", coll(cls.ns + "-other"), pc("a", {"env": "prod"}))

    def names(self, query, path=None):
        st, doc = api().call("GET", (path or coll(self.ns)) + "?" + query)
        self.assertEqual(200, st, doc)
        return [i["metadata"]["name"] for i in doc["items"]]

    def test_label_and_field_selectors(self):
        cases = [
            ("env=prod", "acg"), ("env==prod", "acg"), ("env!=prod", "bdef"),
            ("env in (dev,qa)", "be"), ("env notin (prod)", "bdef"), ("tier", "aef"), ("!tier", "bcdg"),
            ("env=prod,tier", "a"), ("tier>1", "ef"), ("tier<2", "a"), ("", "abcdefg"),
        ]
        for sel, want in cases:
            with self.subTest(sel):
                self.assertEqual(list(want), self.names("labelSelector=" + urllib.parse.quote(sel)))
        fields = [("metadata.name=c", "c"), ("metadata.name!=c", "abdefg"),
                  ("metadata.namespace=%s,metadata.name=b" % self.ns, "b")]
        for sel, want in fields:
            with self.subTest(sel):
                self.assertEqual(list(want), self.names("fieldSelector=" + urllib.parse.quote(sel)))
        for bad in ("labelSelector=env%20in%20prod", "labelSelector=a%3Db%3Dc", "fieldSelector=spec.replicas%3D1"):
            with self.subTest(bad):
                st, err = api().call("GET", coll(self.ns) + "?" + bad)
                self.assertEqual((400, "BadRequest"), (st, err["reason"]))

    def test_all_namespaces_list(self):
        st, doc = api().call("GET", CLOUD + "/pulsarclusters?labelSelector=env%3Dprod")
        got = [(i["metadata"]["namespace"], i["metadata"]["name"]) for i in doc["items"]
               if i["metadata"]["namespace"].startswith(self.ns)]
        self.assertEqual([(self.ns, "a"), (self.ns, "c"), (self.ns, "g"), (self.ns + "-other", "a")], got)
        self.assertEqual(("PulsarClusterList", "cloud.corvane.io/v1alpha1"), (doc["kind"], doc["apiVersion"]))

    def test_chunking_pages_through_every_item_once(self):
        c, seen, token, pages = api(), [], "", []
        while True:
            q = "limit=3" + ("&continue=" + token if token else "")
            st, doc = c.call("GET", coll(self.ns) + "?" + q)
            seen += [i["metadata"]["name"] for i in doc["items"]]
            pages.append((len(doc["items"]), doc["metadata"].get("remainingItemCount")))
            token = doc["metadata"].get("continue")
            if not token:
                break
        self.assertEqual(list("abcdefg"), seen)
        self.assertEqual([(3, 4), (3, 1), (1, None)], pages)
        # with a selector the limit counts matching items
        st, doc = c.call("GET", coll(self.ns) + "?limit=2&labelSelector=env%3Dprod")
        self.assertEqual(["a", "c"], [i["metadata"]["name"] for i in doc["items"]])
        st, doc = c.call("GET", coll(self.ns) + "?limit=2&labelSelector=env%3Dprod&continue=" + doc["metadata"]["continue"])
        self.assertEqual((["g"], None), ([i["metadata"]["name"] for i in doc["items"]], doc["metadata"].get("continue")))
        for bad in ("limit=2&continue=garbage", "limit=many"):
            with self.subTest(bad):
                st, err = c.call("GET", coll(self.ns) + "?" + bad)
                self.assertEqual((400, "BadRequest"), (st, err["reason"]))

    def test_hostile_continue_tokens(self):
        c = api()
        try:
            c.call("POST", "/_sandbox/config", {"repeatContinue": True})
            token = c.call("GET", coll(self.ns) + "?limit=2")[1]["metadata"]["continue"]
            st, doc = c.call("GET", coll(self.ns) + "?limit=2&continue=" + token)
            self.assertEqual((200, ["c", "d"], token), (st, [i["metadata"]["name"] for i in doc["items"]],
                                                        doc["metadata"]["continue"]))
            c.call("POST", "/_sandbox/config", {"repeatContinue": False, "continueBytes": 100000})
            token = c.call("GET", coll(self.ns) + "?limit=2")[1]["metadata"]["continue"]
            self.assertGreaterEqual(len(token), 100000)
        finally:
            c.call("POST", "/_sandbox/config", {"repeatContinue": False, "continueBytes": 0})

    def test_tables(self):
        c = api()
        st, t = c.call("GET", coll(self.ns) + "?labelSelector=env%3Dprod", headers={"Accept": TABLE})
        self.assertEqual(("Table", "meta.k8s.io/v1"), (t["kind"], t["apiVersion"]))
        self.assertEqual([("Name", "string", "name"), ("Age", "date", "")],
                         [(d["name"], d["type"], d["format"]) for d in t["columnDefinitions"]])
        self.assertEqual(["a", "c", "g"], [r["cells"][0] for r in t["rows"]])
        self.assertRegex(t["rows"][0]["cells"][1], r"^\d+s$")
        self.assertEqual(("PartialObjectMetadata", "a"), (t["rows"][0]["object"]["kind"], t["rows"][0]["object"]["metadata"]["name"]))
        st, t = c.call("GET", coll(self.ns) + "/a?includeObject=Object", headers={"Accept": TABLE})
        self.assertEqual([("PulsarCluster", {"replicas": 1})], [(r["object"]["kind"], r["object"]["spec"]) for r in t["rows"]])
        st, t = c.call("GET", coll(self.ns) + "/a?includeObject=None", headers={"Accept": TABLE})
        self.assertIsNone(t["rows"][0]["object"])
        st, p = c.call("GET", coll(self.ns), headers={
            "Accept": "application/json;as=PartialObjectMetadataList;v=v1;g=meta.k8s.io"})
        self.assertEqual(("PartialObjectMetadataList", 7), (p["kind"], len(p["items"])))


class PatchTest(unittest.TestCase):
    def setUp(self):
        self.c, self.ns = api(), fresh_ns()
        obj = pc("p", {"a": "1"}, replicas=1, list=[1, 2], nested={"x": 1, "y": 2})
        self.assertEqual(201, self.c.call("POST", coll(self.ns) + "?fieldManager=creator", obj)[0])
        self.path = coll(self.ns) + "/p"

    def patch(self, ctype, body, suffix="", query=""):
        return self.c.call("PATCH", self.path + suffix + query, body, ctype=ctype)

    def test_patch_types(self):
        cases = [
            ("application/merge-patch+json", {"spec": {"nested": {"x": None, "z": 3}, "list": [9]}},
             {"replicas": 1, "list": [9], "nested": {"y": 2, "z": 3}}),
            ("application/strategic-merge-patch+json", {"spec": {"replicas": 2, "$retainKeys": ["x"]}},
             {"replicas": 2, "list": [1, 2], "nested": {"x": 1, "y": 2}}),
            ("application/json-patch+json", [{"op": "add", "path": "/spec/list/-", "value": 3},
                                              {"op": "remove", "path": "/spec/nested/x"},
                                              {"op": "test", "path": "/spec/replicas", "value": 1},
                                              {"op": "replace", "path": "/spec/replicas", "value": 4},
                                              {"op": "copy", "from": "/spec/replicas", "path": "/spec/copied"},
                                              {"op": "move", "from": "/spec/copied", "path": "/spec/moved"}],
             {"replicas": 4, "list": [1, 2, 3], "nested": {"y": 2}, "moved": 4}),
        ]
        for ctype, body, want in cases:
            with self.subTest(ctype):
                self.setUp()
                st, obj = self.patch(ctype, body)
                self.assertEqual((200, want, 2), (st, obj["spec"], obj["metadata"]["generation"]))
        failures = [
            ("application/json-patch+json", [{"op": "test", "path": "/spec/replicas", "value": 7}], 422),
            ("application/json-patch+json", [{"op": "remove", "path": "/spec/absent"}], 422),
            ("application/json-patch+json", [{"op": "move", "from": "", "path": "/spec/x"}], 422),
            ("application/json-patch+json", {"op": "add"}, 422),
            ("application/merge-patch+json", {"metadata": {"resourceVersion": "1"}}, 409),
            ("application/merge-patch+json", {"kind": "Pool"}, 400),
            ("text/plain", b"x", 415),
        ]
        for ctype, body, code in failures:
            with self.subTest(ctype=ctype, body=body):
                st, err = self.patch(ctype, body)
                self.assertEqual((code, "Failure"), (st, err["status"]))
        self.assertEqual(404, self.c.call("PATCH", coll(self.ns) + "/nope", {}, ctype="application/merge-patch+json")[0])

    def test_status_subresource_touches_only_status(self):
        st, obj = self.patch("application/merge-patch+json", {"spec": {"replicas": 9}, "status": {"phase": "Ready"},
                                                              "metadata": {"labels": {"b": "2"}}}, "/status")
        self.assertEqual((200, {"phase": "Ready"}, 1, {"a": "1"}),
                         (st, obj["status"], obj["spec"]["replicas"], obj["metadata"]["labels"]))
        self.assertEqual(1, obj["metadata"]["generation"])
        obj["status"] = {"phase": "Done"}
        obj["spec"]["replicas"] = 5
        st, obj = self.c.call("PUT", self.path + "/status", obj)
        self.assertEqual((200, {"phase": "Done"}, 1), (st, obj["status"], obj["spec"]["replicas"]))
        st, got = self.c.call("GET", self.path + "/status")
        self.assertEqual({"phase": "Done"}, got["status"])
        # a main-resource write keeps the status
        st, obj = self.patch("application/merge-patch+json", {"status": {"phase": "Lost"}, "spec": {"replicas": 2}})
        self.assertEqual(({"phase": "Done"}, 2), (obj["status"], obj["spec"]["replicas"]))

    def test_server_side_apply_ownership_and_conflicts(self):
        APPLY = "application/apply-patch+yaml"
        cfg = {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", "metadata": {"name": "p"},
               "spec": {"replicas": 1, "extra": "e"}}
        # same value as the creator's: shared, no conflict
        st, obj = self.patch(APPLY, cfg, query="?fieldManager=ops")
        self.assertEqual(200, st, obj)
        managers = {(m["manager"], m["operation"]): m for m in obj["metadata"]["managedFields"]}
        ops = managers[("ops", "Apply")]
        self.assertEqual(({"f:replicas": {}, "f:extra": {}}, "FieldsV1", "cloud.corvane.io/v1alpha1"),
                         (ops["fieldsV1"]["f:spec"], ops["fieldsType"], ops["apiVersion"]))
        self.assertIn("f:replicas", managers[("creator", "Update")]["fieldsV1"]["f:spec"])
        # another value: conflict with the creator
        cfg["spec"] = {"replicas": 5, "extra": "e"}
        st, err = self.patch(APPLY, cfg, query="?fieldManager=ops")
        self.assertEqual((409, "Conflict"), (st, err["reason"]))
        self.assertEqual('Apply failed with 1 conflict: conflict with "creator" using cloud.corvane.io/v1alpha1: .spec.replicas',
                         err["message"])
        self.assertEqual([{"reason": "FieldManagerConflict", "field": ".spec.replicas",
                           "message": 'conflict with "creator" using cloud.corvane.io/v1alpha1'}], err["details"]["causes"])
        st, obj = self.patch(APPLY, cfg, query="?fieldManager=ops&force=true")
        self.assertEqual((200, 5), (st, obj["spec"]["replicas"]))
        creator = [m for m in obj["metadata"]["managedFields"] if m["manager"] == "creator"][0]
        self.assertNotIn("f:replicas", creator["fieldsV1"]["f:spec"])
        # dropping a field from the config removes it when nobody else owns it
        cfg["spec"] = {"replicas": 5}
        st, obj = self.patch(APPLY, cfg, query="?fieldManager=ops")
        self.assertNotIn("extra", obj["spec"])
        self.assertEqual([1, 2], obj["spec"]["list"])
        # two managers in one conflict message
        st, err = self.patch(APPLY, dict(cfg, spec={"replicas": 6, "list": [0], "nested": {"x": 0}}),
                             query="?fieldManager=third")
        self.assertEqual(409, st)
        self.assertEqual('Apply failed with 3 conflicts: conflicts with "creator" using cloud.corvane.io/v1alpha1:\n'
                         '- .spec.list\n- .spec.nested.x\nconflicts with "ops":\n- .spec.replicas', err["message"])
        st, err = self.patch(APPLY, cfg)
        self.assertEqual((422, "Invalid"), (st, err["reason"]))  # apply needs a field manager

    def test_apply_creates_a_missing_object(self):
        cfg = {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster",
               "metadata": {"name": "new", "labels": {"k": "v"}}, "spec": {"replicas": 2}}
        st, obj = self.c.call("PATCH", coll(self.ns) + "/new?fieldManager=ops", cfg, ctype="application/apply-patch+yaml")
        self.assertEqual((201, 1, {"k": "v"}), (st, obj["metadata"]["generation"], obj["metadata"]["labels"]))
        self.assertEqual([("ops", "Apply")], [(m["manager"], m["operation"]) for m in obj["metadata"]["managedFields"]])


class DeleteTest(unittest.TestCase):
    def test_delete_forms(self):
        c, ns = api(), fresh_ns()
        for n in ("a", "b", "c"):
            c.call("POST", coll(ns), pc(n, {"grp": "x" if n != "c" else "y"}))
        st, obj = c.call("DELETE", coll(ns) + "/a", {"kind": "DeleteOptions", "apiVersion": "v1", "dryRun": ["All"]})
        self.assertEqual((200, "Success"), (st, obj["status"]))
        self.assertEqual(200, c.call("GET", coll(ns) + "/a")[0])
        st, obj = c.call("DELETE", coll(ns) + "/a", {"preconditions": {"uid": "other"}})
        self.assertEqual((409, "Conflict"), (st, obj["reason"]))
        st, obj = c.call("DELETE", coll(ns) + "/a", {"propagationPolicy": "Sometimes"})
        self.assertEqual((422, "Invalid"), (st, obj["reason"]))
        st, obj = c.call("DELETE", coll(ns) + "/a?propagationPolicy=Background&gracePeriodSeconds=0")
        self.assertEqual(("Status", "Success", "a", "pulsarclusters"),
                         (obj["kind"], obj["status"], obj["details"]["name"], obj["details"]["kind"]))
        self.assertEqual(404, c.call("GET", coll(ns) + "/a")[0])
        self.assertEqual(404, c.call("DELETE", coll(ns) + "/a")[0])
        st, lst = c.call("DELETE", coll(ns) + "?labelSelector=grp%3Dx")
        self.assertEqual((200, "PulsarClusterList", ["b"]), (st, lst["kind"], [i["metadata"]["name"] for i in lst["items"]]))
        st, lst = c.call("GET", coll(ns))
        self.assertEqual(["c"], [i["metadata"]["name"] for i in lst["items"]])

    def test_finalizers_hold_the_object_until_removed(self):
        c, ns = api(), fresh_ns()
        obj = pc("f")
        obj["metadata"]["finalizers"] = ["corvane.io/cleanup"]
        c.call("POST", coll(ns), obj)
        st, obj = c.call("DELETE", coll(ns) + "/f")
        self.assertEqual((200, "PulsarCluster"), (st, obj["kind"]))
        self.assertIn("deletionTimestamp", obj["metadata"])
        self.assertEqual(200, c.call("GET", coll(ns) + "/f")[0])
        st, _ = c.call("PATCH", coll(ns) + "/f", {"metadata": {"finalizers": None}}, ctype="application/merge-patch+json")
        self.assertEqual(200, st)
        self.assertEqual(404, c.call("GET", coll(ns) + "/f")[0])


class WatchTest(unittest.TestCase):
    def stream(self, path, timeout=5, accept=None):
        return self.open_watch(self, path, timeout, accept)

    @staticmethod
    def open_watch(case, path, timeout=5, accept=None):
        """Opens a watch request; the response reads events line by line."""
        c = api().conn()
        c.timeout = timeout
        c.request("GET", path, headers={"Accept": accept} if accept else {})
        r = c.getresponse()
        case.addCleanup(c.close)
        return r

    @staticmethod
    def events(r, n):
        out = []
        for _ in range(n):
            line = r.readline()
            if not line:
                break
            ev = json.loads(line)
            out.append(ev)
        return out

    def test_watch_from_version_and_with_selector(self):
        c, ns = api(), fresh_ns()
        st, first = c.call("POST", coll(ns), pc("w1", {"app": "on"}))
        rv = first["metadata"]["resourceVersion"]
        c.call("POST", coll(ns), pc("w2"))
        # no version: the current state as ADDED events, then changes
        r = self.stream(coll(ns) + "?watch=true&timeoutSeconds=5")
        self.assertEqual((200, "chunked"), (r.status, r.getheader("Transfer-Encoding")))
        self.assertEqual([("ADDED", "w1"), ("ADDED", "w2")],
                         [(e["type"], e["object"]["metadata"]["name"]) for e in self.events(r, 2)])
        sel = self.stream(coll(ns) + "?watch=1&labelSelector=app%3Don&resourceVersion=" + rv)
        c.call("PATCH", coll(ns) + "/w2", {"metadata": {"labels": {"app": "on"}}}, ctype="application/merge-patch+json")
        c.call("PATCH", coll(ns) + "/w1", {"metadata": {"labels": {"app": "off"}}}, ctype="application/merge-patch+json")
        c.call("DELETE", coll(ns) + "/w2")
        got = [(e["type"], e["object"]["metadata"]["name"]) for e in self.events(r, 3)]
        self.assertEqual([("MODIFIED", "w2"), ("MODIFIED", "w1"), ("DELETED", "w2")], got)
        ev = self.events(sel, 3)
        # entering and leaving the selection are ADDED and DELETED
        self.assertEqual([("ADDED", "w2"), ("DELETED", "w1"), ("DELETED", "w2")],
                         [(e["type"], e["object"]["metadata"]["name"]) for e in ev])
        self.assertEqual("PulsarCluster", ev[0]["object"]["kind"])

    def test_timeout_table_events_and_expired_version(self):
        c, ns = api(), fresh_ns()
        c.call("POST", coll(ns), pc("t"))
        # A stream the server kept open would fail the read at the client's limit.
        r = self.stream(coll(ns) + "?watch=true&timeoutSeconds=1&allowWatchBookmarks=true", timeout=60, accept=TABLE)
        ev = self.events(r, 5)
        self.assertEqual(["ADDED", "BOOKMARK"], [e["type"] for e in ev])  # then the stream ended
        self.assertEqual(("ADDED", "Table", ["t"]), (ev[0]["type"], ev[0]["object"]["kind"],
                                                     [x["cells"][0] for x in ev[0]["object"]["rows"]]))
        self.assertEqual("Name", ev[0]["object"]["columnDefinitions"][0]["name"])
        st, old = c.call("GET", coll(ns) + "/t")
        c.call("POST", "/_sandbox/config", {"history": 2})
        self.addCleanup(c.call, "POST", "/_sandbox/config", {"history": 50000})
        for n in ("u1", "u2", "u3"):
            c.call("POST", coll(ns), pc(n))
        r = self.stream(coll(ns) + "?watch=true&timeoutSeconds=1&resourceVersion=" + old["metadata"]["resourceVersion"])
        ev = self.events(r, 2)
        self.assertEqual(1, len(ev))
        self.assertEqual(("ERROR", 410, "Expired"), (ev[0]["type"], ev[0]["object"]["code"], ev[0]["object"]["reason"]))
        self.assertRegex(ev[0]["object"]["message"], r"^too old resource version: \d+ \(\d+\)$")
        r = self.stream(coll(ns) + "?watch=true&sendInitialEvents=true&resourceVersionMatch=NotOlderThan&timeoutSeconds=1")
        ev = self.events(r, 5)
        self.assertEqual(["ADDED"] * 4 + ["BOOKMARK"], [e["type"] for e in ev])
        self.assertEqual("true", ev[4]["object"]["metadata"]["annotations"]["k8s.io/initial-events-end"])


class ControlTest(unittest.TestCase):
    def test_token_checks_and_request_log(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        log = os.path.join(d, "requests.jsonl")
        s = sandboxhttp.Launched(SERVER, "--tls", "--token", "t0", "--log", log)
        self.addCleanup(s.stop)
        self.assertTrue(s.url.startswith("https://127.0.0.1:") and os.path.exists(s.ca))
        anon, good = Client(s.url, s.ca), Client(s.url, s.ca, "t0")
        st, err = anon.call("GET", CLOUD + "/pulsarclusters")
        self.assertEqual((401, {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure",
                                "message": "Unauthorized", "reason": "Unauthorized", "code": 401}), (st, err))
        self.assertEqual(401, Client(s.url, s.ca, "wrong").call("GET", "/version")[0])
        self.assertEqual(201, good.call("POST", coll("n") + "?fieldManager=me", pc("x"))[0])
        anon.call("POST", "/_sandbox/token", {"token": "t1"})
        self.assertEqual(401, good.call("GET", "/version")[0])
        self.assertEqual(200, Client(s.url, s.ca, "t1").call("GET", "/version")[0])
        st, reqs = anon.call("GET", "/_sandbox/requests")
        post = [e for e in reqs["items"] if e["method"] == "POST"][0]
        self.assertEqual(("Bearer t0", "me", "application/json", 201), (post["headers"]["Authorization"],
                                                                        post["fieldManager"], post["contentType"], post["status"]))
        self.assertEqual(len(json.dumps(pc("x"))), post["bodySize"])
        self.assertFalse(any(e["path"].startswith("/_sandbox") for e in reqs["items"]))
        with open(log) as f:
            self.assertEqual(len(reqs["items"]), len(f.readlines()))
        anon.call("DELETE", "/_sandbox/requests")
        self.assertEqual([], anon.call("GET", "/_sandbox/requests")[1]["items"])
        ca = s.ca
        s.stop()
        self.assertFalse(os.path.exists(ca))

    def test_faults_redirects_and_seeding(self):
        c, ns = api(), fresh_ns()
        c.call("POST", "/_sandbox/faults", {"method": "GET", "prefix": coll(ns), "status": 403,
                                            "message": "denied", "times": 1})
        st, err = c.call("GET", coll(ns))
        self.assertEqual((403, "Forbidden", "denied"), (st, err["reason"], err["message"]))
        self.assertEqual(200, c.call("GET", coll(ns))[0])
        c.call("POST", "/_sandbox/faults", {"path": coll(ns), "status": 200, "body": '{"kind":"Table"}', "times": 1})
        self.assertEqual((200, {"kind": "Table"}), c.call("GET", coll(ns)))
        c.call("POST", "/_sandbox/faults", [{"method": "DELETE", "path": coll(ns) + "/x", "status": 403},
                                             {"prefix": CLOUD + "/organizations", "status": 403, "times": 1}])
        st, err = c.call("DELETE", coll(ns) + "/x")
        self.assertEqual('pulsarclusters.cloud.corvane.io "x" is forbidden: User "system:anonymous" cannot delete '
                         'resource "pulsarclusters" in API group "cloud.corvane.io" in the namespace "%s"' % ns, err["message"])
        self.assertEqual({"name": "x", "group": "cloud.corvane.io", "kind": "pulsarclusters"}, err["details"])
        st, err = c.call("GET", CLOUD + "/organizations")
        self.assertEqual('organizations.cloud.corvane.io is forbidden: User "system:anonymous" cannot list resource '
                         '"organizations" in API group "cloud.corvane.io" at the cluster scope', err["message"])
        causes = [{"reason": "FieldValueRequired", "message": "Required value", "field": "spec.poolMemberRef"}]
        c.call("POST", "/_sandbox/faults", {"method": "POST", "status": 422, "times": 1,
                                            "message": 'IamAccount.authorization.corvane.io "i" is invalid: spec.poolMemberRef: Required value',
                                            "details": {"name": "i", "causes": causes}})
        st, err = c.call("POST", "/apis/authorization.corvane.io/v1alpha1/namespaces/%s/iamaccounts" % ns,
                         {"kind": "IamAccount", "metadata": {"name": "i"}})
        self.assertEqual((422, "Invalid", causes), (st, err["reason"], err["details"]["causes"]))
        c.call("DELETE", "/_sandbox/faults")
        self.assertEqual(404, c.call("DELETE", coll(ns) + "/x")[0])
        st, r, _ = c.call("GET", "/_sandbox/redirect?to=http%3A%2F%2F127.0.0.1%3A1%2Fx", raw=True)
        self.assertEqual((302, "http://127.0.0.1:1/x"), (st, r.getheader("Location")))
        c.call("POST", "/_sandbox/faults", {"path": coll(ns), "redirect": "/version", "times": 1})
        st, r, _ = c.call("GET", coll(ns), raw=True)
        self.assertEqual((302, "/version"), (st, r.getheader("Location")))

        st, out = c.call("POST", "/_sandbox/seed?count=25&namespace=%s&kind=PulsarInstance" % ns, {"spec": {"x": 1}})
        self.assertEqual((200, 25), (st, out["created"]))
        st, lst = c.call("GET", "%s/namespaces/%s/pulsarinstances" % (CLOUD, ns))
        self.assertEqual(25, len(lst["items"]))
        self.assertEqual(("pulsarinstance-00000", {"x": 1}), (lst["items"][0]["metadata"]["name"], lst["items"][0]["spec"]))
        seeded = {"apiVersion": "flink.corvane.io/v1alpha1", "kind": "FlinkClusterList", "items": [
            {"apiVersion": "flink.corvane.io/v1alpha1", "kind": "FlinkCluster",
             "metadata": {"name": "fc", "namespace": ns}, "status": {"ready": True}}]}
        self.assertEqual(1, c.call("POST", "/_sandbox/seed", seeded)[1]["created"])
        st, fc = c.call("GET", "/apis/flink.corvane.io/v1alpha1/namespaces/%s/flinkclusters/fc" % ns)
        self.assertEqual((200, {"ready": True}), (st, fc["status"]))

    def test_reactions_settle_new_objects(self):
        c, ns = api(), fresh_ns()
        path = "/apis/billing.corvane.io/v1alpha1/namespaces/%s/subscriptionintents" % ns
        c.call("POST", "/_sandbox/reactions", {"group": "billing.corvane.io", "resource": "subscriptionintents",
                                               "delay": 0.05, "merge": {"status": {"phase": "Settled"}}})
        self.addCleanup(c.call, "POST", "/_sandbox/reactions", {"group": "billing.corvane.io",
                                                                "resource": "subscriptionintents", "merge": None})
        st, obj = c.call("POST", path, {"kind": "SubscriptionIntent", "metadata": {"name": "si"}, "spec": {}})
        self.assertEqual((201, {}), (st, obj["status"]))
        r = WatchTest.open_watch(self, path + "?watch=true&resourceVersion=" + obj["metadata"]["resourceVersion"])
        ev = json.loads(r.readline())
        self.assertEqual(("MODIFIED", {"phase": "Settled"}), (ev["type"], ev["object"]["status"]))

    def test_reactions_name_the_issuer_and_give_service_accounts_keys_it_knows(self):
        def reaction(c, name):
            with open(os.path.join(HERE, name), encoding="utf-8") as f:
                return c.call("POST", "/_sandbox/reactions", json.load(f))

        # Without --issuer neither can be filled: refused, not left to fail later.
        for name in ("ready-instances.json", "ready-serviceaccounts.json"):
            st, body = reaction(api(), name)
            self.assertEqual(400, st, name)
            self.assertIn("--issuer", body["message"])
        issuer = sandboxhttp.Launched(os.path.join(HERE, "issuer.py"), "--jwt-secret", "s")
        self.addCleanup(issuer.stop)
        server = sandboxhttp.Launched(SERVER, "--issuer", issuer.url + "/")
        self.addCleanup(server.stop)
        c, ns = Client(server.url), fresh_ns()
        for name in ("ready-instances.json", "ready-serviceaccounts.json"):
            self.assertEqual(200, reaction(c, name)[0], name)

        def settled(plural, name, body, done):
            st, _ = c.call("POST", coll(ns, plural), body)
            self.assertEqual(201, st)
            for _ in range(100):
                obj = c.call("GET", coll(ns, plural) + "/" + name)[1]
                if done(obj.get("status", {})):
                    return obj
                time.sleep(0.05)
            self.fail("%s/%s never settled: %s" % (plural, name, obj))

        inst = settled("pulsarinstances", "i", {"kind": "PulsarInstance", "metadata": {"name": "i"}, "spec": {}},
                       lambda st: "auth" in st)
        self.assertEqual(issuer.url + "/", inst["status"]["auth"]["oauth2"]["issuerURL"])
        keys = []
        for name in ("ci-bot", "other"):
            sa = settled("serviceaccounts", name, {"kind": "ServiceAccount", "metadata": {"name": name}, "spec": {}},
                         lambda st: st.get("conditions"))
            self.assertEqual([{"type": "Ready", "status": "True"}], sa["status"]["conditions"])
            keys.append(json.loads(base64.b64decode(sa["status"]["privateKeyData"], validate=True)))
        self.assertEqual(["type", "client_id", "client_secret", "client_email"], list(keys[0]))
        self.assertEqual(("cv_service_account", "ci-bot@%s.example.com" % ns), (keys[0]["type"], keys[0]["client_email"]))
        self.assertNotEqual(keys[0]["client_secret"], keys[1]["client_secret"])
        # The issuer takes each key's client credentials, and no other secret.
        for key, secret, status in [(keys[0], keys[0]["client_secret"], 200), (keys[1], keys[1]["client_secret"], 200),
                                    (keys[0], keys[1]["client_secret"], 401)]:
            form = urllib.parse.urlencode({"grant_type": "client_credentials", "client_id": key["client_id"],
                                           "client_secret": secret}).encode()
            req = urllib.request.Request(issuer.url + "/oauth/token", data=form)
            try:
                with urllib.request.urlopen(req, timeout=10) as r:
                    st, token = r.status, json.loads(r.read())["access_token"]
            except urllib.error.HTTPError as e:
                st, token = e.code, None
            self.assertEqual(status, st, key["client_email"])
            if token:
                claims = json.loads(base64.urlsafe_b64decode(token.split(".")[1] + "=="))
                self.assertEqual(key["client_email"], claims["https://corvane.io/username"])

    def test_a_held_request_is_answered_once_its_fifo_is_closed(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        fifo = os.path.join(d, "hold")
        os.mkfifo(fifo)
        api().call("POST", "/_sandbox/faults", {"path": "/version", "hold": fifo, "times": 1})
        answered = []

        def get():
            answered.append(api().call("GET", "/version")[0])
            os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))  # ends a wait below that nothing else ends

        t = threading.Thread(target=get)
        t.start()
        with open(fifo, "wb"):  # opens once the request waits on it
            self.assertEqual([], answered)
        t.join(10)
        self.assertEqual([200], answered)

    def test_seed_directory_clearing_delay_and_exit_on_stdin_close(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        with open(os.path.join(d, "objs.json"), "w") as f:
            json.dump([pc("s1"), {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "Organization",
                                  "metadata": {"name": "o1"}}], f)
        s = sandboxhttp.Launched(SERVER, "--seed", d)
        c = Client(s.url)
        self.assertEqual(200, c.call("GET", coll("default") + "/s1")[0])
        self.assertEqual(200, c.call("GET", CLOUD + "/organizations/o1")[0])
        c.call("DELETE", "/_sandbox/objects")
        self.assertEqual(404, c.call("GET", CLOUD + "/organizations/o1")[0])
        c.call("POST", "/_sandbox/faults", {"path": "/version", "delay": 0.3, "times": 1})
        start = time.monotonic()
        self.assertEqual(200, c.call("GET", "/version")[0])
        self.assertGreaterEqual(time.monotonic() - start, 0.3)
        s.proc.stdin.close()
        self.assertEqual(0, s.proc.wait(10))
        s.stop()


@unittest.skipUnless(shutil.which("kubectl"), "kubectl is not installed")
class KubectlTest(unittest.TestCase):
    """kubectl as the reference client against the sandbox."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.s = sandboxhttp.Launched(SERVER, "--tls", "--token", "kt")

    @classmethod
    def tearDownClass(cls):
        cls.s.stop()
        shutil.rmtree(cls.tmp)

    def command(self, *args, token="kt"):
        """kubectl's command line and environment, isolated from the user's configuration."""
        env = dict(os.environ, KUBECONFIG=os.path.join(self.tmp, "none"), HOME=self.tmp)
        return (["kubectl", *args, "--server", self.s.url, "--certificate-authority", self.s.ca,
                 "--token", token, "--cache-dir", os.path.join(self.tmp, "cache")], env)

    def kubectl(self, *args, stdin=None, check=True, token="kt"):
        cmd, env = self.command(*args, token=token)
        p = subprocess.run(cmd, input=stdin, capture_output=True, text=True, env=env, timeout=60)
        if check:
            self.assertEqual(0, p.returncode, p.stderr)
        return p

    def manifest(self, replicas):
        return json.dumps({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster",
                           "metadata": {"name": "k1", "namespace": "kns", "labels": {"app": "k"}},
                           "spec": {"replicas": replicas}})

    def test_generic_verbs(self):
        self.assertIn("pulsarcluster.cloud.corvane.io/k1 created", self.kubectl("create", "-f", "-", stdin=self.manifest(1)).stdout)
        out = self.kubectl("get", "pulsarclusters", "-A").stdout.splitlines()
        self.assertEqual(["NAMESPACE", "NAME", "AGE"], out[0].split())
        self.assertEqual(["kns", "k1"], out[1].split()[:2])
        obj = json.loads(self.kubectl("get", "pulsarcluster", "k1", "-n", "kns", "-o", "json").stdout)
        self.assertEqual(1, obj["spec"]["replicas"])
        self.assertIn("replicas: 1", self.kubectl("get", "pulsar", "-n", "kns", "-o", "yaml").stdout)
        self.assertIn("configured", self.kubectl("apply", "-f", "-", stdin=self.manifest(2)).stdout)
        p = self.kubectl("apply", "--server-side", "-f", "-", stdin=self.manifest(3), check=False)
        self.assertNotEqual(0, p.returncode)
        self.assertIn('conflict with "kubectl-client-side-apply"', p.stderr)
        self.assertIn("serverside-applied",
                      self.kubectl("apply", "--server-side", "--force-conflicts", "-f", "-", stdin=self.manifest(3)).stdout)
        desc = self.kubectl("describe", "pulsarcluster", "k1", "-n", "kns").stdout
        self.assertRegex(desc, r"Replicas:\s+3")
        self.assertIn("Events:", desc)
        self.assertIn("k1", self.kubectl("get", "all", "-n", "kns", "-o", "name").stdout)
        res = self.kubectl("api-resources").stdout
        self.assertRegex(res, r"flinkclusters\s+flink.corvane.io/v1alpha1\s+true\s+FlinkCluster")
        self.assertRegex(res, r"namespaces\s+ns\s+v1\s+false\s+Namespace")

        cmd, env = self.command("get", "pulsarclusters", "-n", "kns", "-w", "--output-watch-events",
                                "--request-timeout", "20s")
        w = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        self.addCleanup(lambda: (w.poll() is None and w.kill(), w.wait(), w.stdout.close()))
        lines = [w.stdout.readline()]  # header
        lines.append(w.stdout.readline())  # the current object
        self.assertIn('pulsarcluster.cloud.corvane.io "k1" deleted', self.kubectl("delete", "pulsarcluster", "k1", "-n", "kns").stdout)
        got = ""
        deadline = time.monotonic() + 15
        while "DELETED" not in got and time.monotonic() < deadline:
            got += w.stdout.readline()
        self.assertEqual(["EVENT", "NAME", "AGE"], lines[0].split())
        self.assertEqual(["ADDED", "k1"], lines[1].split()[:2])
        self.assertIn("DELETED", got)
        self.assertIn("No resources found", self.kubectl("get", "pulsarclusters", "-n", "kns").stderr)

    def test_credentials_are_required(self):
        p = self.kubectl("get", "pulsarclusters", token="bad", check=False)
        self.assertEqual(1, p.returncode)
        self.assertIn("error: You must be logged in to the server", p.stderr)


if __name__ == "__main__":
    unittest.main()

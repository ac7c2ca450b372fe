#!/usr/bin/env python3
"""Black-box tests of the sandbox issuer, the fake browser opener and the API
server's acceptance of the issuer's tokens."""

import base64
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
import issuerjwt  # noqa: E402
import sandboxhttp  # noqa: E402

ISSUER = os.path.join(HERE, "issuer.py")
APISERVER = os.path.join(HERE, "apiserver.py")
OPENER = os.path.join(HERE, "fake-xdg-open")
PEERS = os.path.join(os.path.dirname(HERE), "peers")
DEVICE = "urn:ietf:params:oauth:grant-type:device_code"
AUD = "https://api.test.corvane.io"
INSTANCE_AUD = "urn:sn:pulsar:org:inst"
CLIENT = "cvctl-cli"
SA = ("sa-1", "s3cr:et/+x", "robot@org.corvane.io")

srv = None


def setUpModule():
    global srv
    srv = sandboxhttp.Launched(ISSUER, "--audience", AUD, "--audience", INSTANCE_AUD, "--client-id", CLIENT, "--interval", "1",
                               "--token-lifetime", "600", "--client", ":".join(SA), "--user", "ann@example.com")


def tearDownModule():
    srv.stop()


def call(url, path, form=None, method=None, headers=None, body=None, ca=None):
    """(status, Content-Type, parsed JSON or text) of one request; form bodies in the given order."""
    h = dict(headers or {})
    if form is not None:
        body = urllib.parse.urlencode(form).encode()
        h.setdefault("Content-Type", "application/x-www-form-urlencoded")
    elif isinstance(body, (dict, list)):
        body = json.dumps(body).encode()
        h.setdefault("Content-Type", "application/json")
    req = urllib.request.Request(url + path, data=body, headers=h, method=method)
    ctx = ssl.create_default_context(cafile=ca) if ca else None
    try:
        with urllib.request.urlopen(req, timeout=10, context=ctx) as r:
            st, ct, data = r.status, r.headers.get("Content-Type", ""), r.read()
    except urllib.error.HTTPError as e:
        st, ct, data = e.code, e.headers.get("Content-Type", ""), e.read()
    if ct.startswith("application/json"):
        return st, ct, json.loads(data)
    return st, ct, data.decode()


def device_code(scope="openid email offline_access", client=CLIENT, audience=AUD):
    st, _, d = call(srv.url, "/oauth/device/code", [("audience", audience), ("client_id", client), ("scope", scope)])
    assert st == 200, d
    return d


def poll(d, client=CLIENT):
    return call(srv.url, "/oauth/token", [("client_id", client), ("device_code", d["device_code"]), ("grant_type", DEVICE)])


def control(path, body=None):
    st, _, out = call(srv.url, "/_sandbox/" + path, method="POST", body=body if body is not None else b"")
    return st, out


class DiscoveryTest(unittest.TestCase):
    def test_document_names_served_endpoints_and_signing_keys(self):
        st, ct, doc = call(srv.url, "/.well-known/openid-configuration")
        self.assertEqual((200, srv.url + "/"), (st, doc["issuer"]))
        for key in ("device_authorization_endpoint", "token_endpoint", "jwks_uri", "authorization_endpoint"):
            self.assertTrue(doc[key].startswith(srv.url + "/"), key)
        # the endpoints are those served: a GET of a POST-only endpoint is a 405, not a 404
        self.assertEqual(405, call(doc["token_endpoint"], "")[0])
        self.assertEqual(405, call(doc["device_authorization_endpoint"], "")[0])
        st, _, jwks = call(doc["jwks_uri"], "")
        self.assertEqual([("RSA", "RS256")], [(k["kty"], k["alg"]) for k in jwks["keys"]])
        _, minted = control("mint", {"user": "x@y"})
        key = issuerjwt.RsaKey.from_jwk(jwks["keys"][0])
        self.assertEqual("x@y", issuerjwt.verify(minted["access_token"], [key])[issuerjwt.USERNAME_CLAIM])
        self.assertEqual(404, call(srv.url, "/.well-known/other")[0])

    def test_configured_members_replace_or_drop_those_of_the_document(self):
        hostile = "http://127.0.0.1:1/\x1b]0;PWNED\x07/oauth/token"
        control("config", {"discovery": {"token_endpoint": hostile, "jwks_uri": None}})
        try:
            doc = call(srv.url, "/.well-known/openid-configuration")[2]
            self.assertEqual(hostile, doc["token_endpoint"])
            self.assertNotIn("jwks_uri", doc)
            self.assertEqual(srv.url + "/oauth/device/code", doc["device_authorization_endpoint"])
        finally:
            control("config", {"discovery": {}})
        doc = call(srv.url, "/.well-known/openid-configuration")[2]
        self.assertEqual((srv.url + "/oauth/token", srv.url + "/.well-known/jwks.json"),
                         (doc["token_endpoint"], doc["jwks_uri"]))

    @unittest.skipUnless(shutil.which("node") and os.path.isdir(os.path.join(PEERS, "node_modules", "jose")),
                         "node with jose not installed")
    def test_tokens_verify_with_an_independent_jwt_library(self):
        _, minted = control("mint", {"user": "peer@example.com", "aud": AUD})
        _, _, jwks = call(srv.url, "/.well-known/jwks.json")
        script = ("import {jwtVerify, createLocalJWKSet} from 'jose';"
                  "const [t, k, iss, aud] = process.argv.slice(1);"
                  "const {payload} = await jwtVerify(t, createLocalJWKSet(JSON.parse(k)), {issuer: iss, audience: aud});"
                  "console.log(payload['https://corvane.io/username']);")
        out = subprocess.run(["node", "--input-type=module", "-e", script, minted["access_token"], json.dumps(jwks),
                              srv.url + "/", AUD], cwd=PEERS, capture_output=True, text=True, timeout=30)
        self.assertEqual((0, "peer@example.com"), (out.returncode, out.stdout.strip()), out.stderr)

    def test_tls_serves_https_endpoints_trusted_through_the_printed_ca(self):
        s = sandboxhttp.Launched(ISSUER, "--tls", "--alg", "HS256")
        self.addCleanup(s.stop)
        self.assertTrue(s.url.startswith("https://127.0.0.1:"))
        st, _, doc = call(s.url, "/.well-known/openid-configuration", ca=s.ca)
        self.assertEqual((200, s.url + "/oauth/token"), (st, doc["token_endpoint"]))
        st, _, d = call(s.url, "/oauth/device/code", [("client_id", "c")], ca=s.ca)
        self.assertTrue(d["verification_uri_complete"].startswith(s.url + "/activate?user_code="))
        # the robot browser trusts the CA it is given
        robot = subprocess.run([sys.executable, OPENER, "--robot", "approve", d["verification_uri_complete"]],
                               env=dict(os.environ, FAKE_OPEN_CA=s.ca), timeout=20)
        self.assertEqual(0, robot.returncode)
        st, _, t = call(s.url, "/oauth/token", [("client_id", "c"), ("device_code", d["device_code"]),
                                                ("grant_type", DEVICE)], ca=s.ca)
        self.assertEqual(200, st, t)


class DeviceFlowTest(unittest.TestCase):
    def test_authorization_answer(self):
        d = device_code()
        self.assertEqual({"device_code", "user_code", "verification_uri", "verification_uri_complete",
                          "expires_in", "interval"}, set(d))
        self.assertEqual((srv.url + "/activate", 1, 900), (d["verification_uri"], d["interval"], d["expires_in"]))
        self.assertEqual(d["verification_uri"] + "?user_code=" + d["user_code"], d["verification_uri_complete"])
        self.assertRegex(d["user_code"], r"^[B-Z]{4}-[B-Z]{4}$")
        cases = [  # form, status, error
            ([("client_id", "other")], 401, "invalid_client"),
            ([("scope", "openid")], 400, "invalid_request"),
            ([("audience", "https://elsewhere"), ("client_id", CLIENT)], 403, "access_denied"),
        ]
        for form, status, error in cases:
            with self.subTest(form=form):
                st, ct, e = call(srv.url, "/oauth/device/code", form)
                self.assertEqual((status, error), (st, e["error"]))
        st, ct, e = call(srv.url, "/oauth/device/code", body=b'{"client_id":"x"}', headers={"Content-Type": "application/json"})
        self.assertEqual((400, "invalid_request"), (st, e["error"]))

    def test_decisions_and_their_poll_answers(self):
        # each: the steps before polling, the poll answers expected in order
        cases = [
            ("approved", [("approve", "user=bob@example.com")], ["tokens", "invalid_grant"]),
            ("denied", [("deny", "")], ["access_denied", "access_denied"]),
            ("expired", [("expire", "")], ["expired_token"]),
            ("slowed", [("slow-down", "times=2")], ["slow_down", "slow_down", "authorization_pending"]),
            ("pending", [], ["authorization_pending", "authorization_pending"]),
        ]
        for name, steps, answers in cases:
            with self.subTest(name):
                d = device_code()
                for action, extra in steps:
                    st, _ = control("%s?user_code=%s&%s" % (action, d["user_code"], extra))
                    self.assertEqual(200, st)
                got = []
                for _ in answers:
                    st, ct, a = poll(d)
                    self.assertEqual("application/json; charset=utf-8", ct)
                    self.assertEqual(st == 200, "access_token" in a, a)
                    got.append("tokens" if st == 200 else a["error"])
                    if st != 200:
                        self.assertEqual(set(a) - {"error_description"}, {"error"})
                self.assertEqual(answers, got)
        d = device_code()
        unknown = call(srv.url, "/oauth/token", [("client_id", CLIENT), ("device_code", "nope"), ("grant_type", DEVICE)])
        cases = [  # name, answer, status, error
            ("unknown device code", unknown, 400, "invalid_grant"),
            ("unknown client", poll(d, "other"), 401, "invalid_client"),
            ("another client's code", poll(d, SA[0]), 400, "invalid_grant"),
        ]
        for name, (st, _, e), status, error in cases:
            with self.subTest(name):
                self.assertEqual((status, error), (st, e["error"]))
        # a decided code cannot be decided again
        self.assertEqual(200, control("deny?user_code=" + d["user_code"])[0])
        self.assertEqual(409, control("approve?user_code=" + d["user_code"])[0])
        self.assertEqual(404, control("approve?user_code=QQQQ-QQQQ")[0])

    def test_tokens_carry_the_claims_and_scopes(self):
        cases = [  # scope, id token, refresh token
            ("openid email offline_access", True, True),
            ("openid email admin", True, False),
            ("", False, False),
        ]
        for scope, has_id, has_refresh in cases:
            with self.subTest(scope=scope):
                d = device_code(scope)
                control("approve?user_code=%s&user=%s" % (d["user_code"], "carol@example.com"))
                st, _, t = poll(d)
                self.assertEqual((200, "Bearer", 600), (st, t["token_type"], t["expires_in"]))
                self.assertEqual((has_id, has_refresh), ("id_token" in t, "refresh_token" in t))
                _, c = issuerjwt.decode(t["access_token"])
                self.assertEqual((srv.url + "/", AUD, "carol@example.com", 600),
                                 (c["iss"], c["aud"], c[issuerjwt.USERNAME_CLAIM], c["exp"] - c["iat"]))
                self.assertLessEqual(abs(c["iat"] - time.time()), 5)
                self.assertTrue(c["sub"])
                if has_id:
                    self.assertEqual((CLIENT, "carol@example.com"), tuple(issuerjwt.decode(t["id_token"])[1][k] for k in ("aud", "email")))

    def test_auto_approval_after_polls(self):
        control("config", {"autoApprove": 2})
        try:
            d = device_code()
            got = [poll(d)[2].get("error", "tokens") for _ in range(3)]
            self.assertEqual(["authorization_pending", "authorization_pending", "tokens"], got)
        finally:
            control("config", {"autoApprove": None})
        st, _, devs = call(srv.url, "/_sandbox/devices")
        mine = [x for x in devs["items"] if x["user_code"] == d["user_code"]][0]
        self.assertEqual(("used", "ann@example.com", 3), (mine["state"], mine["user"], mine["polls"]))

    def test_configured_device_lifetime(self):
        control("config", {"deviceLifetime": 0})
        try:
            d = device_code()
        finally:
            control("config", {"deviceLifetime": 900})
        self.assertEqual(0, d["expires_in"])
        self.assertEqual("expired_token", poll(d)[2]["error"])
        self.assertEqual(900, device_code()["expires_in"])

    def test_error_content_type_and_injected_failures(self):
        d = device_code()
        control("config", {"errorContentType": "application/json"})
        try:
            st, ct, e = poll(d)
            self.assertEqual((400, "application/json", "authorization_pending"), (st, ct, e["error"]))
        finally:
            control("config", {"errorContentType": "application/json; charset=utf-8"})
        control("faults", {"path": "/oauth/token", "status": 503, "contentType": "text/html",
                           "body": "<html>down</html>", "times": 1})
        control("faults", {"path": "/oauth/token", "status": 400, "reason": "invalid_scope", "times": 1})
        self.assertEqual((503, "text/html", "<html>down</html>"), poll(d))
        st, _, e = poll(d)
        self.assertEqual((400, "invalid_scope"), (st, e["error"]))
        self.assertEqual("authorization_pending", poll(d)[2]["error"])


class VerificationPageTest(unittest.TestCase):
    def test_form_approves_with_the_entered_code_and_user(self):
        d = device_code()
        st, ct, page = call(srv.url, "/activate?user_code=" + d["user_code"])
        self.assertEqual((200, "text/html; charset=utf-8"), (st, ct))
        self.assertIn('value="%s"' % d["user_code"], page)
        csrf = page.split('name="csrf" value="')[1].split('"')[0]
        bad = [  # form, status
            ([("csrf", "stale"), ("user_code", d["user_code"]), ("action", "approve")], 400),
            ([("csrf", csrf), ("user_code", "BBBB-BBBB"), ("action", "approve")], 400),
            ([("csrf", csrf), ("user_code", d["user_code"]), ("action", "shrug")], 400),
        ]
        for form, status in bad:
            with self.subTest(form=form):
                self.assertEqual(status, call(srv.url, "/activate", form)[0])
        self.assertEqual("authorization_pending", poll(d)[2]["error"])
        # a code typed in lower case without the dash is the same code
        code = d["user_code"].replace("-", "").lower()
        st, _, page = call(srv.url, "/activate", [("csrf", csrf), ("user_code", code), ("user", "dan@example.com"),
                                                 ("action", "approve")])
        self.assertEqual(200, st)
        self.assertIn("Device approved", page)
        _, c = issuerjwt.decode(poll(d)[2]["access_token"])
        self.assertEqual("dan@example.com", c[issuerjwt.USERNAME_CLAIM])
        self.assertEqual(409, call(srv.url, "/activate", [("user_code", code), ("action", "deny")])[0])


class FakeOpenerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        os.symlink(OPENER, os.path.join(self.dir, "xdg-open"))
        self.log = os.path.join(self.dir, "opened")
        self.robot = os.path.join(self.dir, "robot")

    def run_opener(self, url, mode, **env):
        e = dict(os.environ, PATH=os.pathsep.join([self.dir, os.path.dirname(sys.executable), os.environ["PATH"]]), FAKE_OPEN_LOG=self.log,
                 FAKE_OPEN_ROBOT_LOG=self.robot, **env)
        if mode:
            e["FAKE_OPEN_MODE"] = mode
        return subprocess.run(["xdg-open", url], env=e, timeout=10).returncode

    def wait_robot(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.exists(self.robot):
                with open(self.robot) as f:
                    lines = f.read().splitlines()
                if lines and lines[-1].startswith(("done", "failed")):
                    return lines
            time.sleep(0.05)
        self.fail("the robot did not finish")

    def test_records_urls_verbatim(self):
        urls = ["https://h/activate?user_code=AB-CD&x=1|2", "a b 'c' \"d\" ^&"]
        for u in urls:
            self.assertEqual(0, self.run_opener(u, None))
        self.assertEqual(1, self.run_opener("https://h/", "fail"))
        with open(self.log) as f:
            self.assertEqual(urls + ["https://h/"], f.read().splitlines())
        self.assertFalse(os.path.exists(self.robot))

    def test_robot_completes_the_verification_pages(self):
        cases = [  # mode, env, poll answer, user
            ("approve", {"FAKE_OPEN_USER": "eve@example.com"}, "tokens", "eve@example.com"),
            ("approve", {}, "tokens", "ann@example.com"),
            ("deny", {"FAKE_OPEN_DELAY": "0.5"}, "access_denied", None),
        ]
        for mode, env, answer, user in cases:
            with self.subTest(mode=mode, env=env):
                if os.path.exists(self.robot):
                    os.unlink(self.robot)
                d = device_code()
                self.assertEqual(0, self.run_opener(d["verification_uri_complete"], mode, **env))
                if "FAKE_OPEN_DELAY" in env:  # the caller is not held up by the robot
                    self.assertEqual("authorization_pending", poll(d)[2]["error"])
                lines = self.wait_robot()
                self.assertEqual(["GET", "POST"], [ln.split()[1] for ln in lines[:-1]])
                st, _, t = poll(d)
                self.assertEqual(answer, "tokens" if st == 200 else t["error"])
                if user:
                    self.assertEqual(user, issuerjwt.decode(t["access_token"])[1][issuerjwt.USERNAME_CLAIM])

    def test_robot_reports_a_page_it_cannot_complete(self):
        self.assertEqual(0, self.run_opener(srv.url + "/activate?user_code=ZZZZ-ZZZZ", "approve"))
        self.assertTrue(self.wait_robot()[-1].startswith("failed Invalid code"))


class ClientCredentialsTest(unittest.TestCase):
    def exchange(self, form, headers=None):
        return call(srv.url, "/oauth/token", form, headers=headers)

    def test_registered_clients_get_tokens_for_their_email(self):
        cid, secret, email = SA
        basic = "Basic " + base64.b64encode(("%s:%s" % (urllib.parse.quote_plus(cid), urllib.parse.quote_plus(secret))).encode()).decode()
        cases = [  # name, form, headers
            ("form", [("audience", AUD), ("client_id", cid), ("client_secret", secret), ("grant_type", "client_credentials")], None),
            ("basic", [("audience", AUD), ("grant_type", "client_credentials")], {"Authorization": basic}),
            ("no audience", [("client_id", cid), ("client_secret", secret), ("grant_type", "client_credentials")], None),
            ("second audience", [("audience", INSTANCE_AUD), ("client_id", cid), ("client_secret", secret),
                                 ("grant_type", "client_credentials")], None),
        ]
        for name, form, headers in cases:
            with self.subTest(name):
                st, _, t = self.exchange(form, headers)
                self.assertEqual((200, 600), (st, t["expires_in"]), t)
                self.assertNotIn("refresh_token", t)
                _, c = issuerjwt.decode(t["access_token"])
                aud = INSTANCE_AUD if name == "second audience" else AUD
                self.assertEqual((email, aud, cid + "@clients"), (c[issuerjwt.USERNAME_CLAIM], c["aud"], c["sub"]))
        st, _ = control("clients", {"client_id": "sa-2", "client_secret": "two", "client_email": "two@org"})
        st, _, t = self.exchange([("audience", AUD), ("client_id", "sa-2"), ("client_secret", "two"), ("grant_type", "client_credentials")])
        self.assertEqual("two@org", issuerjwt.decode(t["access_token"])[1][issuerjwt.USERNAME_CLAIM])

    def test_refusals(self):
        cid, secret, _ = SA
        cases = [  # form, status, error
            ([("audience", AUD), ("client_id", cid), ("client_secret", "wrong"), ("grant_type", "client_credentials")], 401, "invalid_client"),
            ([("audience", AUD), ("client_id", "nobody"), ("client_secret", secret), ("grant_type", "client_credentials")], 401, "invalid_client"),
            ([("audience", "https://other"), ("client_id", cid), ("client_secret", secret), ("grant_type", "client_credentials")], 403, "access_denied"),
            ([("client_id", cid), ("grant_type", "password")], 400, "unsupported_grant_type"),
            ([("client_id", cid)], 400, "invalid_request"),
        ]
        for form, status, error in cases:
            with self.subTest(form=form):
                st, ct, e = self.exchange(form)
                self.assertEqual((status, error, "application/json; charset=utf-8"), (st, e["error"], ct))

    def test_request_log_keeps_the_wire_form(self):
        cid, secret, _ = SA
        call(srv.url, "/_sandbox/requests", method="DELETE")
        self.exchange([("audience", AUD), ("client_id", cid), ("client_secret", secret), ("grant_type", "client_credentials")])
        _, _, reqs = call(srv.url, "/_sandbox/requests")
        e = reqs["items"][-1]
        self.assertEqual(("POST", "/oauth/token", 200), (e["method"], e["path"], e["status"]))
        self.assertEqual("audience=https%3A%2F%2Fapi.test.corvane.io&client_id=sa-1&client_secret=s3cr%3Aet%2F%2Bx"
                         "&grant_type=client_credentials", e["body"])
        self.assertEqual(secret, e["form"]["client_secret"])


class RefreshTest(unittest.TestCase):
    def login(self, scope="openid email offline_access"):
        d = device_code(scope)
        control("approve?user_code=%s&user=fay@example.com" % d["user_code"])
        return poll(d)[2]

    def refresh(self, token, client=CLIENT):
        return call(srv.url, "/oauth/token", [("client_id", client), ("grant_type", "refresh_token"), ("refresh_token", token)])

    def test_refresh_keeps_the_user_and_honours_revocation_and_rotation(self):
        rt = self.login()["refresh_token"]
        st, _, t = self.refresh(rt)
        self.assertEqual(200, st)
        self.assertNotIn("refresh_token", t)  # not rotated: the client keeps its refresh token
        self.assertEqual("fay@example.com", issuerjwt.decode(t["access_token"])[1][issuerjwt.USERNAME_CLAIM])
        st, _, again = self.refresh(rt)
        self.assertEqual(200, st)
        self.assertNotEqual(t["access_token"], again["access_token"])  # even within one second
        for name, (token, client) in {"unknown": ("unknown", CLIENT), "other client": (rt, SA[0])}.items():
            with self.subTest(name):
                st, _, e = self.refresh(token, client)
                self.assertEqual((400, "invalid_grant"), (st, e["error"]))
        control("revoke?refresh_token=" + rt)
        self.assertEqual("invalid_grant", self.refresh(rt)[2]["error"])
        control("config", {"rotateRefreshTokens": True})
        try:
            rt = self.login()["refresh_token"]
            st, _, t = self.refresh(rt)
            self.assertNotEqual(rt, t["refresh_token"])
            self.assertEqual("invalid_grant", self.refresh(rt)[2]["error"])
            self.assertEqual(200, self.refresh(t["refresh_token"])[0])
        finally:
            control("config", {"rotateRefreshTokens": False})

    def test_a_held_answer_has_done_its_work(self):
        """holdAnswer keeps an answer back once the request is done: the rotated token is spent already."""
        control("config", {"rotateRefreshTokens": True})
        d = tempfile.mkdtemp()
        fifo = os.path.join(d, "answer")
        os.mkfifo(fifo)
        try:
            rt = self.login()["refresh_token"]
            control("faults", {"method": "POST", "path": "/oauth/token", "holdAnswer": fifo, "times": 1})
            answered = []
            t = threading.Thread(target=lambda: answered.append(self.refresh(rt)))
            t.start()
            with open(fifo, "wb"):  # the answer is made and held
                self.assertEqual("invalid_grant", self.refresh(rt)[2]["error"])
                self.assertEqual([], answered)
            t.join()
            self.assertEqual(200, answered[0][0])
            self.assertEqual(200, self.refresh(answered[0][2]["refresh_token"])[0])
        finally:
            control("config", {"rotateRefreshTokens": False})
            shutil.rmtree(d)


class ApiServerAcceptanceTest(unittest.TestCase):
    """The API server started with the issuer's keys accepts its tokens."""

    def api(self, url, token, path="/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters"):
        return call(url, path, headers={"Authorization": "Bearer " + token} if token else {})

    def test_jwks_and_shared_secret_validation(self):
        api = sandboxhttp.Launched(APISERVER, "--issuer-jwks", srv.url + "/.well-known/jwks.json", "--jwt-secret", "shh",
                                   "--jwt-issuer", srv.url + "/", "--jwt-audience", AUD, "--token", "static")
        self.addCleanup(api.stop)

        def mint(**body):
            return control("mint", body)[1]["access_token"]

        def hs(secret):
            return issuerjwt.sign({"iss": srv.url + "/", "aud": AUD, "sub": "h", "exp": time.time() + 60}, secret=secret)

        good = mint(user="gil@example.com")
        cases = [  # name, token, status
            ("issuer token", good, 200),
            ("static token still works", "static", 200),
            ("no token", None, 401),
            ("expired", mint(lifetime=-5), 401),
            ("other audience", mint(aud="https://other"), 401),
            ("audience in a list", mint(claims={"aud": ["https://other", AUD]}), 200),
            ("other issuer", mint(claims={"iss": "https://elsewhere/"}), 401),
            ("tampered claims", good.split(".")[0] + "." + issuerjwt.b64url(b'{"sub":"x","exp":9999999999}')
             + "." + good.split(".")[2], 401),
            ("foreign RSA key", issuerjwt.sign({"iss": srv.url + "/", "aud": AUD, "sub": "x", "exp": time.time() + 60},
                                               key=issuerjwt.RsaKey.generate(1024, kid="k")), 401),
            ("HS256 shared secret", hs("shh"), 200),
            ("HS256 other secret", hs("no"), 401),
            ("not a JWT", "a.b.c", 401),
        ]
        for name, token, status in cases:
            with self.subTest(name):
                self.assertEqual(status, self.api(api.url, token)[0])
        # the user the server sees is the user-name claim
        call(api.url, "/_sandbox/faults", method="POST", body={"status": 403, "times": 1})
        st, _, s = self.api(api.url, good)
        self.assertEqual(403, st)
        self.assertIn('User "gil@example.com"', s["message"])


class CommandLineTest(unittest.TestCase):
    def test_bad_client_option_is_refused(self):
        out = subprocess.run([sys.executable, ISSUER, "--port", "0", "--client", "only-id"],
                             capture_output=True, text=True, timeout=10)
        self.assertEqual(2, out.returncode)
        self.assertIn("CLIENT_ID:SECRET:EMAIL", out.stderr)


if __name__ == "__main__":
    unittest.main()

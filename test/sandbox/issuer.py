#!/usr/bin/env python3
"""Sandbox OAuth 2.0 / OpenID Connect issuer (device flow, client credentials, refresh).

  python3 test/sandbox/issuer.py --port 0 [--tls] [--audience A ...] [--client-id C]
      [--client ID:SECRET:EMAIL ...] [--token-lifetime S] [--interval S]
      [--device-lifetime S] [--auto-approve N] [--user NAME] [--alg RS256|HS256]
      [--jwt-secret S] [--rotate-refresh-tokens] [--error-content-type T] [--log FILE]

Prints its URL on the first line (and with --tls the CA path on the second); the
issuer identifier is that URL with a final "/". Stops on SIGTERM/SIGINT or when its
standard input (a pipe) closes, like the API server.

  GET  /.well-known/openid-configuration     discovery
  GET  /.well-known/jwks.json                signing keys (RS256)
  POST /oauth/device/code                    client_id, scope, audience
  POST /oauth/token                          device_code, client_credentials, refresh_token grants
  GET  /activate[?user_code=C]               verification page (a form)
  POST /activate                             user_code, user, action=approve|deny, csrf

Access tokens are JWTs with iss, sub, aud, exp, iat, azp, jti (unique: no two tokens
are equal), scope and the user-name claim https://corvane.io/username (a service
account's client_email).

Test controls beyond those of sandboxhttp:

  POST /_sandbox/approve?user_code=C[&user=U]   (no user_code: the newest pending code)
  POST /_sandbox/deny?user_code=C
  POST /_sandbox/expire[?user_code=C]           (no user_code: every pending code)
  POST /_sandbox/slow-down?user_code=C[&times=N]  the next N polls answer slow_down
  GET  /_sandbox/devices                        device codes and their states
  POST /_sandbox/clients    {"client_id", "client_secret", "client_email"}
  POST /_sandbox/revoke[?refresh_token=R]       (none: every refresh token)
  POST /_sandbox/mint       {"user", "aud", "lifetime", "claims"} -> {"access_token"}
  POST /_sandbox/config     {"autoApprove": N|null, "tokenLifetime": s, "interval": s,
                             "deviceLifetime": s, "errorContentType": t, "rotateRefreshTokens": bool,
                             "discovery": {member: value}, "user": name}
                            (lifetimes and the interval apply to codes and tokens issued afterwards;
                            "discovery" members replace those of the discovery document, a null
                            value drops the member, {} sets the document back; "user": the user of
                            approvals that name none)

An injected failure (/_sandbox/faults) answers the OAuth 2.0 error JSON with
"reason" as the error code, or, with "contentType" and "body", exactly that.
"""

import base64
import hashlib
import html
import os
import secrets
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import issuerjwt  # noqa: E402
import sandboxhttp  # noqa: E402
from sandboxhttp import Response, dumps  # noqa: E402

DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code"
USER_CODE_ALPHABET = "BCDFGHJKLMNPQRSTVWXZ"
JSON_UTF8 = "application/json; charset=utf-8"


class Device:
    __slots__ = ("device_code", "user_code", "client_id", "scope", "audience", "created", "expires",
                 "state", "user", "polls", "slow_downs", "csrf")

    def __init__(self, client_id, scope, audience, lifetime):
        self.device_code = secrets.token_urlsafe(32)
        code = "".join(secrets.choice(USER_CODE_ALPHABET) for _ in range(8))
        self.user_code = code[:4] + "-" + code[4:]
        self.client_id, self.scope, self.audience = client_id, scope, audience
        self.created = time.time()
        self.expires = self.created + lifetime
        self.state = "pending"  # approved, denied, expired, used
        self.user = None
        self.polls = 0
        self.slow_downs = 0
        self.csrf = secrets.token_urlsafe(16)

    def view(self):
        return {"user_code": self.user_code, "device_code": self.device_code, "client_id": self.client_id,
                "scope": self.scope, "audience": self.audience, "state": self.current_state(),
                "user": self.user, "polls": self.polls}

    def current_state(self):
        if self.state in ("pending", "approved") and time.time() >= self.expires:
            self.state = "expired"
        return self.state


def normalize_user_code(code):
    return "".join(c for c in (code or "").upper() if c.isalnum())


class OAuthError(Exception):
    def __init__(self, status, code, description=None, headers=None):
        super().__init__(code)
        self.status, self.code, self.description, self.headers = status, code, description, headers


class Issuer(sandboxhttp.App):
    name = "issuer"

    def __init__(self, args):
        super().__init__(args.log)
        self.audiences = list(args.audience)
        self.client_id = args.client_id
        self.token_lifetime = args.token_lifetime
        self.interval = args.interval
        self.device_lifetime = args.device_lifetime
        self.auto_approve = args.auto_approve
        self.default_user = args.user
        self.rotate = args.rotate_refresh_tokens
        self.error_content_type = args.error_content_type
        self.discovery_members = {}
        alg = args.alg or ("HS256" if args.jwt_secret else "RS256")
        self.secret = (args.jwt_secret or secrets.token_urlsafe(32)) if alg == "HS256" else None
        self.lock = threading.RLock()
        self.devices = {}  # device_code -> Device
        self.clients = {}  # client_id -> (secret, email)
        for spec in args.client:
            self.add_client(*parse_client(spec))
        self.refresh_tokens = {}  # token -> {client_id, user, sub, scope, audience}
        self._key = None
        self._key_ready = threading.Event()
        if self.secret is None:  # made in the background: the URL is printed at once
            threading.Thread(target=self._make_key, daemon=True).start()

    def _make_key(self):
        self._key = issuerjwt.RsaKey.generate(kid=secrets.token_hex(8))
        self._key_ready.set()

    @property
    def key(self):
        if self.secret is not None:
            return None
        self._key_ready.wait()
        return self._key

    @property
    def issuer(self):
        return self.base_url + "/"

    def add_client(self, client_id, secret, email):
        with self.lock:
            self.clients[client_id] = (secret, email)

    # --- App hooks ---------------------------------------------------------------
    def public(self, req):
        return True

    def error(self, code, message, reason=None):
        return self.oauth_error(OAuthError(code, reason or ("server_error" if code >= 500 else "invalid_request"), message))

    def oauth_error(self, e):
        body = {"error": e.code}
        if e.description:
            body["error_description"] = e.description
        headers = {"Cache-Control": "no-store", "Pragma": "no-cache"}
        headers.update(e.headers or {})
        return Response(e.status, dumps(body), content_type=self.error_content_type, headers=headers)

    def fault_response(self, req, fault, user):
        if fault.get("contentType") is not None or fault.get("body") is not None:
            return Response(int(fault["status"]), (fault.get("body") or "").encode(),
                            content_type=fault.get("contentType") or None)
        return self.error(int(fault["status"]), fault.get("message"), fault.get("reason"))

    def log_extra(self, req):
        if req.path.startswith("/oauth/") and req.content_type == "application/x-www-form-urlencoded":
            try:
                return {"form": req.form()}
            except UnicodeDecodeError:
                pass
        return {}

    def configure(self, body):
        if "autoApprove" in body:
            self.auto_approve = None if body["autoApprove"] is None else int(body["autoApprove"])
        if "tokenLifetime" in body:
            self.token_lifetime = int(body["tokenLifetime"])
        if "interval" in body:
            self.interval = int(body["interval"])
        if "deviceLifetime" in body:
            self.device_lifetime = int(body["deviceLifetime"])
        if "errorContentType" in body:
            self.error_content_type = body["errorContentType"]
        if "rotateRefreshTokens" in body:
            self.rotate = bool(body["rotateRefreshTokens"])
        if "discovery" in body:
            self.discovery_members = dict(body["discovery"] or {})
        if "user" in body:
            self.default_user = body["user"]

    # --- routing -------------------------------------------------------------------
    def route(self, req):
        p, m = req.path, req.method
        try:
            if p == "/.well-known/openid-configuration":
                self._only(req, "GET", "HEAD")
                return self.json(self.discovery())
            if p == "/.well-known/jwks.json":
                self._only(req, "GET", "HEAD")
                return self.json({"keys": [self.key.jwk()] if self.key else []})
            if p == "/oauth/device/code":
                self._only(req, "POST")
                return self.device_authorization(self._form(req))
            if p == "/oauth/token":
                self._only(req, "POST")
                return self.token(req, self._form(req))
            if p == "/activate":
                self._only(req, "GET", "POST")
                return self.activate_page(req) if m in ("GET", "HEAD") else self.activate(req)
            if p == "/authorize":
                raise OAuthError(400, "unsupported_response_type", "the sandbox serves only the device flow")
        except OAuthError as e:
            return self.oauth_error(e)
        return self.oauth_error(OAuthError(404, "not_found", "no such endpoint: %s" % p))

    def control(self, req):
        resp = super().control(req)
        if resp is not None:
            return resp
        p, m = req.path, req.method
        try:
            if p in ("/_sandbox/approve", "/_sandbox/deny") and m == "POST":
                d = self._control_device(req)
                self.decide(d, p.endswith("approve"), req.q("user"))
                return self.json(d.view())
            if p == "/_sandbox/expire" and m == "POST":
                with self.lock:
                    ds = [self._control_device(req)] if req.q("user_code") else list(self.devices.values())
                    for d in ds:
                        if d.current_state() in ("pending", "approved"):
                            d.state = "expired"
                return self.json({"items": [d.view() for d in ds]})
            if p == "/_sandbox/slow-down" and m == "POST":
                d = self._control_device(req)
                with self.lock:
                    d.slow_downs += int(req.q("times", "1"))
                return self.json(d.view())
            if p == "/_sandbox/devices" and m == "GET":
                with self.lock:
                    return self.json({"items": [d.view() for d in sorted(self.devices.values(), key=lambda d: d.created)]})
            if p == "/_sandbox/clients" and m == "POST":
                b = req.json() or {}
                self.add_client(b["client_id"], b["client_secret"], b.get("client_email", ""))
                return self.json({})
            if p == "/_sandbox/revoke" and m == "POST":
                with self.lock:
                    if req.q("refresh_token"):
                        self.refresh_tokens.pop(req.q("refresh_token"), None)
                    else:
                        self.refresh_tokens.clear()
                return self.json({})
            if p == "/_sandbox/mint" and m == "POST":
                b = req.json() or {}
                user = b.get("user") or self.default_user
                claims = self.claims(user_sub(user), user, b.get("aud") or self._audience(None), "sandbox", "",
                                     int(b.get("lifetime", self.token_lifetime)))
                claims.update(b.get("claims") or {})
                return self.json({"access_token": issuerjwt.sign(claims, self.key, self.secret)})
        except OAuthError as e:
            return self.oauth_error(e)
        except (KeyError, ValueError, TypeError) as e:
            return self.oauth_error(OAuthError(400, "invalid_request", "bad control request: %s" % e))
        return None

    def _control_device(self, req):
        code = normalize_user_code(req.q("user_code"))
        with self.lock:
            if not code:
                pending = [d for d in self.devices.values() if d.current_state() == "pending"]
                if pending:
                    return max(pending, key=lambda d: d.created)
            for d in self.devices.values():
                if normalize_user_code(d.user_code) == code:
                    return d
        raise OAuthError(404, "not_found", "no device code with user code %r" % req.q("user_code"))

    @staticmethod
    def _only(req, *methods):
        if req.method not in methods:
            raise OAuthError(405, "invalid_request", "method %s not allowed" % req.method,
                             {"Allow": ", ".join(methods)})

    @staticmethod
    def _form(req):
        if req.content_type != "application/x-www-form-urlencoded":
            raise OAuthError(400, "invalid_request", "the body must be application/x-www-form-urlencoded")
        try:
            return req.form()
        except UnicodeDecodeError:
            raise OAuthError(400, "invalid_request", "the body is not UTF-8")

    def json(self, obj, status=200):
        return Response(status, dumps(obj), content_type=JSON_UTF8,
                        headers={"Cache-Control": "no-store", "Pragma": "no-cache"})

    # --- endpoints --------------------------------------------------------------------
    def discovery(self):
        b = self.base_url
        doc = {
            "issuer": self.issuer,
            "authorization_endpoint": b + "/authorize",
            "token_endpoint": b + "/oauth/token",
            "device_authorization_endpoint": b + "/oauth/device/code",
            "jwks_uri": b + "/.well-known/jwks.json",
            "response_types_supported": ["code"],
            "grant_types_supported": [DEVICE_GRANT, "client_credentials", "refresh_token"],
            "subject_types_supported": ["public"],
            "id_token_signing_alg_values_supported": ["HS256" if self.secret else "RS256"],
            "scopes_supported": ["openid", "email", "profile", "offline_access", "admin"],
            "token_endpoint_auth_methods_supported": ["client_secret_post", "client_secret_basic", "none"],
            "claims_supported": ["iss", "sub", "aud", "exp", "iat", "email", issuerjwt.USERNAME_CLAIM],
        }
        for k, v in self.discovery_members.items():
            if v is None:
                doc.pop(k, None)
            else:
                doc[k] = v
        return doc

    def _check_public_client(self, client_id):
        if not client_id:
            raise OAuthError(400, "invalid_request", "Missing required parameter: client_id")
        if self.client_id and client_id != self.client_id and client_id not in self.clients:
            raise OAuthError(401, "invalid_client", "Unknown client.")

    def _audience(self, requested):
        if self.audiences and requested and requested not in self.audiences:
            raise OAuthError(403, "access_denied", "Service not found: %s" % requested)
        return requested or (self.audiences[0] if self.audiences else "")

    def device_authorization(self, form):
        client_id = form.get("client_id", "")
        self._check_public_client(client_id)
        d = Device(client_id, form.get("scope", ""), self._audience(form.get("audience")), self.device_lifetime)
        with self.lock:
            self.devices[d.device_code] = d
        uri = self.base_url + "/activate"
        return self.json({
            "device_code": d.device_code,
            "user_code": d.user_code,
            "verification_uri": uri,
            "verification_uri_complete": uri + "?user_code=" + urllib.parse.quote(d.user_code),
            "expires_in": int(self.device_lifetime),
            "interval": int(self.interval),
        })

    def token(self, req, form):
        grant = form.get("grant_type", "")
        if not grant:
            raise OAuthError(400, "invalid_request", "Missing required parameter: grant_type")
        if grant == DEVICE_GRANT:
            return self.device_token(form)
        if grant == "client_credentials":
            return self.client_credentials(req, form)
        if grant == "refresh_token":
            return self.refresh(form)
        raise OAuthError(400, "unsupported_grant_type", "Unsupported grant type: %s" % grant)

    def device_token(self, form):
        client_id = form.get("client_id", "")
        self._check_public_client(client_id)
        with self.lock:
            d = self.devices.get(form.get("device_code", ""))
            if d is None or d.client_id != client_id:
                raise OAuthError(400, "invalid_grant", "Invalid or unknown device code.")
            d.polls += 1
            state = d.current_state()
            if state == "pending" and d.slow_downs > 0:
                d.slow_downs -= 1
                raise OAuthError(400, "slow_down", "You are polling faster than allowed.")
            if state == "pending" and self.auto_approve is not None and d.polls > self.auto_approve:
                d.state, d.user, state = "approved", self.default_user, "approved"
            if state == "pending":
                raise OAuthError(400, "authorization_pending", "User has yet to authorize device code.")
            if state == "denied":
                raise OAuthError(400, "access_denied", "User refused the authorization request.")
            if state == "expired":
                raise OAuthError(400, "expired_token", "The device code has expired.")
            if state == "used":
                raise OAuthError(400, "invalid_grant", "The device code was already exchanged.")
            d.state = "used"
        return self.json(self.user_tokens(client_id, d.user, d.scope, d.audience))

    def client_credentials(self, req, form):
        client_id, secret = form.get("client_id", ""), form.get("client_secret", "")
        basic = req.headers.get("Authorization") or ""
        if basic.startswith("Basic "):
            try:
                pair = base64.b64decode(basic[6:].strip(), validate=True).decode("utf-8")
                bid, _, bsecret = pair.partition(":")
                client_id, secret = urllib.parse.unquote_plus(bid), urllib.parse.unquote_plus(bsecret)
            except ValueError:
                raise OAuthError(401, "invalid_client", "Malformed Basic credentials.")
        with self.lock:
            known = self.clients.get(client_id)
        if not client_id:
            raise OAuthError(400, "invalid_request", "Missing required parameter: client_id")
        if known is None or not secrets.compare_digest(known[0].encode(), secret.encode()):
            headers = {"WWW-Authenticate": 'Basic realm="sandbox"'} if basic else None
            raise OAuthError(401, "invalid_client", "Client authentication failed.", headers)
        aud = self._audience(form.get("audience"))
        claims = self.claims(client_id + "@clients", known[1], aud, client_id, form.get("scope", ""),
                             self.token_lifetime)
        claims["gty"] = "client-credentials"
        return self.json({"access_token": issuerjwt.sign(claims, self.key, self.secret),
                          "token_type": "Bearer", "expires_in": int(self.token_lifetime)})

    def refresh(self, form):
        client_id, token = form.get("client_id", ""), form.get("refresh_token", "")
        self._check_public_client(client_id)
        with self.lock:
            g = self.refresh_tokens.get(token)
            if g is None or g["client_id"] != client_id:
                raise OAuthError(400, "invalid_grant", "Unknown or invalid refresh token.")
            if self.rotate:
                del self.refresh_tokens[token]
        answer = self.user_tokens(client_id, g["user"], g["scope"], g["audience"], refresh=self.rotate)
        return self.json(answer)

    # --- tokens ---------------------------------------------------------------------------
    def claims(self, sub, user, aud, azp, scope, lifetime):
        now = int(time.time())
        c = {"iss": self.issuer, "sub": sub, "aud": aud or azp, "iat": now, "exp": now + int(lifetime), "azp": azp,
             "jti": secrets.token_urlsafe(12)}
        if scope:
            c["scope"] = scope
        c[issuerjwt.USERNAME_CLAIM] = user
        return c

    def user_tokens(self, client_id, user, scope, audience, refresh=True):
        scopes = scope.split()
        sub = user_sub(user)
        out = {"access_token": issuerjwt.sign(self.claims(sub, user, audience, client_id, scope, self.token_lifetime),
                                              self.key, self.secret)}
        if "openid" in scopes:
            now = int(time.time())
            idc = {"iss": self.issuer, "sub": sub, "aud": client_id, "iat": now, "exp": now + int(self.token_lifetime)}
            if "email" in scopes:
                idc.update({"email": user, "email_verified": True})
            out["id_token"] = issuerjwt.sign(idc, self.key, self.secret)
        if refresh and "offline_access" in scopes:
            rt = secrets.token_urlsafe(32)
            with self.lock:
                self.refresh_tokens[rt] = {"client_id": client_id, "user": user, "scope": scope, "audience": audience}
            out["refresh_token"] = rt
        out["scope"] = scope
        out["expires_in"] = int(self.token_lifetime)
        out["token_type"] = "Bearer"
        return out

    # --- verification pages -------------------------------------------------------------
    def decide(self, d, approve, user=None):
        with self.lock:
            if d.current_state() != "pending":
                raise OAuthError(409, "invalid_request", "the device code is %s" % d.state)
            d.state = "approved" if approve else "denied"
            d.user = (user or self.default_user) if approve else None

    def _page(self, title, body, status=200):
        doc = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n"
               "<body><h1>%s</h1>\n%s\n</body></html>\n") % (html.escape(title), html.escape(title), body)
        return Response(status, doc.encode(), content_type="text/html; charset=utf-8",
                        headers={"Cache-Control": "no-store"})

    def _find_user_code(self, code):
        code = normalize_user_code(code)
        with self.lock:
            for d in self.devices.values():
                if code and normalize_user_code(d.user_code) == code:
                    return d
        return None

    def activate_page(self, req):
        code = req.q("user_code", "")
        d = self._find_user_code(code)
        csrf = d.csrf if d else ""
        e = lambda s: html.escape(s or "", quote=True)  # noqa: E731
        form = ('<form method="post" action="/activate">\n'
                '<input type="hidden" name="csrf" value="%s">\n'
                '<label>Code <input type="text" name="user_code" value="%s"></label>\n'
                '<label>User <input type="text" name="user" value="%s"></label>\n'
                '<button type="submit" name="action" value="approve">Approve</button>\n'
                '<button type="submit" name="action" value="deny">Deny</button>\n'
                '</form>') % (e(csrf), e(d.user_code if d else code), e(self.default_user))
        return self._page("Device activation", form)

    def activate(self, req):
        try:
            form = self._form(req)
        except OAuthError as e:
            return self._page("Bad request", "<p>%s</p>" % html.escape(e.description), 400)
        d = self._find_user_code(form.get("user_code"))
        if d is None:
            return self._page("Invalid code", "<p>No request has this code.</p>", 400)
        if form.get("csrf") and not secrets.compare_digest(form["csrf"], d.csrf):
            return self._page("Bad request", "<p>The form is out of date.</p>", 400)
        action = form.get("action", "approve")
        if action not in ("approve", "deny"):
            return self._page("Bad request", "<p>Unknown action.</p>", 400)
        try:
            self.decide(d, action == "approve", form.get("user"))
        except OAuthError as e:
            return self._page("Code already used", "<p>%s</p>" % html.escape(e.description), 409)
        if action == "approve":
            return self._page("Device approved", "<p>You may close this window and return to your device.</p>")
        return self._page("Device denied", "<p>The request was refused.</p>")


def user_sub(user):
    return "sandbox|" + hashlib.sha256((user or "").encode()).hexdigest()[:24]


def parse_client(spec):
    """ID:SECRET:EMAIL; the secret may hold colons."""
    cid, rest = spec.split(":", 1)
    secret, email = rest.rsplit(":", 1)
    if not cid or not secret:
        raise ValueError("--client wants CLIENT_ID:SECRET:EMAIL")
    return cid, secret, email


def main(argv=None):
    p = sandboxhttp.common_arguments("Sandbox OAuth 2.0 / OpenID Connect issuer")
    p.add_argument("--audience", action="append", default=[],
                   help="an audience served (repeatable; default: any). Tokens carry the one asked for, else the first")
    p.add_argument("--client-id", help="the public client of the device flow (default: any)")
    p.add_argument("--client", action="append", default=[], metavar="ID:SECRET:EMAIL",
                   help="a service-account client for the client-credentials grant (repeatable)")
    p.add_argument("--token-lifetime", type=int, default=3600, help="access-token lifetime, seconds (expires_in)")
    p.add_argument("--interval", type=int, default=5, help="device-flow polling interval, seconds")
    p.add_argument("--device-lifetime", type=int, default=900, help="device-code lifetime, seconds")
    p.add_argument("--auto-approve", type=int, metavar="N",
                   help="approve each device code at the poll after N polls (0: the first poll)")
    p.add_argument("--user", default="sandbox-user@example.com", help="user of approvals that name none")
    p.add_argument("--alg", choices=["RS256", "HS256"],
                   help="access-token signature (default: HS256 with --jwt-secret, else RS256)")
    p.add_argument("--jwt-secret", help="the HS256 secret (default with --alg HS256: random)")
    p.add_argument("--rotate-refresh-tokens", action="store_true",
                   help="a refresh answers a new refresh token and revokes the old one (default: none answered)")
    p.add_argument("--error-content-type", default=JSON_UTF8,
                   help="Content-Type of error answers (default: %(default)s)")
    args = p.parse_args(argv)
    for spec in args.client:
        try:
            parse_client(spec)
        except ValueError:
            p.error("--client wants CLIENT_ID:SECRET:EMAIL, got %r" % spec)
    sandboxhttp.serve(Issuer(args), args)


if __name__ == "__main__":
    main()

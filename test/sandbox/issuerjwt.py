"""JSON Web Tokens for the sandboxes: HS256 and RS256 signing and checking.

Standard library only: the RSA key is made here (Miller-Rabin primes), signatures
are PKCS #1 v1.5 over SHA-256. JwtValidator is the callable that the API server
and the log service set as their auth.validate_jwt hook.
"""

import base64
import hashlib
import hmac
import json
import random
import ssl
import threading
import time
import urllib.request

USERNAME_CLAIM = "https://corvane.io/username"

_SHA256_PREFIX = bytes.fromhex("3031300d060960864801650304020105000420")
_SMALL_PRIMES = [p for p in range(3, 2000, 2) if all(p % d for d in range(3, int(p ** 0.5) + 1, 2))]


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def b64url_decode(text):
    if isinstance(text, str):
        text = text.encode("ascii")
    return base64.urlsafe_b64decode(text + b"=" * (-len(text) % 4))


def _int_bytes(n, length=None):
    return n.to_bytes(length or (n.bit_length() + 7) // 8, "big")


def _probable_prime(n, rng, rounds=24):
    for p in _SMALL_PRIMES:
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for _ in range(rounds):
        x = pow(rng.randrange(2, n - 1), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def _prime(bits, rng, e):
    while True:
        n = rng.getrandbits(bits) | (3 << (bits - 2)) | 1
        if n % e != 1 and _probable_prime(n, rng):
            return n


class RsaKey:
    """An RSA key pair; only the public half leaves the sandbox (as a JWK)."""

    def __init__(self, n, e, d=None, kid="sandbox"):
        self.n, self.e, self.d, self.kid = n, e, d, kid

    @classmethod
    def generate(cls, bits=2048, kid="sandbox"):
        rng = random.SystemRandom()
        e = 65537
        while True:
            p, q = _prime(bits // 2, rng, e), _prime(bits // 2, rng, e)
            if p != q and (p * q).bit_length() == bits:
                break
        return cls(p * q, e, pow(e, -1, (p - 1) * (q - 1)), kid)

    @classmethod
    def from_jwk(cls, jwk):
        return cls(int.from_bytes(b64url_decode(jwk["n"]), "big"), int.from_bytes(b64url_decode(jwk["e"]), "big"),
                   kid=jwk.get("kid", ""))

    def jwk(self):
        return {"kty": "RSA", "use": "sig", "alg": "RS256", "kid": self.kid,
                "n": b64url(_int_bytes(self.n)), "e": b64url(_int_bytes(self.e))}

    def _encoded(self, data):
        k = (self.n.bit_length() + 7) // 8
        t = _SHA256_PREFIX + hashlib.sha256(data).digest()
        return b"\x00\x01" + b"\xff" * (k - len(t) - 3) + b"\x00" + t

    def sign(self, data):
        k = (self.n.bit_length() + 7) // 8
        return _int_bytes(pow(int.from_bytes(self._encoded(data), "big"), self.d, self.n), k)

    def verify(self, data, signature):
        k = (self.n.bit_length() + 7) // 8
        if len(signature) != k:
            return False
        m = pow(int.from_bytes(signature, "big"), self.e, self.n)
        return hmac.compare_digest(_int_bytes(m, k), self._encoded(data))


def sign(claims, key=None, secret=None):
    """A compact JWS: RS256 with key, else HS256 with secret (text or bytes)."""
    if key is not None:
        header = {"alg": "RS256", "typ": "JWT", "kid": key.kid}
    else:
        header = {"alg": "HS256", "typ": "JWT"}
    seg = lambda obj: b64url(json.dumps(obj, separators=(",", ":")).encode())  # noqa: E731
    signing_input = ("%s.%s" % (seg(header), seg(claims))).encode("ascii")
    if key is not None:
        sig = key.sign(signing_input)
    else:
        sig = hmac.new(_secret_bytes(secret), signing_input, hashlib.sha256).digest()
    return signing_input.decode("ascii") + "." + b64url(sig)


def _secret_bytes(secret):
    return secret.encode() if isinstance(secret, str) else secret


def decode(token):
    """(header, claims) without any check; ValueError when malformed."""
    parts = token.split(".")
    if len(parts) != 3:
        raise ValueError("token has %d segments" % len(parts))
    try:
        header, claims = json.loads(b64url_decode(parts[0])), json.loads(b64url_decode(parts[1]))
    except (ValueError, UnicodeDecodeError) as e:
        raise ValueError("malformed token: %s" % e)
    if not isinstance(header, dict) or not isinstance(claims, dict):
        raise ValueError("malformed token")
    return header, claims


def verify(token, keys=(), secret=None, now=None):
    """The claims when the signature holds and the token is not expired, else None."""
    try:
        header, claims = decode(token)
        signing_input, sig = token.rsplit(".", 1)
        sig = b64url_decode(sig)
    except (ValueError, TypeError):
        return None
    alg = header.get("alg")
    if alg == "HS256" and secret is not None:
        good = hmac.compare_digest(hmac.new(_secret_bytes(secret), signing_input.encode("ascii"), hashlib.sha256).digest(), sig)
    elif alg == "RS256":
        cands = [k for k in keys if not header.get("kid") or k.kid == header.get("kid")]
        good = any(k.verify(signing_input.encode("ascii"), sig) for k in cands)
    else:
        good = False
    if not good:
        return None
    exp = claims.get("exp")
    if not isinstance(exp, (int, float)) or exp <= (time.time() if now is None else now):
        return None
    return claims


class JwtValidator:
    """token -> user name or None; keys from a JWKS URL (fetched on demand) or a shared secret.

    The user is the user-name claim, else the subject. With issuer or audience
    set, tokens must carry them (aud may be a list).
    """

    def __init__(self, jwks_url=None, secret=None, ca_file=None, issuer=None, audience=None):
        self.jwks_url, self.secret, self.issuer, self.audience = jwks_url, secret, issuer, audience
        self._ctx = ssl.create_default_context(cafile=ca_file) if ca_file else None
        self._keys = []
        self._lock = threading.Lock()

    def _fetch(self):
        with urllib.request.urlopen(self.jwks_url, timeout=10, context=self._ctx) as r:
            doc = json.loads(r.read())
        return [RsaKey.from_jwk(k) for k in doc.get("keys", []) if k.get("kty") == "RSA"]

    def claims(self, token):
        with self._lock:
            keys = list(self._keys)
        c = verify(token, keys, self.secret)
        if c is None and self.jwks_url:
            try:
                _, kid = None, decode(token)[0].get("kid")
            except ValueError:
                return None
            if not any(k.kid == kid for k in keys):  # a new or rotated key
                try:
                    keys = self._fetch()
                except (OSError, ValueError):
                    return None
                with self._lock:
                    self._keys = keys
                c = verify(token, keys, self.secret)
        if c is None:
            return None
        if self.issuer and c.get("iss") != self.issuer:
            return None
        if self.audience:
            aud = c.get("aud")
            if self.audience not in (aud if isinstance(aud, list) else [aud]):
                return None
        return c

    def __call__(self, token):
        c = self.claims(token)
        if c is None:
            return None
        user = c.get(USERNAME_CLAIM)
        return user if isinstance(user, str) and user else c.get("sub")


def add_arguments(parser):
    """Options of a sandbox that accepts the issuer's tokens."""
    parser.add_argument("--issuer-jwks", help="accept RS256 tokens signed by the keys at this JWKS URL")
    parser.add_argument("--issuer-ca", help="CA file for an HTTPS JWKS URL")
    parser.add_argument("--jwt-secret", help="accept HS256 tokens signed with this shared secret")
    parser.add_argument("--jwt-issuer", help="accepted tokens must carry this iss")
    parser.add_argument("--jwt-audience", help="accepted tokens must carry this aud")


def install(app, args):
    """Set app.auth.validate_jwt when the options ask for it."""
    if args.issuer_jwks or args.jwt_secret:
        app.auth.validate_jwt = JwtValidator(args.issuer_jwks, args.jwt_secret, args.issuer_ca,
                                             args.jwt_issuer, args.jwt_audience)

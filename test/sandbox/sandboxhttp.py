"""HTTP plumbing shared by the sandbox servers (API server, issuer, log service).

Standard library only. A sandbox is an App subclass whose route() answers a
Request with a Response; this module runs it on a threaded HTTP/1.1 server bound
to 127.0.0.1 (::1 with --ipv6), optionally over TLS with a throw-away CA made by
the openssl tool, and keeps a request log. Controls common to every sandbox live under /_sandbox/:

  GET/DELETE /_sandbox/requests     read / clear the request log (each entry names its
                                    "connection": the accepted connection's number, and
                                    "at": when it was read, in seconds since the epoch)
  GET        /_sandbox/requests?method=M&path=P&wait=S
                                    the log once it holds a request of that method and
                                    path (answered), 408 when none came within S seconds
  GET/DELETE /_sandbox/connections  {"count": N}: connections accepted so far / reset to 0
  GET        /_sandbox/redirect?to=URL[&code=302]
  POST       /_sandbox/faults       {"method","path","prefix","watch","status","reason",
                                     "message","delay","hold","holdAnswer","redirect","times",
                                     "statusLine","drop"}
                                    watch: true for watch requests only, false for others;
                                    hold: a FIFO, read to its end before the request is
                                    answered (the test opens it for writing once the
                                    request is there, and closes it to let it go on);
                                    holdAnswer: the same once the answer is made (what
                                    the request does is done), before it is sent;
                                    statusLine: what follows "HTTP/1.1 " in the status
                                    line of the answer, as it is ("404 File not found",
                                    "404" without a reason phrase; bytes as latin-1);
                                    drop: "close" ends the connection without an
                                    answer (the client reads EOF), "reset" the same
                                    with a TCP reset; logged with status 0
  DELETE     /_sandbox/faults
  POST       /_sandbox/config       {"delay": seconds}   delay for every request
                                    {"answerDelay": seconds}  the same once each answer
                                    is made, before it is sent
  POST       /_sandbox/token        {"token": T} or {"tokens": [..]} or {"token": null}
"""

import argparse
import http.server
import json
import os
import select
import shutil
import signal
import socket
import socketserver
import ssl
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


def dumps(obj):
    """Compact JSON as bytes, non-ASCII kept (as Go's encoder does)."""
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode()


class Request:
    __slots__ = ("method", "path", "query", "headers", "body", "client", "gone")

    def __init__(self, method, path, query, headers, body, client="", gone=None):
        self.gone = gone or (lambda: False)  # true once the client has hung up (for streams)
        self.method = method
        self.path = path
        self.query = query  # dict name -> list of values
        self.headers = headers  # email.message.Message (case-insensitive get)
        self.body = body
        self.client = client

    def q(self, name, default=None):
        v = self.query.get(name)
        return v[-1] if v else default

    def q_bool(self, name):
        return (self.q(name) or "").lower() in ("true", "1")

    def form(self):
        """An application/x-www-form-urlencoded body as a dict of last values."""
        return {k: v[-1] for k, v in urllib.parse.parse_qs(self.body.decode("utf-8"), keep_blank_values=True).items()}

    def json(self):
        return json.loads(self.body.decode("utf-8")) if self.body else None

    @property
    def content_type(self):
        return (self.headers.get("Content-Type") or "").split(";")[0].strip().lower()


class Response:
    """A complete body (bytes) or a stream (an iterator of byte chunks)."""

    __slots__ = ("status", "headers", "body", "stream", "status_line", "drop")

    def __init__(self, status=200, body=b"", content_type="application/json", headers=None, stream=None):
        self.status_line = None  # what follows the protocol in the status line, when not the usual
        self.drop = None  # "close" or "reset": the connection ends without an answer
        self.status = status
        self.headers = dict(headers or {})
        if content_type and "Content-Type" not in self.headers:
            self.headers["Content-Type"] = content_type
        self.body = body
        self.stream = stream


def json_response(obj, status=200, headers=None):
    return Response(status, dumps(obj), headers=headers)


class RequestLog:
    """Every request as a JSON line, in memory and optionally in a file."""

    def __init__(self, path=None):
        self._lock = threading.Condition()
        self._entries = []
        self._file = open(path, "a", encoding="utf-8") if path else None

    def add(self, entry):
        line = json.dumps(entry, ensure_ascii=False)
        with self._lock:
            self._entries.append(entry)
            if self._file:
                self._file.write(line + "\n")
                self._file.flush()
            self._lock.notify_all()

    def wait(self, method, path, seconds):
        """Whether a request of `method` and `path` is logged within `seconds`."""
        with self._lock:
            return self._lock.wait_for(
                lambda: any(e["method"] == method and e["path"] == path for e in self._entries), seconds)

    def entries(self):
        with self._lock:
            return list(self._entries)

    def clear(self):
        with self._lock:
            self._entries.clear()


class ConnectionCount:
    """Accepted connections, numbered from 1 since the last reset."""

    def __init__(self):
        self._lock = threading.Lock()
        self.count = 0

    def next(self):
        with self._lock:
            self.count += 1
            return self.count

    def reset(self):
        with self._lock:
            self.count = 0


class Authenticator:
    """Bearer-token check. No tokens configured: everyone is anonymous.

    validate_jwt, when set, is tried for tokens that are not static ones: a
    callable taking the token and returning a user name or None (the hook for
    tokens minted by the issuer sandbox).
    """

    def __init__(self, tokens=()):
        self._lock = threading.Lock()
        self.tokens = set(t for t in tokens if t)
        self.validate_jwt = None

    def set_tokens(self, tokens):
        with self._lock:
            self.tokens = set(t for t in tokens if t)

    @property
    def required(self):
        return bool(self.tokens) or self.validate_jwt is not None

    def authenticate(self, header):
        """None when authentication fails, else the user name."""
        with self._lock:
            tokens = set(self.tokens)
        if not tokens and self.validate_jwt is None:
            return "system:anonymous"
        if not header or not header.startswith("Bearer "):
            return None
        token = header[len("Bearer "):].strip()
        if token in tokens:
            return "sandbox-user"
        if self.validate_jwt is not None:
            return self.validate_jwt(token)
        return None


class App:
    """Base of a sandbox: common controls, faults and the request log."""

    name = "sandbox"

    def __init__(self, log_path=None, tokens=()):
        self.connections = ConnectionCount()
        self.log = RequestLog(log_path)
        self.auth = Authenticator(tokens)
        self.base_url = ""
        self.delay = 0.0
        self.answer_delay = 0.0
        self._faults_lock = threading.Lock()
        self.faults = []

    # --- hooks for subclasses -------------------------------------------------
    def route(self, req):
        raise NotImplementedError

    def error(self, code, message, reason=None):
        """The failure body of this sandbox; subclasses override the shape."""
        return json_response({"error": reason or str(code), "message": message}, code)

    def unauthorized(self, req):
        return self.error(401, "Unauthorized", "Unauthorized")

    def log_extra(self, req):
        return {}

    def public(self, req):
        """Paths served without a token."""
        return req.path in ("/healthz", "/livez", "/readyz")

    # --- dispatch ---------------------------------------------------------------
    def handle(self, req):
        if req.path.startswith("/_sandbox/"):
            return self._handle(req)
        fault = self._take_fault(req)
        resp = self._handle(req, fault)
        if self.answer_delay:
            time.sleep(self.answer_delay)
        if fault is not None and fault.get("holdAnswer"):
            with open(fault["holdAnswer"], "rb") as held:
                held.read()
        return resp

    def _handle(self, req, fault=None):
        if req.path.startswith("/_sandbox/"):
            resp = self.control(req)
            if resp is not None:
                return resp
        else:
            if self.delay:
                time.sleep(self.delay)
            if fault is not None:
                if fault.get("delay"):
                    time.sleep(float(fault["delay"]))
                if fault.get("hold"):
                    with open(fault["hold"], "rb") as held:
                        held.read()
                if fault.get("drop"):
                    resp = Response(0, b"")
                    resp.drop = fault["drop"]
                    return resp
                if fault.get("redirect"):
                    return Response(int(fault.get("status") or 302), b"", headers={"Location": fault["redirect"]})
            user = "system:anonymous"
            if self.auth.required and not self.public(req):
                user = self.auth.authenticate(req.headers.get("Authorization"))
                if user is None:
                    return self.unauthorized(req)
            if fault is not None and fault.get("status"):
                resp = self.fault_response(req, fault, user)
                resp.status_line = fault.get("statusLine")
                return resp
        return self.route(req)

    def fault_response(self, req, fault, user):
        """An injected failure; subclasses word it as their server would."""
        return self.error(int(fault["status"]), fault.get("message") or "injected failure", fault.get("reason"))

    def _take_fault(self, req):
        with self._faults_lock:
            for f in self.faults:
                if f.get("method") and f["method"].upper() != req.method:
                    continue
                if f.get("path") and f["path"] != req.path:
                    continue
                if f.get("prefix") and not req.path.startswith(f["prefix"]):
                    continue
                if f.get("watch") is not None and req.q_bool("watch") != bool(f["watch"]):
                    continue
                if f.get("times") is not None:
                    if f["times"] <= 0:
                        continue
                    f["times"] -= 1
                return f
        return None

    def control(self, req):
        p, m = req.path, req.method
        if p == "/_sandbox/requests":
            if m == "GET":
                if req.q("wait") and not self.log.wait(req.q("method"), req.q("path"), float(req.q("wait"))):
                    return self.error(408, "no %s %s within %s s" % (req.q("method"), req.q("path"), req.q("wait")),
                                      "Timeout")
                return json_response({"items": self.log.entries()})
            if m == "DELETE":
                self.log.clear()
                return json_response({})
        if p == "/_sandbox/connections":
            if m == "GET":
                return json_response({"count": self.connections.count})
            if m == "DELETE":
                self.connections.reset()
                return json_response({})
        if p == "/_sandbox/redirect" and m == "GET":
            to = req.q("to")
            if not to:
                return self.error(400, "missing to", "BadRequest")
            return Response(int(req.q("code", "302")), b"", headers={"Location": to})
        if p == "/_sandbox/faults":
            if m == "POST":
                body = req.json()
                with self._faults_lock:
                    self.faults.extend(body if isinstance(body, list) else [body])
                return json_response({})
            if m == "DELETE":
                with self._faults_lock:
                    self.faults.clear()
                return json_response({})
        if p == "/_sandbox/config" and m == "POST":
            body = req.json() or {}
            if "delay" in body:
                self.delay = float(body["delay"] or 0)
            if "answerDelay" in body:
                self.answer_delay = float(body["answerDelay"] or 0)
            self.configure(body)
            return json_response({})
        if p == "/_sandbox/token" and m == "POST":
            body = req.json() or {}
            if "tokens" in body:
                self.auth.set_tokens(body["tokens"] or [])
            else:
                self.auth.set_tokens([body["token"]] if body.get("token") else [])
            return json_response({})
        return None

    def configure(self, body):
        pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # TCP_NODELAY: small answers on a kept-alive connection go out at once,
    # not after the peer's delayed ACK (about 40 ms each).
    disable_nagle_algorithm = True
    server_version = "sandbox"
    sys_version = ""

    def log_message(self, format, *args):  # quiet
        pass

    def setup(self):
        super().setup()
        self.connection_number = self.server.app.connections.next()

    def _run(self):
        app = self.server.app
        arrived = time.time()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        length = int(self.headers.get("Content-Length") or 0)
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = self._read_chunked()
        else:
            body = self.rfile.read(length) if length else b""
        req = Request(self.command, urllib.parse.unquote(url.path), query, self.headers, body,
                      self.client_address[0], self._gone)
        try:
            resp = app.handle(req)
        except Exception as e:  # a sandbox bug: answer 500, keep serving
            import traceback
            traceback.print_exc()
            resp = app.error(500, "sandbox internal error: %s" % e, "InternalError")
        if not req.path.startswith("/_sandbox/"):
            entry = {
                "time": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
                "at": arrived,  # seconds since the epoch, when the request was read
                "method": req.method,
                "path": req.path,
                "query": query,
                "rawQuery": url.query,
                "headers": {k: v for k, v in self.headers.items()},
                "contentType": self.headers.get("Content-Type", ""),
                "bodySize": len(body),
                "body": body.decode("utf-8", "replace") if len(body) <= 65536 else None,
                "status": resp.status,
                "remotePort": self.client_address[1],  # one per connection
                "connection": self.connection_number,
            }
            entry.update(app.log_extra(req))
            app.log.add(entry)
        self._send(resp)

    def _gone(self):
        # A streaming client sends nothing more: readable means it closed (or
        # broke the protocol). TLS sockets cannot peek, so readable counts there.
        try:
            r, _, _ = select.select([self.connection], [], [], 0)
            if not r:
                return False
            if isinstance(self.connection, ssl.SSLSocket):
                return True
            return self.connection.recv(1, socket.MSG_PEEK) == b""
        except (OSError, ValueError):
            return True

    def _read_chunked(self):
        out = []
        while True:
            size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return b"".join(out)
            out.append(self.rfile.read(size))
            self.rfile.readline()

    def _send(self, resp):
        if resp.drop is not None:
            self.close_connection = True
            if resp.drop == "reset":
                # Closed here, before the server's shutdown would send a FIN first.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
            return
        if resp.status_line is None:
            self.send_response(resp.status)
        else:
            self.log_request(resp.status)
            self._headers_buffer = [b"%s %s\r\n" % (self.protocol_version.encode(), resp.status_line.encode("latin-1"))]
            self.send_header("Server", self.version_string())
            self.send_header("Date", self.date_time_string())
        for k, v in resp.headers.items():
            self.send_header(k, v)
        if resp.stream is None:
            self.send_header("Content-Length", str(len(resp.body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(resp.body)
            return
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        try:
            for chunk in resp.stream:
                if chunk:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
        finally:
            close = getattr(resp.stream, "close", None)
            if close:
                close()

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = _run


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    block_on_close = False  # open watches must not hold up the exit
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, app, port, ssl_context=None, host="127.0.0.1"):
        self.app = app
        self.address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
        super().__init__((host, port), Handler)
        if ssl_context is not None:
            self.socket = ssl_context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        pass  # a client that went away


def make_certificates(directory, cn_only=None):
    """A CA and a server certificate for 127.0.0.1/localhost; returns (ca, cert, key) paths.

    With cn_only (a host), the server certificate names that host in its subject CN alone,
    without a subjectAltName."""
    def run(*args):
        subprocess.run(["openssl", *args], cwd=directory, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.crt", "-days", "7",
        "-subj", "/CN=sandbox-ca", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + (cn_only or "localhost"))
    with open(os.path.join(directory, "ext.cnf"), "w") as f:
        if not cn_only:
            f.write("subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n")
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.crt", "-days", "7", "-extfile", "ext.cnf")
    return tuple(os.path.join(directory, n) for n in ("ca.crt", "server.crt", "server.key"))


def common_arguments(description):
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0 picks a free one)")
    p.add_argument("--ipv6", action="store_true", help="listen on ::1 in place of 127.0.0.1")
    p.add_argument("--tls", action="store_true", help="serve HTTPS with a generated CA (its path on the second line)")
    p.add_argument("--tls-cn-only", action="store_true",
                   help="with --tls: a certificate that names the host in its subject CN only, no subjectAltName")
    p.add_argument("--token", action="append", default=[], help="accepted bearer token (repeatable)")
    p.add_argument("--log", help="append every request as a JSON line to this file")
    return p


def _watch_stdin(stop):
    # Only a pipe: a terminal would stop a background job (SIGTTIN), /dev/null ends at once.
    try:
        mode = os.fstat(0).st_mode
    except OSError:
        return
    if not (stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode)):
        return

    def reader():
        try:
            while os.read(0, 4096):
                pass
        except OSError:
            pass
        stop()

    threading.Thread(target=reader, daemon=True).start()


def serve(app, args):
    """Start the app, print its URL (and CA path with --tls), run until stopped."""
    tmp = None
    ctx = None
    ca = None
    if args.tls:
        tmp = tempfile.mkdtemp(prefix="sandbox-tls-")
        ca, cert, key = make_certificates(tmp, ("::1" if args.ipv6 else "127.0.0.1") if args.tls_cn_only else None)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
    host = "::1" if args.ipv6 else "127.0.0.1"
    server = Server(app, args.port, ctx, host)
    port = server.server_address[1]
    app.base_url = "%s://%s:%d" % ("https" if args.tls else "http", "[::1]" if args.ipv6 else host, port)
    print(app.base_url)
    if ca:
        print(ca)
    sys.stdout.flush()

    stopped = threading.Event()

    def stop(*_):
        if not stopped.is_set():
            stopped.set()
            threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    _watch_stdin(stop)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)


class Launched:
    """A sandbox started as a child process (for Python tests): url, ca, stop()."""

    def __init__(self, script, *args):
        self.proc = subprocess.Popen([sys.executable, script, "--port", "0", *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()
        if not self.url:
            raise RuntimeError("sandbox %s did not start" % script)
        self.ca = self.proc.stdout.readline().strip() if "--tls" in args else None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()

#!/usr/bin/env python3
"""The fake browser opener's robot against the device pages of the npm oidc-provider peer."""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
OPENER = os.path.join(HERE, "fake-xdg-open")
PEERS = os.path.join(os.path.dirname(HERE), "peers")
DEVICE = "urn:ietf:params:oauth:grant-type:device_code"

PROVIDER = """
import http from 'node:http';
import Provider from 'oidc-provider';
const server = http.createServer();
server.listen(0, '127.0.0.1', () => {
  const url = `http://127.0.0.1:${server.address().port}`;
  const provider = new Provider(url, {
    clients: [{ client_id: 'cli', grant_types: ['%s'], response_types: [], redirect_uris: [],
                token_endpoint_auth_method: 'none' }],
    features: { deviceFlow: { enabled: true }, devInteractions: { enabled: true } },
    findAccount: async (ctx, id) => ({ accountId: id, claims: async () => ({ sub: id }) }),
  });
  server.on('request', provider.callback());
  console.log(url);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
""" % DEVICE


def post(url, form):
    req = urllib.request.Request(url, data=urllib.parse.urlencode(form).encode())
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read())


@unittest.skipUnless(shutil.which("node") and os.path.isdir(os.path.join(PEERS, "node_modules", "oidc-provider")),
                     "node with oidc-provider not installed")
class OidcProviderPagesTest(unittest.TestCase):
    def setUp(self):
        self.proc = subprocess.Popen(["node", "--input-type=module", "-e", PROVIDER], cwd=PEERS, text=True,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop)
        self.url = self.proc.stdout.readline().strip()
        self.assertTrue(self.url.startswith("http://"), "the provider did not start")
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()

    def test_robot_signs_in_or_aborts(self):
        cases = [("approve", "sub", "zed"), ("deny", "error", "access_denied")]
        for mode, key, want in cases:
            with self.subTest(mode):
                st, d = post(self.url + "/device/auth", [("client_id", "cli"), ("scope", "openid")])
                self.assertEqual(200, st, d)
                robot = os.path.join(self.dir, mode)
                env = dict(os.environ, FAKE_OPEN_MODE=mode, FAKE_OPEN_USER="zed", FAKE_OPEN_ROBOT_LOG=robot,
                           FAKE_OPEN_LOG=os.path.join(self.dir, "opened"))
                self.assertEqual(0, subprocess.run([sys.executable, OPENER, d["verification_uri_complete"]], env=env,
                                                   timeout=10).returncode)
                deadline = time.monotonic() + 20
                lines = []
                while time.monotonic() < deadline and not (lines and lines[-1].startswith(("done", "failed"))):
                    time.sleep(0.1)
                    if os.path.exists(robot):
                        with open(robot) as f:
                            lines = f.read().splitlines()
                self.assertTrue(lines and lines[-1].startswith("done"), lines)
                st, t = post(self.url + "/token", [("client_id", "cli"), ("device_code", d["device_code"]),
                                                   ("grant_type", DEVICE)])
                if key == "sub":
                    payload = t["id_token"].split(".")[1]
                    t = json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))
                self.assertEqual(want, t[key])


if __name__ == "__main__":
    unittest.main()

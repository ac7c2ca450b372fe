// A real OpenID Connect issuer for tests (oidc-provider), on 127.0.0.1 and a
// free port. Configuration: a JSON object as the first argument or in the
// environment variable OIDC_PEER_CONFIG, all members optional:
//   audience       resource (API) the access tokens are for, JWT-formatted
//   usernameClaim  claim carrying the user name (default https://corvane.io/username)
//   clients        oidc-provider client metadata list (defaults below)
//   accounts       { id: { email, username } }
//   accessTokenTTL seconds (default 3600)
//   interactions   true: the provider's own login and consent pages (a browser,
//                  or test/sandbox/fake-xdg-open's robot, signs in with an
//                  account id as the login)
// Prints "ISSUER <url>" once listening; stops on SIGTERM, SIGINT or when its
// standard input closes. Test helper: POST /__test/approve with
// {"user_code":..,"account":..} approves a pending device code ("deny": true
// refuses it).
import http from 'node:http';
import Provider from 'oidc-provider';

const config = JSON.parse(process.argv[2] ?? process.env.OIDC_PEER_CONFIG ?? '{}');
const audience = config.audience ?? 'urn:cv:test-api';
const usernameClaim = config.usernameClaim ?? 'https://corvane.io/username';
const accounts = config.accounts ?? { alice: { email: 'alice@example.com', username: 'alice@example.com' } };
const clients = config.clients ?? [
  { client_id: 'cli', token_endpoint_auth_method: 'none', response_types: [], redirect_uris: [],
    grant_types: ['urn:ietf:params:oauth:grant-type:device_code', 'refresh_token'] },
  { client_id: 'sa-client', client_secret: 'sa-secret', token_endpoint_auth_method: 'client_secret_post',
    response_types: [], redirect_uris: [], grant_types: ['client_credentials'] },
];

const server = http.createServer();
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const issuer = `http://127.0.0.1:${server.address().port}`;

const provider = new Provider(issuer, {
  clients,
  scopes: ['openid', 'email', 'offline_access', 'admin'],
  claims: { email: ['email'] },
  async findAccount(ctx, id) {
    const a = accounts[id];
    if (!a) return undefined;
    return { accountId: id, async claims() { return { sub: id, email: a.email }; } };
  },
  features: {
    devInteractions: { enabled: config.interactions === true },
    deviceFlow: { enabled: true },
    clientCredentials: { enabled: true },
    resourceIndicators: {
      enabled: true,
      defaultResource: () => audience,
      useGrantedResource: () => true,
      getResourceServerInfo: () => ({ scope: 'api', audience, accessTokenFormat: 'jwt',
                                      accessTokenTTL: config.accessTokenTTL ?? 3600 }),
    },
  },
  issueRefreshToken: (ctx, client, code) =>
    client.grantTypeAllowed('refresh_token') && code.scopes.has('offline_access'),
  async extraTokenClaims(ctx, token) {
    if (token.accountId && accounts[token.accountId]) {
      return { [usernameClaim]: accounts[token.accountId].username };
    }
    if (token.clientId) return { [usernameClaim]: `${token.clientId}@clients` };
    return undefined;
  },
});

const callback = provider.callback();
server.on('request', async (req, res) => {
  if (req.method === 'POST' && req.url === '/__test/approve') {
    let body = '';
    for await (const chunk of req) body += chunk;
    try {
      const { user_code: userCode, account = 'alice', deny = false } = JSON.parse(body);
      const normalized = String(userCode).replace(/[^a-zA-Z0-9]/g, "").toUpperCase();
      const code = await provider.DeviceCode.findByUserCode(normalized);
      if (!code) throw new Error('no such user code');
      if (deny) {
        code.error = 'access_denied';
        code.errorDescription = 'End-User aborted interaction';
      } else {
        const scope = code.params?.scope ?? 'openid';
        const grant = new provider.Grant({ accountId: account, clientId: code.clientId });
        grant.addOIDCScope(scope);
        grant.addResourceScope(audience, 'api');
        Object.assign(code, {
          accountId: account,
          authTime: Math.floor(Date.now() / 1000),
          grantId: await grant.save(),
          scope: `${scope} api`,
          resource: audience,
        });
      }
      await code.save();
      res.writeHead(204).end();
    } catch (e) {
      res.writeHead(400, { 'content-type': 'text/plain' }).end(String(e));
    }
    return;
  }
  callback(req, res);
});

const stop = () => { server.close(); process.exit(0); };
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', stop);
process.stdin.resume();
process.stdout.write(`ISSUER ${issuer}\n`);

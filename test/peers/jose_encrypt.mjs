// Encrypts standard input as a PBES2-HS256+A128KW / A256GCM JWE with jose:
// node jose_encrypt.mjs FILE COUNT (passphrase in env JOSE_PASSPHRASE).
import { readFileSync, writeFileSync } from 'node:fs';
import { CompactEncrypt } from 'jose';

const [file, count] = process.argv.slice(2);
const payload = readFileSync(0);
const jwe = await new CompactEncrypt(payload)
  .setProtectedHeader({ alg: 'PBES2-HS256+A128KW', enc: 'A256GCM', created: new Date().toISOString() })
  .setKeyManagementParameters({ p2c: Number(count) })
  .encrypt(new TextEncoder().encode(process.env.JOSE_PASSPHRASE ?? ''));
writeFileSync(file, jwe, { mode: 0o600 });

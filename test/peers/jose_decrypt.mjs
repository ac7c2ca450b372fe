// Decrypts a PBES2 JWE compact file with jose and prints its payload and
// protected header as JSON: node jose_decrypt.mjs FILE (passphrase on stdin).
import { readFileSync } from 'node:fs';
import { compactDecrypt } from 'jose';

const [file] = process.argv.slice(2);
const passphrase = readFileSync(0, 'utf8');
const jwe = readFileSync(file, 'utf8').trim();
const { plaintext, protectedHeader } = await compactDecrypt(
  jwe, new TextEncoder().encode(passphrase),
  { keyManagementAlgorithms: ['PBES2-HS256+A128KW'], contentEncryptionAlgorithms: ['A256GCM'],
    maxPBES2Count: 10_000_000 });
process.stdout.write(JSON.stringify({ header: protectedHeader,
                                      payload: new TextDecoder().decode(plaintext) }));

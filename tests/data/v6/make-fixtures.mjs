// OpenPGP.js's half of make-fixtures.sh (see there for the keys, signatures and records). Run with
// node as: make-fixtures.mjs SCRATCH COMMAND ARGS, with the openpgp package installed in SCRATCH.
//   make OUT VECTORS   makes the keys and signatures in OUT, the secret seeds the crafted
//                      signatures need in SCRATCH/seeds.json, and a signature by the sample
//                      secret key of VECTORS
//   verify OUT         reads "<case> <signature> <data> <key file>" lines on standard input and
//                      prints "<case> <verdict> <status> <fingerprint>" for each: GOOD (status 0),
//                      BAD (1: the values do not match), NOKEY or ERROR-<what> (2), and the
//                      primary fingerprint of the key that verified it, "-" for no good one
//   keys OUT FILE      prints "<pub|sub> <version> <fingerprint> <algorithm> <bits> <curve or ->"
//                      per key packet of the key file, as OpenPGP.js reads it
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [scratch, command, ...args] = process.argv.slice(2);
const openpgp = createRequire(`${scratch}/package.json`)('openpgp');
const { enums } = openpgp;

const created = new Date('2024-01-01T00:00:00Z');
const signed = new Date('2024-06-01T00:00:00Z');
const checked = new Date('2024-07-01T00:00:00Z'); // verification time: after every signature

function userId(name) {
  return { name: `Notarix ${name}`, email: `${name}@notarix.invalid` };
}

// Keys: name, version 6 or not, primary type (and curve), subkeys.
const keyPlans = [
  // Certify-and-sign primary, signing subkey, X25519 encryption subkey.
  { name: 'ed25519', v6: true, type: 'curve25519', subkeys: [{ sign: true }, {}] },
  // Certify-and-sign primary with an X448 encryption subkey.
  { name: 'ed448', v6: true, type: 'curve448', subkeys: [{}] },
  // Legacy EdDSA primary with a native Ed25519 signing subkey.
  {
    name: 'v4-native', v6: false, type: 'ecc', curve: 'ed25519Legacy',
    subkeys: [{ type: 'curve25519', sign: true }],
  },
  { name: 'eddsa', v6: false, type: 'ecc', curve: 'ed25519Legacy', subkeys: [{}] },
  { name: 'rsa', v6: false, type: 'rsa', rsaBits: 2048, subkeys: [] },
];

async function make(out, vectors) {
  const data = readFileSync(`${out}/data.bin`);
  const keys = {};
  const seeds = {};
  for (const plan of keyPlans) {
    const { privateKey } = await openpgp.generateKey({
      type: plan.type, curve: plan.curve, rsaBits: plan.rsaBits, userIDs: [userId(plan.name)],
      date: created, subkeys: plan.subkeys, format: 'object', config: { v6Keys: plan.v6 },
    });
    keys[plan.name] = privateKey;
    const pub = privateKey.toPublic();
    writeFileSync(`${out}/${plan.name}.asc`, pub.armor());
    writeFileSync(`${out}/${plan.name}.pgp`, pub.write());
    // Seeds of the native EdDSA keys, for the signatures OpenPGP.js will not make.
    for (const [i, k] of [privateKey, ...privateKey.subkeys].entries()) {
      const seed = k.keyPacket.privateParams && k.keyPacket.privateParams.seed;
      if (seed) {
        seeds[`${plan.name}/${i}`] = Buffer.from(seed).toString('hex');
      }
    }
  }
  writeFileSync(`${scratch}/seeds.json`, JSON.stringify(seeds, null, 1));
  const mixed = keyPlans.map(plan => keys[plan.name].toPublic());
  writeFileSync(`${out}/mixed.pgp`, Buffer.concat(mixed.map(k => Buffer.from(k.write()))));
  // One armored block (with its CRC line, as the version 4 keys in it have); readers take only
  // the first block of a file.
  writeFileSync(`${out}/mixed.asc`, openpgp.armor(enums.armor.publicKey, readFileSync(`${out}/mixed.pgp`),
    undefined, undefined, undefined, true));

  // Signs data.bin into file by key's primary key (index 0) or subkey (1 the first), with the
  // hash named as OpenPGP.js names it, armored or not.
  const sign = async (file, key, index, hash, armored = false) => {
    const signingKeyIDs = index === 0 ? [] : [key.subkeys[index - 1].getKeyID()];
    const signature = await openpgp.sign({
      message: await openpgp.createMessage({ binary: data }), signingKeys: key, signingKeyIDs,
      detached: true, date: signed, format: armored ? 'armored' : 'binary',
      config: { preferredHashAlgorithm: enums.hash[hash] },
    });
    writeFileSync(`${out}/${file}`, signature);
  };
  await sign('data.ed25519.sig', keys.ed25519, 0, 'sha256');
  await sign('data.ed25519-subkey.sig', keys.ed25519, 1, 'sha256');
  await sign('data.ed25519-subkey.asc', keys.ed25519, 1, 'sha256', true);
  await sign('data.ed25519-sha512.sig', keys.ed25519, 1, 'sha512');
  await sign('data.ed25519-sha3-256.sig', keys.ed25519, 1, 'sha3_256');
  await sign('data.ed448-sha512.sig', keys.ed448, 0, 'sha512');
  await sign('data.ed448-sha3-512.sig', keys.ed448, 0, 'sha3_512');
  await sign('data.v4-native.sig', keys['v4-native'], 1, 'sha256');
  await sign('data.eddsa.sig', keys.eddsa, 0, 'sha256');
  await sign('data.rsa.sig', keys.rsa, 0, 'sha256');

  // The published sample secret key signs with its primary key (its subkey only encrypts).
  const sample = await openpgp.readPrivateKey({
    armoredKey: readFileSync(`${vectors}/rfc9580-sample-secret-key.asc`, 'utf8'),
  });
  await sign('data.rfc9580-sample.sig', sample, 0, 'sha512');
}

async function readKeyFile(path) {
  const octets = readFileSync(path);
  return path.endsWith('.asc')
    ? openpgp.readKeys({ armoredKeys: octets.toString('utf8') })
    : openpgp.readKeys({ binaryKeys: octets });
}

async function readSignatureFile(path) {
  const octets = readFileSync(path);
  return path.endsWith('.asc')
    ? openpgp.readSignature({ armoredSignature: octets.toString('utf8') })
    : openpgp.readSignature({ binarySignature: octets });
}

// One word for what went wrong: the values did not check out, or anything else.
function failure(error) {
  const text = String(error && error.message ? error.message : error);
  if (/Signed digest did not match|Signature verification failed/.test(text)) {
    return ['BAD', 1];
  }
  if (/Could not find signing key/.test(text)) {
    return ['NOKEY', 2];
  }
  return [`ERROR-${text.replace(/[^A-Za-z0-9]+/g, '-').replace(/^-|-$/g, '').slice(0, 48)}`, 2];
}

async function verifyCase(out, signature, data, keyFile) {
  let keys;
  let sig;
  try {
    keys = await readKeyFile(`${out}/${keyFile}`);
    sig = await readSignatureFile(`${out}/${signature}`);
  } catch (error) {
    return [...failure(error), '-'];
  }
  const message = await openpgp.createMessage({ binary: readFileSync(`${out}/${data}`) });
  let result;
  try {
    result = await openpgp.verify({
      message, signature: sig, verificationKeys: keys, date: checked, format: 'binary',
    });
  } catch (error) {
    return [...failure(error), '-'];
  }
  // Every signature of the file must be good; the fingerprint is the first one's signer's.
  let fingerprint = '-';
  for (const s of result.signatures) {
    try {
      await s.verified;
    } catch (error) {
      return [...failure(error), '-'];
    }
    if (fingerprint === '-') {
      const key = keys.find(k => k.getKeys(s.keyID).length > 0);
      fingerprint = key.getFingerprint().toUpperCase();
    }
  }
  return result.signatures.length ? ['GOOD', 0, fingerprint] : ['ERROR-no-signature', 2, '-'];
}

async function verify(out) {
  const lines = readFileSync(0, 'utf8').split('\n').filter(line => line.trim() !== '');
  for (const line of lines) {
    const [name, signature, data, keyFile] = line.trim().split(/\s+/);
    const [verdict, status, fingerprint] = await verifyCase(out, signature, data, keyFile);
    console.log(`${name} ${verdict} ${status} ${fingerprint}`);
  }
}

async function listKeys(out, file) {
  for (const key of await readKeyFile(`${out}/${file}`)) {
    for (const [i, k] of [key, ...key.subkeys].entries()) {
      const packet = k.keyPacket;
      const info = k.getAlgorithmInfo();
      const bits = info.bits || { ed25519: 255, ed448: 448, x25519: 255, x448: 448 }[info.algorithm] ||
        { ed25519Legacy: 255, curve25519Legacy: 255 }[info.curve] || 0;
      const curve = info.curve ? info.curve.replace(/Legacy$/, '') : '-';
      console.log(`${i === 0 ? 'pub' : 'sub'} ${packet.version} ` +
        `${k.getFingerprint().toUpperCase()} ${packet.algorithm} ${bits} ${curve}`);
    }
  }
}

if (command === 'make') {
  await make(args[0], args[1]);
} else if (command === 'verify') {
  await verify(args[0]);
} else if (command === 'keys') {
  await listKeys(args[0], args[1]);
} else {
  console.error(`unknown command ${command}`);
  process.exit(2);
}

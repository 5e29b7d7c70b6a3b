"""Reads and writes version 6 signatures and signatures with native Ed25519 and Ed448 values (raw
octets, no MPIs), for the fixtures OpenPGP.js will not make: salts of the wrong size, a version 6
signature by a version 4 key and the reverse; openssl signs from the keys' secret seeds."""

import hashlib
import os
import struct
import subprocess
import tempfile

from pgp_craft import subpacket
from pgp_material import ISSUER_FINGERPRINT, ISSUER_KEY_ID

ED25519, ED448 = 27, 28
HASHES = {8: hashlib.sha256, 9: hashlib.sha384, 10: hashlib.sha512, 11: hashlib.sha224,
          12: hashlib.sha3_256, 14: hashlib.sha3_512}
SALT_SIZES = {8: 16, 9: 24, 10: 32, 11: 16, 12: 16, 14: 32}


class Signature:
    """A version 4 or 6 signature packet body with a native EdDSA value, split into its fields.
    The value is every octet after the salt (version 6) or the two digest octets (version 4)."""

    def __init__(self, body):
        self.version, self.sig_class, self.algorithm, self.hash = body[:4]
        assert self.version in (4, 6), "version 4 or 6 signatures only"
        size = 4 if self.version == 6 else 2
        n = int.from_bytes(body[4:4 + size], "big")
        self.hashed = body[4 + size:4 + size + n]
        i = 4 + size + n
        m = int.from_bytes(body[i:i + size], "big")
        self.unhashed = body[i + size:i + size + m]
        i += size + m
        self.left16 = body[i:i + 2]
        i += 2
        self.salt = b""
        if self.version == 6:
            self.salt = body[i + 1:i + 1 + body[i]]
            i += 1 + body[i]
        self.value = body[i:]

    def _size(self):
        return 4 if self.version == 6 else 2

    def head(self):
        """The hashed part: version, class, algorithms and the hashed area with its length."""
        return (bytes([self.version, self.sig_class, self.algorithm, self.hash]) +
                len(self.hashed).to_bytes(self._size(), "big") + self.hashed)

    def digest(self, signed):
        """The salt (version 6), the octets signed, the hashed part and the trailer, hashed."""
        head = self.head()
        trailer = bytes([self.version, 0xFF]) + struct.pack(">I", len(head))
        return HASHES[self.hash](self.salt + signed + head + trailer).digest()

    def body(self):
        salt = bytes([len(self.salt)]) + self.salt if self.version == 6 else b""
        return (self.head() + len(self.unhashed).to_bytes(self._size(), "big") + self.unhashed +
                self.left16 + salt + self.value)


class EdSecret:
    """A native Ed25519 or Ed448 key from its secret seed; openssl makes its signatures."""

    # PKCS #8 prefixes of an Ed25519 and an Ed448 private key, before the seed.
    PREFIXES = {ED25519: bytes.fromhex("302e020100300506032b657004220420"),
                ED448: bytes.fromhex("3047020100300506032b6571043b0439")}

    def __init__(self, algorithm, seed):
        self.algorithm, self.der = algorithm, self.PREFIXES[algorithm] + seed

    def sign(self, message):
        with tempfile.TemporaryDirectory() as scratch:
            key, data = os.path.join(scratch, "key.der"), os.path.join(scratch, "data")
            with open(key, "wb") as f:
                f.write(self.der)
            with open(data, "wb") as f:
                f.write(message)
            return subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-keyform", "DER",
                                   "-inkey", key, "-in", data], check=True,
                                  capture_output=True).stdout


def sign(secret, version, hash_algorithm, signer_version, signer_fingerprint, created, signed,
         salt_size=None, sig_class=0x00):
    """Body of a signature of the given version by secret over the octets signed, its issuer
    named by a fingerprint subpacket of the signer's key version (and, in a version 4 signature,
    a key id subpacket: the fingerprint's first octets for a version 6 key, its last otherwise).
    A version 6 signature gets a random salt of salt_size octets, the hash's own size unless
    given."""
    sig = Signature.__new__(Signature)
    sig.version, sig.sig_class, sig.algorithm, sig.hash = version, sig_class, secret.algorithm, \
        hash_algorithm
    sig.hashed = (subpacket(2, struct.pack(">I", created)) +
                  subpacket(ISSUER_FINGERPRINT, bytes([signer_version]) + signer_fingerprint))
    sig.unhashed = b""
    if version == 4:
        key_id = signer_fingerprint[:8] if signer_version == 6 else signer_fingerprint[-8:]
        sig.unhashed = subpacket(ISSUER_KEY_ID, key_id)
    sig.salt = b""
    if version == 6:
        sig.salt = os.urandom(SALT_SIZES[hash_algorithm] if salt_size is None else salt_size)
    digest = sig.digest(signed)
    sig.left16 = digest[:2]
    sig.value = secret.sign(digest)
    return sig.body()

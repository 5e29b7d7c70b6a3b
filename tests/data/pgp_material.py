"""Reads and rewrites the key material and signature values of gpg-made packets of every signing
algorithm (RSA, DSA, ECDSA, EdDSA), for the fixtures of malformed keys and signatures; signs with
openssl from a DSA secret key that gpg exported without protection."""

import base64
import hashlib
import struct
import subprocess

from pgp_craft import packet, subpacket

DSA, ECDSA, EDDSA = 17, 19, 22
HASHES = {2: hashlib.sha1, 8: hashlib.sha256, 9: hashlib.sha384, 10: hashlib.sha512,
          11: hashlib.sha224}
ISSUER_KEY_ID, ISSUER_FINGERPRINT = 16, 33

# Curve OIDs (the octets after the length octet) and what the fixtures need of the curves.
OID_NISTP256 = bytes.fromhex("2a8648ce3d030107")
OID_ED25519 = bytes.fromhex("2b06010401da470f01")
OID_SECP224R1 = bytes.fromhex("2b81040021")  # a real curve that notarix does not list
P256_P = 0xFFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF
P256_B = 0x5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B
P256_N = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
ED25519_L = 2**252 + 27742317777372353535851937790883648493


def mpi_octets(octets):
    """An MPI of the integer whose big-endian octets are given (leading zero octets dropped)."""
    octets = octets.lstrip(b"\x00")
    bits = (len(octets) - 1) * 8 + octets[0].bit_length() if octets else 0
    return struct.pack(">H", bits) + octets


def mpi(value):
    return mpi_octets(value.to_bytes((value.bit_length() + 7) // 8, "big"))


def read_mpis(data, i, count):
    """count MPIs from data[i:] as their octets; returns them and the offset after the last."""
    values = []
    for _ in range(count):
        bits = struct.unpack(">H", data[i:i + 2])[0]
        n = (bits + 7) // 8
        values.append(data[i + 2:i + 2 + n])
        i += 2 + n
    return values, i


class Key:
    """A version 4 key packet body: the octets before the material (version, time, algorithm),
    and the material: for DSA p, q, g, y; for RSA n, e (as octets); for ECDSA and EdDSA the
    curve OID and the point."""

    def __init__(self, body):
        assert body[0] == 4, "version 4 keys only"
        self.head, self.algorithm = body[:6], body[5]
        if self.algorithm in (ECDSA, EDDSA):
            n = body[6]
            self.oid = body[7:7 + n]
            (self.point,), end = read_mpis(body, 7 + n, 1)
            self.values = None
        else:
            count = {1: 2, 3: 2, DSA: 4}[self.algorithm]
            self.values, end = read_mpis(body, 6, count)
        assert end == len(body), "the key packet holds more than its material"

    def body(self):
        if self.algorithm in (ECDSA, EDDSA):
            return self.head + bytes([len(self.oid)]) + self.oid + mpi_octets(self.point)
        return self.head + b"".join(mpi_octets(v) for v in self.values)

    def hashed(self):
        body = self.body()
        return b"\x99" + struct.pack(">H", len(body)) + body

    def fingerprint(self):
        return hashlib.sha1(self.hashed()).digest()


def subpackets(area):
    """The subpackets of a signature's area as (type octet, data)."""
    found, i = [], 0
    while i < len(area):
        first = area[i]
        if first < 192:
            n, i = first, i + 1
        elif first < 255:
            n, i = ((first - 192) << 8) + area[i + 1] + 192, i + 2
        else:
            n, i = struct.unpack(">I", area[i + 1:i + 5])[0], i + 5
        found.append((area[i], area[i + 1:i + n]))
        i += n
    return found


class Signature:
    """A version 4 signature packet body split into its fields; the values (r and s, or RSA's
    one) are the octets of each MPI as written."""

    def __init__(self, body):
        assert body[0] == 4, "version 4 signatures only"
        self.sig_class, self.algorithm, self.hash = body[1], body[2], body[3]
        n = struct.unpack(">H", body[4:6])[0]
        self.hashed = body[6:6 + n]
        i = 6 + n
        m = struct.unpack(">H", body[i:i + 2])[0]
        self.unhashed = body[i + 2:i + 2 + m]
        i += 2 + m
        self.left16 = body[i:i + 2]
        self.values, end = read_mpis(body, i + 2, 1 if self.algorithm in (1, 3) else 2)
        assert end == len(body), "the signature packet holds more than its values"

    def head(self):
        return (bytes([4, self.sig_class, self.algorithm, self.hash]) +
                struct.pack(">H", len(self.hashed)) + self.hashed)

    def digest(self, signed):
        head = self.head()
        trailer = b"\x04\xff" + struct.pack(">I", len(head))
        return HASHES[self.hash](signed + head + trailer).digest()

    def body(self):
        values = b"".join(mpi_octets(v) for v in self.values)
        return (self.head() + struct.pack(">H", len(self.unhashed)) + self.unhashed +
                self.left16 + values)

    def reissue(self, key, signed):
        """Names key as the issuer (fingerprint and key id subpackets) and sets the two digest
        octets for the octets signed; the values stay as they are, so they no longer match."""
        fingerprint = key.fingerprint()

        def rename(area):
            out = b""
            for kind, data in subpackets(area):
                if kind & 0x7F == ISSUER_FINGERPRINT:
                    data = b"\x04" + fingerprint
                elif kind & 0x7F == ISSUER_KEY_ID:
                    data = fingerprint[-8:]
                out += subpacket(kind, data)
            return out

        self.hashed, self.unhashed = rename(self.hashed), rename(self.unhashed)
        self.left16 = self.digest(signed)[:2]


def certify(key, uid, created, values):
    """A positive user id certification by key (usable for signing and certifying), dated
    created, with the given values in place of a signature made by a secret."""
    uid = uid.encode()
    fingerprint = key.fingerprint()
    sig = Signature.__new__(Signature)
    sig.sig_class, sig.algorithm, sig.hash = 0x13, key.algorithm, 8
    sig.hashed = (subpacket(ISSUER_FINGERPRINT, b"\x04" + fingerprint) +
                  subpacket(2, struct.pack(">I", created)) + subpacket(27, b"\x03"))
    sig.unhashed = subpacket(ISSUER_KEY_ID, fingerprint[-8:])
    sig.left16 = sig.digest(key.hashed() + b"\xb4" + struct.pack(">I", len(uid)) + uid)[:2]
    sig.values = values
    return packet(13, uid) + packet(2, sig.body())


def _der_integer(value):
    octets = value.to_bytes(value.bit_length() // 8 + 1, "big")
    return b"\x02" + _der_length(len(octets)) + octets


def _der_length(n):
    if n < 128:
        return bytes([n])
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(octets)]) + octets


def _der_read_integers(der):
    """The integers of a DER SEQUENCE of INTEGERs."""
    def length(i):
        first = der[i]
        if first < 128:
            return first, i + 1
        n = first & 0x7F
        return int.from_bytes(der[i + 1:i + 1 + n], "big"), i + 1 + n

    assert der[0] == 0x30
    total, i = length(1)
    end, values = i + total, []
    while i < end:
        assert der[i] == 0x02
        n, i = length(i + 1)
        values.append(int.from_bytes(der[i:i + n], "big"))
        i += n
    return values


class DsaSecret:
    """A DSA key from an unprotected secret key packet that gpg exported; openssl signs with it."""

    def __init__(self, secret_body, pem):
        public = Key.__new__(Key)
        public.head, public.algorithm = secret_body[:6], secret_body[5]
        assert public.algorithm == DSA
        public.oid = public.point = None
        public.values, i = read_mpis(secret_body, 6, 4)
        assert secret_body[i] == 0, "the secret key is protected"
        (x,), _ = read_mpis(secret_body, i + 1, 1)
        self.key = public
        p, q, g, y = (int.from_bytes(v, "big") for v in public.values)
        der = b"".join(_der_integer(v) for v in (0, p, q, g, y, int.from_bytes(x, "big")))
        der = b"\x30" + _der_length(len(der)) + der
        text = base64.encodebytes(der).decode().replace("\n", "")
        lines = [text[j:j + 64] for j in range(0, len(text), 64)]
        with open(pem, "w") as f:
            f.write("-----BEGIN DSA PRIVATE KEY-----\n" + "\n".join(lines) +
                    "\n-----END DSA PRIVATE KEY-----\n")
        self.pem = pem

    def sign(self, digest, name):
        """r and s over a digest made by the hash named as openssl names it."""
        der = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", self.pem, "-pkeyopt",
                              f"digest:{name}"], input=digest, check=True,
                             capture_output=True).stdout
        return _der_read_integers(der)

    def signature_v3(self, sig_class, created, signed, hash_algorithm, name):
        """Body of a version 3 signature: only the class and creation time are hashed."""
        trailer = bytes([sig_class]) + struct.pack(">I", created)
        digest = HASHES[hash_algorithm](signed + trailer).digest()
        r, s = self.sign(digest, name)
        return (bytes([3, 5]) + trailer + self.key.fingerprint()[-8:] +
                bytes([DSA, hash_algorithm]) + digest[:2] + mpi(r) + mpi(s))

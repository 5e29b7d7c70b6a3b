"""Builds the RSA keys and signatures gpg will not make (a subkey binding without its
back-signature, a self-signature dated before its key, a version 3 signature); openssl holds the
private keys and makes the signature values."""

import hashlib
import re
import struct
import subprocess

RSA, SHA256 = 1, 8


def _length(n):
    if n < 192:
        return bytes([n])
    if n < 8384:
        return bytes([((n - 192) >> 8) + 192, (n - 192) & 0xFF])
    return b"\xff" + struct.pack(">I", n)


def packet(tag, body):
    """A packet with a new-format header."""
    return bytes([0xC0 | tag]) + _length(len(body)) + body


def subpacket(kind, data):
    return _length(len(data) + 1) + bytes([kind]) + data


def mpi(value):
    bits = value.bit_length()
    return struct.pack(">H", bits) + value.to_bytes((bits + 7) // 8, "big")


class RsaKey:
    """A version 4 RSA key (primary or subkey) whose private half is a PEM file made by openssl.
    An exponent given replaces the key's own in its public half, which then no longer fits the
    private half (for keys that are refused whatever they sign)."""

    def __init__(self, pem, created, exponent=None):
        def openssl(*args):
            return subprocess.run(["openssl", "rsa", "-in", pem, "-noout", *args], check=True,
                                  capture_output=True, text=True).stdout

        n = int(openssl("-modulus").strip().split("=", 1)[1], 16)
        e = int(re.search(r"publicExponent: (\d+)", openssl("-text")).group(1))
        if exponent is not None:
            e = exponent
        self.pem, self.created, self.n, self.e = pem, created, n, e
        self.body = bytes([4]) + struct.pack(">I", created) + bytes([RSA]) + mpi(n) + mpi(e)
        self.hashed = b"\x99" + struct.pack(">H", len(self.body)) + self.body
        self.fingerprint = hashlib.sha1(self.hashed).digest()
        self.key_id = self.fingerprint[-8:]

    def sign(self, digest):
        """PKCS #1 v1.5 signature value over a SHA-256 digest."""
        value = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", self.pem, "-pkeyopt",
                                "digest:sha256"], input=digest, check=True, capture_output=True).stdout
        return int.from_bytes(value, "big")


def signature_v4(signer, sig_class, created, signed, hashed=(), unhashed=()):
    """Body of a version 4 SHA-256 signature by signer over the octets signed, with its creation
    time and issuer fingerprint hashed and its issuer key id unhashed."""
    area = subpacket(33, b"\x04" + signer.fingerprint) + subpacket(2, struct.pack(">I", created))
    area += b"".join(hashed)
    rest = b"".join(unhashed) + subpacket(16, signer.key_id)
    head = bytes([4, sig_class, RSA, SHA256]) + struct.pack(">H", len(area)) + area
    digest = hashlib.sha256(signed + head + b"\x04\xff" + struct.pack(">I", len(head))).digest()
    return head + struct.pack(">H", len(rest)) + rest + digest[:2] + mpi(signer.sign(digest))


def signature_v3(signer, sig_class, created, signed):
    """Body of a version 3 SHA-256 signature: only the class and creation time are hashed."""
    trailer = bytes([sig_class]) + struct.pack(">I", created)
    digest = hashlib.sha256(signed + trailer).digest()
    return (bytes([3, 5]) + trailer + signer.key_id + bytes([RSA, SHA256]) + digest[:2] +
            mpi(signer.sign(digest)))


def key_with_user_id(primary, name, flags, certified=None):
    """Primary key, user id "Notarix <name> <<name>@notarix.invalid>" and its positive
    certification with the given key flags, made at the key's creation time unless certified says
    otherwise."""
    uid = f"Notarix {name} <{name}@notarix.invalid>".encode()
    signed = primary.hashed + b"\xb4" + struct.pack(">I", len(uid)) + uid
    cert = signature_v4(primary, 0x13, primary.created if certified is None else certified, signed,
                        hashed=[subpacket(27, bytes([flags]))])
    return packet(6, primary.body) + packet(13, uid) + packet(2, cert)


def signing_subkey(primary, sub, back_signature=True):
    """Subkey packet and its binding signature marking it for signing; the binding carries the
    subkey's primary-key binding signature unless back_signature is false."""
    signed = primary.hashed + sub.hashed
    unhashed = []
    if back_signature:
        unhashed.append(subpacket(32, signature_v4(sub, 0x19, sub.created, signed)))
    binding = signature_v4(primary, 0x18, sub.created, signed, hashed=[subpacket(27, b"\x02")],
                           unhashed=unhashed)
    return packet(14, sub.body) + packet(2, binding)

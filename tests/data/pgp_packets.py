"""Splits OpenPGP packet data for the fixture scripts that rearrange or cut gpg's output."""


def split(data):
    """Every packet of data as (tag, whole packet, body); old and new headers, no partial lengths."""
    packets, i = [], 0
    while i < len(data):
        ctb = data[i]
        if ctb & 0x40:
            kind, first = ctb & 0x3F, data[i + 1]
            if first < 192:
                header, length = 2, first
            elif first < 224:
                header, length = 3, ((first - 192) << 8) + data[i + 2] + 192
            else:
                header, length = 6, int.from_bytes(data[i + 2:i + 6], "big")
        else:
            kind, octets = (ctb >> 2) & 0x0F, 1 << (ctb & 3)
            header, length = 1 + octets, int.from_bytes(data[i + 1:i + 1 + octets], "big")
        packets.append((kind, data[i:i + header + length], data[i + header:i + header + length]))
        i += header + length
    return packets


def key_fingerprint(body):
    """The fingerprint (octets) of a key packet body: SHA-1 over 0x99, a 2-octet length and the
    body for version 4; SHA-256 over 0x9B, a 4-octet length and the body for version 6."""
    import hashlib

    if body[:1] == b"\x06":
        return hashlib.sha256(b"\x9b" + len(body).to_bytes(4, "big") + body).digest()
    assert body[:1] == b"\x04", "version 4 or 6 keys only"
    return hashlib.sha1(b"\x99" + len(body).to_bytes(2, "big") + body).digest()


def fingerprints(data):
    """Fingerprints (uppercase hex) of the version 4 and 6 primary keys in data, in file order."""
    return [key_fingerprint(body).hex().upper() for kind, _, body in split(data)
            if kind == 6 and body[:1] in (b"\x04", b"\x06")]


def unarmor(text):
    """The bodies of every armored block in text, in order, with headers and the CRC line left out
    and text between blocks ignored."""
    import base64

    blocks, body, state = [], None, "outside"
    for line in text.splitlines():
        line = line.strip()
        if state == "outside":
            if line.startswith("-----BEGIN PGP "):
                state, body = "headers", []
        elif state == "headers":
            state = "body" if line == "" else "headers"
        elif line.startswith("-----END PGP "):
            blocks.append(base64.b64decode("".join(body)))
            state = "outside"
        elif not line.startswith("="):
            body.append(line)
    return blocks

#!/usr/bin/env bash
# Makes the committed seed corpora of the fuzz targets from the test fixtures (and, for the
# formatter, from a few hand-made inputs). Run from anywhere; rewrites fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
data=tests/data
out=fuzz/corpus
rm -rf "$out"
mkdir -p "$out"/{armor,parse_packet,digest_file,vsnprintf_s,load_key,verify_detached,checksum_list,keybox}

cp "$data"/armor/{pubkey.asc,sig.asc,pubkey.bin,sig.bin,enarmor.asc} "$out/armor/"
# Several blocks with text around them, and blocks without their CRC lines.
{
    printf 'Keys of the maintainers:\n\n'
    cat "$data/armor/pubkey.asc"
    printf '\nand a signature:\n'
    cat "$data/armor/sig.asc"
} >"$out/armor/several-blocks.asc"
sed '/^=/d' "$data/armor/sig.asc" >"$out/armor/sig-no-crc.asc"
cat "$data/armor/enarmor.asc" "$data/armor/sig.asc" | sed '/^=/d; s/^Comment:/Unknown-Key:/' \
    >"$out/armor/two-blocks-no-crc.asc"
cp "$data"/packets/{rsa2048.pgp,rsa3072.pgp,photo.pgp,dsa.pgp,eddsa.pgp,data.txt.sig} \
    "$out/parse_packet/"
cp "$data"/digest/sums/{md5sum-text,sha1sum-binary,sha224sum-text,sha256sum-text} \
    "$data"/digest/sums/{sha256sum-binary,sha384sum-binary,sha512sum-text} "$out/digest_file/"

# Lines past the 20000-character limit of the line readers, which mutation alone reaches slowly.
{
    printf -- '-----BEGIN PGP SIGNATURE-----\n\n'
    head -c 20010 /dev/zero | tr '\0' 'Q'
    printf '\n=twTO\n-----END PGP SIGNATURE-----\n'
} >"$out/armor/long-body-line.asc"
{
    head -c 20010 /dev/zero | tr '\0' ' '
    printf 'x\n'
    head -1 "$data/digest/sums/sha256sum-text"
} >"$out/digest_file/long-line-first"

k=$data/keyring
cp "$k"/{rsa2048,rsa3072,subsign,revoked,expired,future,keyflags-cert,mixed,multi}.pgp \
    "$k"/{rsa2048,subsign,revoked,multi}.asc "$out/load_key/"
cp "$data"/packets/photo.pgp "$out/load_key/photo.pgp"
cp "$data"/packets/rsa3072.pgp "$out/load_key/rsa3072-encryption-subkey.pgp"
cp "$k"/data.rsa2048-{sha1,sha224,sha256,sha384,sha512}.sig "$k"/data.rsa2048-sha256.asc \
    "$k"/data.{rsa3072,rsa4096,subsign,dsa,eddsa}-sha256.sig "$k"/data.two.sig \
    "$k"/data.rsa2048-sha256.bad.sig "$out/verify_detached/"

# Key blocks the fixtures lack: a direct-key self-signature (gpg writes one for a designated
# revoker), a subkey binding before the user id, and a trust packet that declares a broken
# self-signature good.
home=$(mktemp -d)
trap 'GNUPGHOME=$home gpgconf --kill all >/dev/null 2>&1 || true; rm -rf "$home"' EXIT
gpg_at() {
    GNUPGHOME=$home gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
        --faked-system-time=1704067200! "$@" 2> >(grep -v 'faked system time' >&2)
}
gpg_at --quick-generate-key 'Notarix direct <direct@notarix.invalid>' rsa2048 sign never
gpg_at --quick-generate-key 'Notarix revoker <revoker@notarix.invalid>' rsa2048 sign never
printf 'addrevoker\nrevoker@notarix.invalid\ny\nsave\n' |
    gpg_at --command-fd 0 --edit-key direct@notarix.invalid >/dev/null 2>&1
GNUPGHOME=$home gpg --batch --quiet --export direct@notarix.invalid >"$out/load_key/direct-key.pgp"
PYTHONPATH=$data python3 - "$k/subsign.pgp" "$k/rsa2048.pgp" "$out/load_key" <<'PY'
import sys
from pgp_packets import split
subsign = split(open(sys.argv[1], "rb").read())
kinds = [k for k, _, _ in subsign]
key, uid, cert = subsign[0][1], subsign[kinds.index(13)][1], subsign[kinds.index(13) + 1][1]
sub, binding = subsign[kinds.index(14)][1], subsign[kinds.index(14) + 1][1]
open(sys.argv[3] + "/subkey-before-uid.pgp", "wb").write(key + sub + binding + uid + cert)
rsa = split(open(sys.argv[2], "rb").read())
broken = bytearray(rsa[2][1])
broken[-1] ^= 1
trust = bytes([0xB0, 0x02, 0x00, 0x03])  # old-format trust packet: cached, good
open(sys.argv[3] + "/trust-cached-good.pgp", "wb").write(rsa[0][1] + rsa[1][1] + broken + trust)
PY

# Seeds of what the parser skips or reads inside other packets: a version 3 signature, a marker
# before a signature, a subkey binding with its embedded back-signature, and a Curve25519
# encryption subkey before a signing RSA subkey (only the encryption subkey's packets are skipped).
cp "$data"/published/{data.crafted-v3.sig,data.marker-first.sig,subkey-signs.pgp} \
    "$out/parse_packet/"
gpg_at --quick-generate-key 'Notarix subkeys <subkeys@notarix.invalid>' rsa2048 cert never
subkeys=$(GNUPGHOME=$home gpg --batch --with-colons --list-keys subkeys@notarix.invalid |
    awk -F: '$1 == "fpr" { print $10; exit }')
gpg_at --quick-add-key "$subkeys" cv25519 encr never
gpg_at --quick-add-key "$subkeys" rsa2048 sign never
GNUPGHOME=$home gpg --batch --quiet --export subkeys@notarix.invalid \
    >"$out/parse_packet/encryption-subkey-first.pgp"

# Keys and signatures of every signing algorithm (tests/data/algorithms): EdDSA, ECDSA on NIST,
# brainpool and secp256k1 curves and DSA, on primary keys and subkeys; a version 3 DSA signature
# and values out of range. Key files broken on purpose (a point off its curve or of the wrong
# length, an unlisted curve, an OID of 255 octets, DSA parameters out of range, each followed by
# an RSA key) are named broken-*.
a=$data/algorithms
cp "$a"/{ed25519-subkey,brainpoolP512r1,dsa1024-subkey,dsa3072,nistp521,rsa}.pgp \
    "$a"/{nistp384-subkey,secp256k1}.asc "$out/load_key/"
for name in ed25519-short-point nistp256-off-curve unknown-curve oid-255 dsa-q-above-p \
    dsa-g1-forged; do
    cp "$a/$name-then-rsa.pgp" "$out/load_key/broken-$name.pgp"
done
cp "$a"/data.{ed25519,nistp384-subkey,nistp521,brainpoolP256r1,secp256k1,dsa1024,dsa1024-v3}.sig \
    "$a"/data.{dsa3072,ed25519-s-plus-order,ed25519-r-33-octets,nistp256-r-zero}.sig \
    "$a"/data.dsa-g1-forged.sig "$a"/data.ed25519.asc "$out/verify_detached/"

# Version 6 keys and signatures (tests/data/v6, made with OpenPGP.js): a version 6 Ed25519 key
# with its signing and encryption subkeys, a key file of version 4 RSA, legacy EdDSA, native
# Ed25519 and version 6 keys, the published sample certificate; version 6 signatures by an
# Ed25519 subkey and by an Ed448 key with SHA3-512, one whose salt is an octet short, and a version
# 4 signature naming a version 6 key.
v=$data/v6
cp "$v/ed25519.pgp" "$out/load_key/v6-ed25519.pgp"
cp "$v/mixed.pgp" "$out/load_key/v6-mixed.pgp"
cp "$v/rfc9580-sample-cert.asc" "$out/load_key/v6-sample-cert.asc"
cp "$v/ed25519.pgp" "$out/parse_packet/v6-ed25519.pgp"
cp "$v/mixed.pgp" "$out/parse_packet/v6-mixed.pgp"
cp "$v/data.ed448-sha3-512.sig" "$out/parse_packet/v6-ed448-sha3-512.sig"
cp "$v/data.ed25519-subkey.sig" "$out/verify_detached/v6-ed25519-subkey.sig"
cp "$v/data.ed448-sha3-512.sig" "$out/verify_detached/v6-ed448-sha3-512.sig"
cp "$v/data.ed25519-salt-short-signed.sig" "$out/verify_detached/v6-salt-short.sig"
cp "$v/data.v4-by-v6.sig" "$out/verify_detached/v6-v4-signature-by-v6-key.sig"

# Keyboxes: gpg's own pubring.kbx of a throw-away home (tests/data/signers/keybox: an RSA and an
# Ed25519 key), and variants of it: an X.509 blob, a blob of an unknown type and a zero-length
# blob after the header; the RSA key's offset past its blob; the last blob cut short; the header
# alone; the Ed25519 key alone.
python3 - "$data/signers/keybox/pubring.kbx" "$out/keybox" <<'PY'
import struct, sys
octets = open(sys.argv[1], "rb").read()
blobs, at = [], 0
while at < len(octets):
    length = struct.unpack(">I", octets[at:at + 4])[0]
    blobs.append(octets[at:at + length])
    at += length
header, keys = blobs[0], blobs[1:]
def blob(kind, body):
    return struct.pack(">IBBH", 8 + len(body), kind, 1, 0) + body
def write(name, data):
    open(f"{sys.argv[2]}/{name}", "wb").write(data)
write("gpg-pubring.kbx", octets)
write("x509-blob.kbx", header + blob(3, b"0\x82" + bytes(40)) + b"".join(keys))
write("unknown-type.kbx", header + blob(7, bytes(24)) + b"".join(keys))
write("zero-length-blob.kbx", header + bytes(4) + b"".join(keys))
far = bytearray(keys[0])
far[8:12] = struct.pack(">I", len(far) + 1)
write("offset-past-blob.kbx", header + bytes(far) + b"".join(keys[1:]))
write("cut-short.kbx", octets[:-9])
write("header-only.kbx", header)
write("second-key-only.kbx", header + keys[-1])
PY

# The primary keys gpg sees in the key seeds: the only keys a fuzzed key file may keep. Not those
# of the broken-* seeds, none of which notarix may keep (gpg even takes the self-signature of the
# DSA key with g = 1); the RSA key after them is rsa.pgp's. gpg reads no version 6 key: those of
# the v6-* seeds come from their packets.
for f in "$out"/load_key/*; do
    case $f in */broken-*) continue ;; esac
    gpg --batch --with-colons --import-options show-only --import "$f" 2>/dev/null |
        awk -F: '$1 == "pub" { want = 1 } $1 == "fpr" && want { print $10; want = 0 }' ||
        [ "${f##*/v6-}" != "$f" ]  # gpg fails on a file of version 6 keys alone
    case $f in
    */v6-*)
        PYTHONPATH=$data python3 - "$f" <<'PY'
import sys
from pgp_packets import fingerprints, unarmor
octets = open(sys.argv[1], "rb").read()
if sys.argv[1].endswith(".asc"):
    octets = b"".join(unarmor(octets.decode()))
for fpr in fingerprints(octets):
    print(fpr)
PY
        ;;
    esac
done | cat - <(awk '{ print $1 }' "$data/signers/keybox/fingerprints.txt") |
    sort -u >fuzz/known-keys.txt

# Checksum lists (tests/data/checksums): a list, then 0xFF and its detached signature, or a
# clear-signed or unsigned list alone; and clear-signed texts that break the framing: an armor
# tail cut short, an unknown Hash header, a line that begins with a dash unescaped; one whose text
# is not the signed one; a list with a zero byte in a name.
c=$data/checksums/cases
f=$out/checksum_list
for pair in gnu-gpg/SHA256SUMS.gpg sha512-sign/SHA512SUMS.sign txt-asc/sha256sum.txt.asc \
    mixed-entries/SHA256SUMS.sig mixed-digests/CHECKSUMS.sig md5-only/MD5SUMS.sig \
    nothing-present/SHA256SUMS.sig several-signers/SHA256SUMS.asc \
    bad-signature/SHA256SUMS.sig wrong-key/SHA256SUMS.sig; do
    { cat "$c/${pair%.*}"; printf '\377'; cat "$c/$pair"; } >"$f/${pair%%/*}"
done
for name in clearsigned-bsd clearsigned-gnu-crlf clearsigned-dash; do
    cp "$c/$name/CHECKSUM" "$f/$name"
done
cp "$c/unsigned/SHA256SUMS" "$f/unsigned"
sed '/^-----END PGP SIGNATURE-----/d; s/^=..../=AAAA/' "$c/clearsigned-bsd/CHECKSUM" \
    >"$f/clear-armor-tail-cut"
sed 's/^Hash: .*/Hash: SHA257/' "$c/clearsigned-bsd/CHECKSUM" >"$f/clear-unknown-hash"
sed 's/^- -----$/-----/' "$c/clearsigned-dash/CHECKSUM" >"$f/clear-unescaped-dash"
sed 's/^SHA256 (beta.txt) = f/SHA256 (beta.txt) = e/' "$c/clearsigned-bsd/CHECKSUM" \
    >"$f/clear-other-text"
printf '%s  alpha\000.txt\n' "$(cut -d' ' -f1 "$c/unsigned/SHA256SUMS" | head -1)" >"$f/zero-in-name"

# Formatter inputs: size byte, count byte (mode in the low 3 bits), a null-pointer byte, then one
# operation per byte (see fuzz/vsnprintf_s.cpp): 0 %s, 1 %.Ns, 2 null %s, 3 %d, 4 %u, 5 %x,
# 6 %X, 7 %lu, 8 %lx, 9 %lX, 10 %02x, 11 %08x, 12 %%, 13-15 a literal character.
f=$out/vsnprintf_s
printf '\x40\x00\x00\x0dK\x0d=\x00\x05hello\x0b\x12\x34\x56\x78\x09\x00\x00\x00\x00\xde\xad\xbe\xef' >"$f/fits"
printf '\x08\x01\x00\x00\x20abcdefghijklmnopqrstuvwxyz012345\x0c' >"$f/too-long"
printf '\x10\x24\x00\x01\x03\x10abcdefghij\x03\xff\xff\xff\xfe\x02' >"$f/cut-at-count"
printf '\xfd\x03\x00\x0dP\x07\xff\xff\xff\xff\xff\xff\xff\xff\x0a\x00\x00\x00\x07\x06\x00\x00\xab\xcd' >"$f/all-conversions"

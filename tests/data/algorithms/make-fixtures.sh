#!/usr/bin/env bash
# Makes keys and detached signatures of every signing algorithm in use (EdDSA Ed25519, ECDSA on
# seven curves, DSA of four sizes, beside RSA) with gpg in a throw-away home at fixed (faked)
# times, then the keys and signatures gpg will not make or that are broken on purpose, built by
# ../pgp_material.py from gpg's; then records what gpgv says about each case and what notarix must
# say. Runs from anywhere and rewrites its results beside itself.
#
# Times: keys made 2024-01-01, signatures 2024-06-01.
# Keys (user id "Notarix <name> <<name>@notarix.invalid>"), signing primary keys:
#   ed25519                    EdDSA (gpg's legacy form, algorithm 22), SHA-256 signature
#   nistp256 nistp384 nistp521 ECDSA, SHA-256 / SHA-384 / SHA-512 signatures
#   brainpoolP256r1 brainpoolP384r1 brainpoolP512r1   ECDSA, SHA-256 / SHA-384 / SHA-512
#   secp256k1                  ECDSA, SHA-256
#   dsa1024                    DSA 1024 (160-bit q): SHA-1 self-signature and signature; also a
#                              version 3 signature
#   dsa2048 dsa3072            DSA 2048 and 3072 (256-bit q), SHA-256 signatures
#   dsa768                     DSA 768: too small, refused by notarix (gpgv takes it)
#   rsa                        RSA 2048
# Certify-only primary keys with a signing subkey, named <subkey kind>-subkey:
#   ed25519-subkey (Ed25519 primary)        nistp256-subkey (P-256 primary)
#   nistp384-subkey (RSA 2048 primary)      nistp521-subkey (Ed25519 primary)
#   brainpoolP256r1-subkey (same primary)   brainpoolP384r1-subkey (P-384 primary)
#   brainpoolP512r1-subkey (same primary)   secp256k1-subkey (same primary)
#   dsa1024-subkey (DSA 1024 primary; binding and back-signature SHA-256, cut to q's 160 bits:
#                  gpg 2.2 will not make that back-signature with SHA-1)
#   dsa2048-subkey (DSA 2048 primary)       dsa3072-subkey (RSA 2048 primary)
# Key files: <key>.asc as exported, beside <key>.pgp, the same keys in binary; all.asc/.pgp holds
# every key above in one block. Data: data.bin (4000 octets), data.tampered.bin (octet 2000
# flipped). Signatures: data.<key>.sig; data.ed25519.asc armored; data.dsa1024-sha256.sig and
# data.nistp256-sha512.sig over digests longer than q or the curve (cut to size);
# data.<primary key>.bad.sig, the middle octet of its last value (s) flipped, packet framing
# unchanged (every one still reads).
#
# Crafted from gpg's (key files are binary, each followed by rsa so that the file loads; each
# data.<name>.sig is the source key's good signature renamed to the crafted key: issuer fingerprint
# and key id rewritten and the two digest octets set again, its values left as they were; the
# self-signatures are gpg's as they were, so they no longer match their key):
#   ed25519-short-point   Ed25519 point of 32 octets (0x40 and 31), not 33
#   nistp256-off-curve    P-256 point with an octet of x flipped: not on the curve
#   unknown-curve         P-256 key naming secp224r1, a curve notarix does not list
#   oid-prefix            P-256 key whose OID is P-256's cut to 7 octets
#   oid-empty             P-256 key with an OID of length 0 (gpg reads no key of the file)
#   oid-255               P-256 key with an OID of 255 octets, P-256's then zeros (the same)
#   ecdsa-ed25519-oid     ECDSA key naming the Ed25519 curve
#   eddsa-p256-oid        EdDSA key naming P-256
#   dsa-q-above-p         DSA 2048 key with p and q swapped
#   dsa-g1                DSA 2048 key with g = 1
#   dsa-g1-forged         DSA 2048's p and q with g = 1 and y = 1, its own user id and
#                         certification and a data signature, all with r = s = 1: every such
#                         signature checks out unless the parameters are refused (gpgv and
#                         OpenSSL take it)
# Signature values crafted by a good key: data.<key>-<what>.sig, each a new-format packet:
#   dsa2048 and nistp256: r = 0, s = 0, r plus the group order (so it is the good r modulo it)
#   ed25519: s plus the group order (the same s modulo it; gpgv takes it), s = 0, r of 33 octets
#   (gpgv reads no value from the last two)
#   data.dsa1024-v3.sig   version 3 SHA-1 signature by dsa1024 (gpg 2.2 makes none): gpg exports
#                         the secret key, openssl signs with it
#
# Records (as ../published/make-fixtures.sh writes them):
#   cases.txt   one line per case: "<case> <signature> <data> <key file> <gpgv verdict> <gpgv
#               exit status> <notarix verdict PASS|FAIL> <cause> <fingerprint>". The gpgv verdict
#               is described in ../published/gpgv-verdict.sh. Causes: mismatch (the signature
#               does not match the data), unsupported (the signer's algorithm, curve or
#               parameters are not supported: a key refused for its material is still the key
#               the signature names, not a missing one). The fingerprint is the signer's primary
#               key's, "-" for a failure.
#   known-differences.txt  "<case> <reason>" for each case where gpgv's exit status (0 or not)
#               and notarix's verdict disagree on purpose
#   fingerprints.txt       "<key file> <fingerprint>" per primary key, in file order; the same
#               as gpg lists (checked here) for every key file gpg reads
#   key-packets.txt        "<key file> <pub|sub> <fingerprint> <algorithm> <bits> <curve or ->"
#               per key packet of the gpg-made key files, in file order, as gpg lists them
#               (the fingerprints checked here against the packets' own)
# ../published/check-gpgv.sh THIS-FOLDER re-runs gpgv on every case and compares with cases.txt.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
export PYTHONPATH=$out/..
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'gpgconf --kill all >/dev/null 2>&1 || true; rm -rf "$GNUPGHOME"' EXIT
# shellcheck source-path=SCRIPTDIR source=../published/gpgv-verdict.sh
. "$out/../published/gpgv-verdict.sh"
rm -f "$out"/*.asc "$out"/*.pgp "$out"/*.sig "$out"/*.bin "$out"/*.txt

created=1704067200   # 2024-01-01
signed=1717200000    # 2024-06-01
at() { echo "--faked-system-time=$1!"; }
# gpg's notes on the faked times and on DSA keys with a q over 160 bits are dropped.
quiet() {
    grep -v -e 'faked system time' -e "can't handle a DSA key with this digest size" >&2 || true
}
gpg_now() { gpg --batch --quiet --no-greeting --no-auto-check-trustdb "$@" 2> >(quiet); }
gpg_at() {  # gpg at a faked time
    local t=$1
    shift
    gpg_now --pinentry-mode loopback --passphrase '' "$(at "$t")" "$@"
}

uid() { echo "<$1@notarix.invalid>"; }
kind_params() {  # Key|Subkey, kind: gpg's parameter lines for a key of that kind
    case $2 in
    ed25519) printf '%s\n' "$1-Type: EDDSA" "$1-Curve: ed25519" ;;
    dsa*) printf '%s\n' "$1-Type: DSA" "$1-Length: ${2#dsa}" ;;
    rsa*) printf '%s\n' "$1-Type: RSA" "$1-Length: ${2#rsa}" ;;
    *) printf '%s\n' "$1-Type: ECDSA" "$1-Curve: $2" ;;
    esac
}
gen_options=()
gen_key() {  # name, then parameter lines; gpg is also given gen_options
    local name=$1
    shift
    printf '%s\n' "$@" "Name-Real: Notarix $name" "Name-Email: $name@notarix.invalid" \
        "Expire-Date: 0" "%no-protection" "%commit" |
        gpg_at "$created" "${gen_options[@]}" --gen-key
}
digest_of() {  # kind: the digest its signatures use (at least the size of the curve or q)
    case $1 in
    dsa768 | dsa1024) echo SHA1 ;;
    nistp384 | brainpoolP384r1) echo SHA384 ;;
    nistp521 | brainpoolP512r1) echo SHA512 ;;
    *) echo SHA256 ;;
    esac
}
fpr_of() {  # name [pub|sub]
    gpg_now --with-colons --fingerprint "$(uid "$1")" |
        awk -F: -v want="${2:-pub}" '$1 == "pub" || $1 == "sub" { kind = $1 }
            $1 == "fpr" && kind == want { print $10; exit }'
}

primaries="ed25519 nistp256 nistp384 nistp521 brainpoolP256r1 brainpoolP384r1 brainpoolP512r1
    secp256k1 dsa1024 dsa2048 dsa3072"
# Subkey kind and the kind of its certify-only primary key.
subkeys=$(
    cat <<'EOF'
ed25519          ed25519
nistp256         nistp256
nistp384         rsa2048
nistp521         ed25519
brainpoolP256r1  brainpoolP256r1
brainpoolP384r1  nistp384
brainpoolP512r1  brainpoolP512r1
secp256k1        secp256k1
dsa1024          dsa1024
dsa2048          dsa2048
dsa3072          rsa2048
EOF
)
for kind in $primaries dsa768; do
    mapfile -t params < <(kind_params Key "$kind")
    gen_key "$kind" "${params[@]}" "Key-Usage: sign,cert"
done
mapfile -t params < <(kind_params Key rsa2048)
gen_key rsa "${params[@]}" "Key-Usage: sign,cert"
while read -r kind primary; do
    # gpg makes no back-signature by a DSA 1024 subkey with SHA-1, its choice unless told another.
    gen_options=()
    [ "$kind" != dsa1024 ] || gen_options=(--cert-digest-algo SHA256)
    mapfile -t params < <(kind_params Key "$primary")
    mapfile -t sub_params < <(kind_params Subkey "$kind")
    gen_key "$kind-subkey" "${params[@]}" "Key-Usage: cert" "${sub_params[@]}" "Subkey-Usage: sign"
done <<<"$subkeys"
signers="$primaries dsa768 rsa $(awk '{ printf "%s-subkey ", $1 }' <<<"$subkeys")"

# Data.
python3 - "$out/data.bin" "$out/data.tampered.bin" <<'EOF'
import sys
data = bytes((i * 131 + 7) % 251 for i in range(4000))
open(sys.argv[1], "wb").write(data)
tampered = bytearray(data)
tampered[2000] ^= 1
open(sys.argv[2], "wb").write(tampered)
EOF

sign() {  # signer (name or fingerprint!), digest, output, [gpg options]
    local signer=$1 digest=$2 output=$3
    shift 3
    gpg_at "$signed" --yes --local-user "$signer" --digest-algo "$digest" "$@" \
        --output "$out/$output" --detach-sign "$out/data.bin"
}
for kind in $primaries dsa768; do
    sign "$(uid "$kind")" "$(digest_of "$kind")" "data.$kind.sig"
done
sign "$(uid rsa)" SHA256 data.rsa.sig
sign "$(uid ed25519)" SHA256 data.ed25519.asc --armor
sign "$(uid dsa1024)" SHA256 data.dsa1024-sha256.sig
sign "$(uid nistp256)" SHA512 data.nistp256-sha512.sig
while read -r kind _; do
    sign "$(fpr_of "$kind-subkey" sub)!" "$(digest_of "$kind")" "data.$kind-subkey.sig"
done <<<"$subkeys"

# Key files: K.asc as exported, K.pgp the same keys in binary (what gpgv is given).
for name in $signers; do
    gpg_now --export "$(uid "$name")" >"$out/$name.pgp"
    gpg_now --armor --export "$(uid "$name")" >"$out/$name.asc"
done
mapfile -t everyone < <(for name in $signers; do uid "$name"; done)
gpg_now --export "${everyone[@]}" >"$out/all.pgp"
gpg_now --armor --export "${everyone[@]}" >"$out/all.asc"
gpg_at "$created" --export-secret-keys "$(uid dsa1024)" >"$GNUPGHOME/dsa1024.secret"

# What gpg will not make: broken keys, broken signature values, a version 3 DSA signature.
python3 - "$out" "$GNUPGHOME" "$signed" <<'EOF'
import sys
from pgp_craft import packet
from pgp_packets import split
from pgp_material import (ED25519_L, OID_ED25519, OID_NISTP256, OID_SECP224R1, P256_B, P256_N,
                          P256_P, DsaSecret, Key, Signature, certify, mpi_octets)

out, home, signed = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(out + "/data.bin", "rb").read()
rsa = open(out + "/rsa.pgp", "rb").read()


def read(name):
    return open(f"{out}/{name}", "rb").read()


def write(name, octets):
    with open(f"{out}/{name}", "wb") as f:
        f.write(octets)


def signature(name):
    (kind, whole, body), = split(read(name))
    assert kind == 2
    return Signature(body)


# The middle octet of the last value flipped in place: one octet of the file changes.
for kind in ("ed25519 nistp256 nistp384 nistp521 brainpoolP256r1 brainpoolP384r1 brainpoolP512r1 "
             "secp256k1 dsa1024 dsa2048 dsa3072").split():
    (tag, whole, body), = split(read(f"data.{kind}.sig"))
    sig = Signature(body)
    last = sig.values[-1]
    at = len(whole) - len(last) + len(last) // 2
    tampered = bytearray(whole)
    tampered[at] ^= 0x01
    assert Signature(bytes(tampered[len(whole) - len(body):])).values[-1] != last
    write(f"data.{kind}.bad.sig", bytes(tampered))


def on_p256(point):
    x, y = int.from_bytes(point[1:33], "big"), int.from_bytes(point[33:], "big")
    return point[0] == 4 and len(point) == 65 and (y * y - (x ** 3 - 3 * x + P256_B)) % P256_P == 0


def crafted_key(name, source, change, values=None):
    """source's key block with its key packet changed, then rsa; and source's data signature
    renamed to it (with other values, if given)."""
    packets = split(read(f"{source}.pgp"))
    assert packets[0][0] == 6
    key = Key(packets[0][2])
    change(key)
    write(f"{name}-then-rsa.pgp", packet(6, key.body()) + b"".join(p[1] for p in packets[1:]) + rsa)
    sig = signature(f"data.{source}.sig")
    sig.reissue(key, data)
    if values is not None:
        sig.values = values
    write(f"data.{name}.sig", packet(2, sig.body()))
    return key


def short_point(key):
    assert len(key.point) == 33 and key.point[0] == 0x40
    key.point = key.point[:32]


def off_curve(key):
    assert on_p256(key.point)
    point = bytearray(key.point)
    point[16] ^= 0x01
    key.point = bytes(point)
    assert not on_p256(key.point)


def oid(value):
    def change(key):
        key.oid = value
    return change


def swap_p_q(key):
    p, q, g, y = key.values
    key.values = [q, p, g, y]


def g_is_1(key):
    key.values[2] = b"\x01"


crafted_key("ed25519-short-point", "ed25519", short_point)
crafted_key("nistp256-off-curve", "nistp256", off_curve)
crafted_key("unknown-curve", "nistp256", oid(OID_SECP224R1))
crafted_key("oid-prefix", "nistp256", oid(OID_NISTP256[:7]))
crafted_key("oid-empty", "nistp256", oid(b""))
crafted_key("oid-255", "nistp256", oid(OID_NISTP256 + bytes(255 - len(OID_NISTP256))))
crafted_key("ecdsa-ed25519-oid", "nistp256", oid(OID_ED25519))
crafted_key("eddsa-p256-oid", "ed25519", oid(OID_NISTP256))
crafted_key("dsa-q-above-p", "dsa2048", swap_p_q)
crafted_key("dsa-g1", "dsa2048", g_is_1)

# g = 1 and y = 1: r = 1 checks out with any s. The key carries its own certification.
forged = Key(split(read("dsa2048.pgp"))[0][2])
forged.values = forged.values[:2] + [b"\x01", b"\x01"]
one = [b"\x01", b"\x01"]
created = int.from_bytes(forged.head[1:5], "big")
write("dsa-g1-forged-then-rsa.pgp", packet(6, forged.body()) +
      certify(forged, "Notarix dsa-g1-forged <dsa-g1-forged@notarix.invalid>", created, one) + rsa)
sig = signature("data.dsa2048.sig")
sig.reissue(forged, data)
sig.values = one
write("data.dsa-g1-forged.sig", packet(2, sig.body()))


# Values out of range, by good keys.
def order_of(kind):
    if kind == "nistp256":
        return P256_N
    return int.from_bytes(Key(split(read(f"{kind}.pgp"))[0][2]).values[1], "big")


def as_octets(value):
    return value.to_bytes((value.bit_length() + 7) // 8, "big")


for kind in ("dsa2048", "nistp256"):
    good = signature(f"data.{kind}.sig")
    r, s = (int.from_bytes(v, "big") for v in good.values)
    order = order_of(kind)
    assert 0 < r < order and 0 < s < order
    for what, values in (("r-zero", [b"", good.values[1]]), ("s-zero", [good.values[0], b""]),
                         ("r-plus-order", [as_octets(r + order), good.values[1]])):
        sig = signature(f"data.{kind}.sig")
        sig.values = values
        write(f"data.{kind}-{what}.sig", packet(2, sig.body()))

# Ed25519 values are the 32-octet halves R and S as written (S little-endian); the MPIs drop
# leading zero octets.
good = signature("data.ed25519.sig")
r32, s32 = (v.rjust(32, b"\x00") for v in good.values)
s = int.from_bytes(s32, "little")
assert s < ED25519_L
sig = signature("data.ed25519.sig")
sig.values = [r32, (s + ED25519_L).to_bytes(32, "little")]
write("data.ed25519-s-plus-order.sig", packet(2, sig.body()))
sig.values = [r32, b""]
write("data.ed25519-s-zero.sig", packet(2, sig.body()))
sig.values = [b"\x01" + r32, s32]
write("data.ed25519-r-33-octets.sig", packet(2, sig.body()))

# A version 3 signature by dsa1024, made by openssl from the secret gpg exported.
secret = DsaSecret(split(open(home + "/dsa1024.secret", "rb").read())[0][2], home + "/dsa1024.pem")
assert secret.key.body() == Key(split(read("dsa1024.pgp"))[0][2]).body()
write("data.dsa1024-v3.sig", packet(2, secret.signature_v3(0x00, signed, data, 2, "sha1")))
EOF

# Every armored key file holds the same keys as its binary twin.
for file in "$out"/*.asc; do
    twin=${file%.asc}.pgp
    [ -f "$twin" ] || continue
    python3 - "$file" "$twin" <<'EOF'
import sys
from pgp_packets import unarmor
if b"".join(unarmor(open(sys.argv[1]).read())) != open(sys.argv[2], "rb").read():
    sys.exit(sys.argv[1] + ": not the keys of its binary twin")
EOF
done

# Case table: name, signature, data, key file, notarix verdict, cause, signer.
cases=$(
    for kind in $primaries; do
        echo "$kind-good data.$kind.sig data.bin $kind.asc PASS - $kind"
        echo "$kind-data-tampered data.$kind.sig data.tampered.bin $kind.asc FAIL mismatch -"
        echo "$kind-sig-tampered data.$kind.bad.sig data.bin $kind.asc FAIL mismatch -"
    done
    while read -r kind _; do
        echo "$kind-subkey-good data.$kind-subkey.sig data.bin $kind-subkey.asc PASS - $kind-subkey"
        echo "$kind-subkey-data-tampered data.$kind-subkey.sig data.tampered.bin $kind-subkey.asc" \
            "FAIL mismatch -"
    done <<<"$subkeys"
    for name in $signers; do
        if [ "$name" = dsa768 ]; then
            echo "$name-in-all data.$name.sig data.bin all.asc FAIL unsupported -"
        else
            echo "$name-in-all data.$name.sig data.bin all.asc PASS - $name"
        fi
    done
    for case in dsa2048-r-zero dsa2048-s-zero dsa2048-r-plus-order nistp256-r-zero nistp256-s-zero \
        nistp256-r-plus-order ed25519-s-plus-order ed25519-s-zero ed25519-r-33-octets; do
        echo "$case data.$case.sig data.bin ${case%%-*}.asc FAIL mismatch -"
    done
    for name in ed25519-short-point nistp256-off-curve unknown-curve oid-prefix oid-empty oid-255 \
        ecdsa-ed25519-oid eddsa-p256-oid dsa-q-above-p dsa-g1 dsa-g1-forged; do
        echo "$name data.$name.sig data.bin $name-then-rsa.pgp FAIL unsupported -"
    done
    cat <<'EOF'
rsa-good                      data.rsa.sig            data.bin          rsa.asc      PASS -           rsa
dsa768-too-small              data.dsa768.sig         data.bin          dsa768.asc   FAIL unsupported -
ed25519-armored               data.ed25519.asc        data.bin          ed25519.asc  PASS -           ed25519
dsa1024-sha256                data.dsa1024-sha256.sig data.bin          dsa1024.asc  PASS -           dsa1024
dsa1024-sha256-data-tampered  data.dsa1024-sha256.sig data.tampered.bin dsa1024.asc  FAIL mismatch    -
nistp256-sha512               data.nistp256-sha512.sig data.bin         nistp256.asc PASS -           nistp256
nistp256-sha512-data-tampered data.nistp256-sha512.sig data.tampered.bin nistp256.asc FAIL mismatch   -
dsa1024-v3-good               data.dsa1024-v3.sig     data.bin          dsa1024.asc  PASS -           dsa1024
dsa1024-v3-data-tampered      data.dsa1024-v3.sig     data.tampered.bin dsa1024.asc  FAIL mismatch    -
EOF
    # The key after a broken one still verifies.
    for name in nistp256-off-curve oid-empty oid-255; do
        echo "rsa-after-$name data.rsa.sig data.bin $name-then-rsa.pgp PASS - rsa"
    done
)

# Where gpgv's exit status and notarix's verdict disagree on purpose.
differences=$(
    cat <<'EOF'
dsa768-in-all gpgv takes DSA keys under 1024 bits; notarix does not support them
dsa768-too-small gpgv takes DSA keys under 1024 bits; notarix does not support them
ed25519-s-plus-order gpgv takes an Ed25519 s not below the group order (the good s plus the order)
dsa-g1-forged gpgv takes a DSA key with g = 1 (y = 1), for which r = 1 checks out over any data
rsa-after-oid-empty gpgv reads no key of a file past an empty curve OID; notarix leaves that key out
rsa-after-oid-255 gpgv reads no key of a file past a 255-octet curve OID; notarix leaves that key out
EOF
)

: >"$out/cases.txt"
while read -r name signature data keyfile expect cause signer; do
    read -r verdict rc < <(gpgv_verdict "$out" "$signature" "$data" "$keyfile")
    fpr=-
    [ "$signer" = - ] || fpr=$(fpr_of "$signer")
    echo "$name $signature $data $keyfile $verdict $rc $expect $cause $fpr" >>"$out/cases.txt"
    listed=$(awk -v n="$name" '$1 == n' <<<"$differences")
    if { [ "$rc" = 0 ] && [ "$expect" = FAIL ]; } ||
        { [ "$rc" != 0 ] && [ "$expect" = PASS ]; }; then
        [ -n "$listed" ] ||
            { echo "$name: gpgv says $verdict ($rc), notarix must $expect" >&2; exit 1; }
    elif [ -n "$listed" ]; then
        echo "$name: listed as a difference, but gpgv says $verdict ($rc)" >&2
        exit 1
    fi
done <<<"$cases"
echo "$differences" >"$out/known-differences.txt"

# Primary fingerprints per key file, in file order, and every key packet of the gpg-made ones;
# both checked against what gpg lists (gpg reads no key of the files with an OID of length 0 or
# 255).
gpg_keys() {  # key file: "<pub|sub> <fingerprint> <algorithm> <bits> <curve or ->" as gpg lists
    gpg_now --with-colons --import-options show-only --import "$out/$1" 2>/dev/null |
        awk -F: '$1 == "pub" || $1 == "sub" {
                kind = $1
                rest = $4 " " $3 " " ($17 == "" ? "-" : $17)
            }
            $1 == "fpr" && kind != "" { print kind, $10, rest; kind = "" }' || true
}
packet_fprs() {  # key file: "<pub|sub> <fingerprint>" per key packet, from the packets
    python3 - "$out/$1" <<'EOF'
import hashlib, sys
from pgp_packets import split
for kind, _, body in split(open(sys.argv[1], "rb").read()):
    if kind in (6, 14):
        fpr = hashlib.sha1(b"\x99" + len(body).to_bytes(2, "big") + body).hexdigest().upper()
        print("pub" if kind == 6 else "sub", fpr)
EOF
}
: >"$out/fingerprints.txt"
: >"$out/key-packets.txt"
awk '{ print $4 }' "$out/cases.txt" | awk '!seen[$0]++' | while read -r keyfile; do
    twin=$keyfile
    case $keyfile in *.asc) twin=${keyfile%.asc}.pgp ;; esac
    ours=$(packet_fprs "$twin")
    listed=$(gpg_keys "$twin")
    case $twin in
    oid-empty-then-rsa.pgp | oid-255-then-rsa.pgp)
        [ -z "$listed" ] || { echo "$twin: gpg now reads keys from it" >&2; exit 1; } ;;
    *)
        [ "$(awk '{ print $1, $2 }' <<<"$listed")" = "$ours" ] ||
            { echo "$twin: fingerprints differ from gpg's" >&2; exit 1; } ;;
    esac
    awk -v f="$keyfile" '$1 == "pub" { print f, $2 }' <<<"$ours" >>"$out/fingerprints.txt"
    case $keyfile in
    *.asc) awk -v f="$keyfile" '{ print f, $0 }' <<<"$listed" >>"$out/key-packets.txt" ;;
    esac
done

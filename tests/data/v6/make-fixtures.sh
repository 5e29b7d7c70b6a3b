#!/usr/bin/env bash
# Makes version 6 keys and signatures, native Ed25519 and Ed448 keys (in version 6 and version 4
# keys), SHA-3 signatures and a key file of both key versions with OpenPGP.js 6 (the npm package
# openpgp, installed in a throw-away folder and run with node: make-fixtures.mjs beside this
# script), plus the signatures it will not make, built by ../pgp_v6.py; then records what
# OpenPGP.js's own verification says about each case and what notarix must say. Runs from
# anywhere and rewrites its results beside itself. Needs node and npm (Debian's nodejs and npm),
# openssl and the published sample keys (VECTORS, by default the vectors folder of the shared
# folder beside the repository).
#
# Times: keys made 2024-01-01, signatures 2024-06-01; OpenPGP.js verifies as of 2024-07-01.
# Keys (user id "Notarix <name> <<name>@notarix.invalid>"):
#   ed25519      version 6 Ed25519 primary (certifies and signs), an Ed25519 signing subkey and
#                an X25519 encryption subkey
#   ed448        version 6 Ed448 primary (certifies and signs), an X448 encryption subkey
#   v4-native    version 4 EdDSA primary (the legacy form, algorithm 22) with a native Ed25519
#                (algorithm 27) signing subkey
#   eddsa        version 4 EdDSA (legacy) primary with its Curve25519 encryption subkey
#   rsa          version 4 RSA 2048, no subkey
#   rfc9580-sample-cert  the published sample version 6 certificate (Ed25519 primary, X25519
#                subkey), copied from VECTORS; its secret key signs data.rfc9580-sample.sig
# Key files: <key>.asc armored beside <key>.pgp, the same keys in binary (version 6 armor has no
# CRC line); mixed.asc/.pgp holds ed25519, ed448, v4-native, eddsa and rsa in one block (its armor
# with a CRC line). Data: data.bin (4000 octets), data.tampered.bin (octet 2000 flipped).
# Signatures by OpenPGP.js: data.ed25519.sig (the primary), data.ed25519-subkey.sig and .asc
# (armored), data.ed25519-sha512.sig and data.ed25519-sha3-256.sig (the subkey),
# data.ed448-sha512.sig, data.ed448-sha3-512.sig, data.v4-native.sig (the native subkey, SHA-256),
# data.eddsa.sig, data.rsa.sig (SHA-256), data.rfc9580-sample.sig (SHA-512). Signatures are
# version 6 from version 6 keys, version 4 from version 4 keys.
# Crafted (../pgp_v6.py; crafted signatures hash their creation time and issuer fingerprint, and
# a version 4 one has the issuer key id unhashed):
#   data.ed25519-subkey.bad.sig, data.ed448-sha512.bad.sig   an octet in the middle of the
#                         signature value flipped, framing intact
#   data.ed25519-salt-short.sig, data.ed25519-salt-long.sig   data.ed25519-subkey.sig re-framed
#                         with its 16-octet salt cut to 15 octets or grown to 17 (a zero octet)
#   data.ed25519-salt-short-signed.sig, data.ed25519-salt-long-signed.sig   SHA-256 signatures by
#                         the ed25519 subkey made over salts of 15 and 32 octets: their values
#                         match, only the salt's size is wrong
#   data.ed25519-crafted.sig, data.v4-native-crafted.sig   a well-formed version 6 signature by the
#                         ed25519 subkey and a version 4 one by the v4-native subkey, made the way
#                         the two below are, which shows that only the mix of versions fails those
#   data.v6-by-v4.sig     version 6 signature (16-octet salt, SHA-256) by the v4-native subkey,
#                         its issuer fingerprint subpacket of version 4
#   data.v4-by-v6.sig     version 4 signature (SHA-256) by the ed25519 primary, its issuer
#                         fingerprint subpacket of version 6 and the key id its first 8 octets
#   data.ed448-sha256.sig version 6 signature by the ed448 primary over a SHA-256 digest, its
#                         values good: Ed448 takes no hash under 512 bits
#
# Records (in the columns of ../published/make-fixtures.sh, OpenPGP.js in gpgv's place):
#   cases.txt   one line per case: "<case> <signature> <data> <key file> <OpenPGP.js verdict>
#               <status> <notarix verdict PASS|FAIL> <cause> <fingerprint>". The verdict is
#               GOOD (status 0), BAD (1: the values do not match), NOKEY or ERROR-<its message>
#               (2); see make-fixtures.mjs. Causes: mismatch (the signature is not good: it does
#               not match the data, its salt has the wrong size, or its version is not its key's),
#               weakhash (a hash too short for the key's algorithm), nokey. The fingerprint
#               is the signer's primary key's, "-" for a failure.
#   known-differences.txt  "<case> <reason>" for each case where OpenPGP.js's status (0 or not)
#               and notarix's verdict disagree on purpose; checked here against what OpenPGP.js
#               says
#   fingerprints.txt       "<key file> <fingerprint>" per primary key, in file order
#   key-packets.txt        "<key file> <pub|sub> <fingerprint> <algorithm> <bits> <curve or ->" per
#               key packet of the .asc key files, in file order, as OpenPGP.js reads them (the
#               fingerprints checked here against the packets' own); native keys name no curve
#   openpgp-version.txt    the version of OpenPGP.js that made and judged the fixtures
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
vectors=${VECTORS:-$out/../../../../shared/vectors}
vectors=$(cd "$vectors" && pwd)
export PYTHONPATH=$out/..
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for tool in node npm openssl; do
    command -v "$tool" >/dev/null || { echo "make-fixtures.sh: $tool is missing" >&2; exit 1; }
done
npm install --prefix "$scratch" --no-audit --no-fund --loglevel=error openpgp@6 >/dev/null
version=$(node -p 'require(process.argv[1] + "/node_modules/openpgp/package.json").version' \
    "$scratch")
case $version in 6.*) ;; *) echo "make-fixtures.sh: openpgp $version, not 6.x" >&2; exit 1 ;; esac
js() { node "$out/make-fixtures.mjs" "$scratch" "$@"; }
rm -f "$out"/*.asc "$out"/*.pgp "$out"/*.sig "$out"/*.bin "$out"/*.txt

python3 - "$out/data.bin" "$out/data.tampered.bin" <<'EOF'
import sys
data = bytes((i * 131 + 7) % 251 for i in range(4000))
open(sys.argv[1], "wb").write(data)
tampered = bytearray(data)
tampered[2000] ^= 1
open(sys.argv[2], "wb").write(tampered)
EOF

js make "$out" "$vectors"
cp "$vectors/rfc9580-sample-cert.asc" "$out/"
python3 - "$out/rfc9580-sample-cert.asc" "$out/rfc9580-sample-cert.pgp" <<'EOF'
import sys
from pgp_packets import unarmor
blocks = unarmor(open(sys.argv[1]).read())
assert len(blocks) == 1
open(sys.argv[2], "wb").write(blocks[0])
EOF

# What OpenPGP.js will not make: broken values and salts, and signatures of the other version.
python3 - "$out" "$scratch/seeds.json" <<'EOF'
import json
import sys
from pgp_craft import packet
from pgp_packets import key_fingerprint, split
from pgp_v6 import ED448, ED25519, EdSecret, Signature, sign

out = sys.argv[1]
seeds = json.load(open(sys.argv[2]))
data = open(f"{out}/data.bin", "rb").read()
signed = 1717200000  # 2024-06-01


def read(name):
    return open(f"{out}/{name}", "rb").read()


def write(name, octets):
    with open(f"{out}/{name}", "wb") as f:
        f.write(octets)


def signature(name):
    (kind, _, body), = split(read(name))
    assert kind == 2
    return Signature(body)


def key_packets(name):
    """The bodies of the key packets of a key file: the primary key's first, then its subkeys'."""
    return [body for kind, _, body in split(read(name)) if kind in (6, 14)]


for name in ("data.ed25519-subkey.sig", "data.ed448-sha512.sig"):
    sig = signature(name)
    value = bytearray(sig.value)
    value[len(value) // 2] ^= 0x10
    sig.value = bytes(value)
    write(name.replace(".sig", ".bad.sig"), packet(2, sig.body()))

for name, salt in (("short", lambda s: s[:-1]), ("long", lambda s: s + b"\x00")):
    sig = signature("data.ed25519-subkey.sig")
    assert len(sig.salt) == 16
    sig.salt = salt(sig.salt)
    write(f"data.ed25519-salt-{name}.sig", packet(2, sig.body()))

ed25519 = key_packets("ed25519.pgp")
v4_native = key_packets("v4-native.pgp")
ed25519_primary = (EdSecret(ED25519, bytes.fromhex(seeds["ed25519/0"])),
                   key_fingerprint(ed25519[0]))
ed25519_subkey = (EdSecret(ED25519, bytes.fromhex(seeds["ed25519/1"])),
                  key_fingerprint(ed25519[1]))
native_subkey = (EdSecret(ED25519, bytes.fromhex(seeds["v4-native/1"])),
                 key_fingerprint(v4_native[1]))
ed448 = key_packets("ed448.pgp")
ed448_primary = (EdSecret(ED448, bytes.fromhex(seeds["ed448/0"])), key_fingerprint(ed448[0]))
assert ed25519[0][0] == ed25519[1][0] == 6 and v4_native[1][:1] == b"\x04"
assert v4_native[1][5] == ED25519 and ed25519[1][5] == ED25519


def by(signer, version, signer_version, salt_size=None, hash_algorithm=8):
    secret, fingerprint = signer
    return packet(2, sign(secret, version, hash_algorithm, signer_version, fingerprint, signed,
                          data, salt_size=salt_size))


write("data.ed25519-salt-short-signed.sig", by(ed25519_subkey, 6, 6, salt_size=15))
write("data.ed25519-salt-long-signed.sig", by(ed25519_subkey, 6, 6, salt_size=32))
write("data.ed25519-crafted.sig", by(ed25519_subkey, 6, 6))
write("data.v4-native-crafted.sig", by(native_subkey, 4, 4))
write("data.v6-by-v4.sig", by(native_subkey, 6, 4))
write("data.v4-by-v6.sig", by(ed25519_primary, 4, 6))
write("data.ed448-sha256.sig", by(ed448_primary, 6, 6))
EOF

# Every armored key file holds the same keys as its binary twin.
for file in "$out"/*.asc; do
    case $file in */data.*) continue ;; esac
    python3 - "$file" "${file%.asc}.pgp" <<'EOF'
import sys
from pgp_packets import unarmor
if b"".join(unarmor(open(sys.argv[1]).read())) != open(sys.argv[2], "rb").read():
    sys.exit(sys.argv[1] + ": not the keys of its binary twin")
EOF
done

signer_fpr() {  # a key file's first primary key
    python3 -c 'import sys; from pgp_packets import fingerprints
print(fingerprints(open(sys.argv[1], "rb").read())[0])' "$out/$1"
}
sample=CB186C4F0609A697E4D52DFA6C722B0C1F1E27C18A56708F6525EC27BAD9ACC9
[ "$(js keys "$out" rfc9580-sample-cert.asc | awk '$1 == "pub" { print $3 }')" = "$sample" ] ||
    { echo "the sample certificate's fingerprint is not the published one" >&2; exit 1; }
[ "$(signer_fpr rfc9580-sample-cert.pgp)" = "$sample" ] ||
    { echo "the sample certificate's packet does not hash to the published fingerprint" >&2; exit 1; }

# Case table: name, signature, data, key file, notarix verdict, cause, signer's key file.
cases=$(
    cat <<'EOF'
ed25519-primary              data.ed25519.sig                   data.bin          ed25519.asc               PASS -        ed25519.pgp
ed25519-subkey               data.ed25519-subkey.sig            data.bin          ed25519.asc               PASS -        ed25519.pgp
ed25519-subkey-binary-keys   data.ed25519-subkey.sig            data.bin          ed25519.pgp               PASS -        ed25519.pgp
ed25519-armored              data.ed25519-subkey.asc            data.bin          ed25519.asc               PASS -        ed25519.pgp
ed25519-sha512               data.ed25519-sha512.sig            data.bin          ed25519.asc               PASS -        ed25519.pgp
ed25519-sha3-256             data.ed25519-sha3-256.sig          data.bin          ed25519.asc               PASS -        ed25519.pgp
ed448-sha512                 data.ed448-sha512.sig              data.bin          ed448.asc                 PASS -        ed448.pgp
ed448-sha3-512               data.ed448-sha3-512.sig            data.bin          ed448.asc                 PASS -        ed448.pgp
v4-native-subkey             data.v4-native.sig                 data.bin          v4-native.asc             PASS -        v4-native.pgp
rfc9580-sample               data.rfc9580-sample.sig            data.bin          rfc9580-sample-cert.asc   PASS -        rfc9580-sample-cert.pgp
rfc9580-sample-binary-keys   data.rfc9580-sample.sig            data.bin          rfc9580-sample-cert.pgp   PASS -        rfc9580-sample-cert.pgp
rsa-in-mixed                 data.rsa.sig                       data.bin          mixed.asc                 PASS -        rsa.pgp
eddsa-in-mixed               data.eddsa.sig                     data.bin          mixed.asc                 PASS -        eddsa.pgp
v4-native-in-mixed           data.v4-native.sig                 data.bin          mixed.pgp                 PASS -        v4-native.pgp
ed25519-subkey-in-mixed      data.ed25519-subkey.sig            data.bin          mixed.asc                 PASS -        ed25519.pgp
ed25519-primary-in-mixed     data.ed25519.sig                   data.bin          mixed.pgp                 PASS -        ed25519.pgp
ed448-sha3-512-in-mixed      data.ed448-sha3-512.sig            data.bin          mixed.asc                 PASS -        ed448.pgp
ed25519-crafted              data.ed25519-crafted.sig           data.bin          ed25519.asc               PASS -        ed25519.pgp
v4-native-crafted            data.v4-native-crafted.sig         data.bin          v4-native.asc             PASS -        v4-native.pgp
ed25519-subkey-data-tampered data.ed25519-subkey.sig            data.tampered.bin ed25519.asc               FAIL mismatch -
ed25519-primary-data-tampered data.ed25519.sig                  data.tampered.bin ed25519.asc               FAIL mismatch -
ed448-sha3-512-data-tampered data.ed448-sha3-512.sig            data.tampered.bin ed448.asc                 FAIL mismatch -
v4-native-data-tampered      data.v4-native.sig                 data.tampered.bin v4-native.asc             FAIL mismatch -
rfc9580-sample-data-tampered data.rfc9580-sample.sig            data.tampered.bin rfc9580-sample-cert.asc   FAIL mismatch -
ed25519-subkey-value-flipped data.ed25519-subkey.bad.sig        data.bin          ed25519.asc               FAIL mismatch -
ed448-value-flipped          data.ed448-sha512.bad.sig          data.bin          ed448.asc                 FAIL mismatch -
salt-short                   data.ed25519-salt-short.sig        data.bin          ed25519.asc               FAIL mismatch -
salt-long                    data.ed25519-salt-long.sig         data.bin          ed25519.asc               FAIL mismatch -
salt-short-signed            data.ed25519-salt-short-signed.sig data.bin          ed25519.asc               FAIL mismatch -
salt-long-signed             data.ed25519-salt-long-signed.sig  data.bin          ed25519.asc               FAIL mismatch -
v6-signature-by-v4-key       data.v6-by-v4.sig                  data.bin          v4-native.asc             FAIL mismatch -
v6-signature-by-v4-key-in-mixed data.v6-by-v4.sig               data.bin          mixed.asc                 FAIL mismatch -
v4-signature-by-v6-key       data.v4-by-v6.sig                  data.bin          ed25519.asc               FAIL mismatch -
v4-signature-by-v6-key-in-mixed data.v4-by-v6.sig               data.bin          mixed.pgp                 FAIL mismatch -
ed448-sha256                 data.ed448-sha256.sig              data.bin          ed448.asc                 FAIL weakhash -
ed448-other-key              data.ed448-sha512.sig              data.bin          ed25519.asc               FAIL nokey    -
rsa-other-key                data.rsa.sig                       data.bin          ed448.asc                 FAIL nokey    -
EOF
)

# Where OpenPGP.js's status and notarix's verdict disagree on purpose.
differences=$(
    cat <<'EOF'
v6-signature-by-v4-key OpenPGP.js takes a version 6 signature by a version 4 key; notarix counts version 6 signatures only from version 6 keys
v6-signature-by-v4-key-in-mixed OpenPGP.js takes a version 6 signature by a version 4 key; notarix counts version 6 signatures only from version 6 keys
v4-signature-by-v6-key OpenPGP.js takes a version 4 signature by a version 6 key; notarix counts only version 6 signatures from version 6 keys
v4-signature-by-v6-key-in-mixed OpenPGP.js takes a version 4 signature by a version 6 key; notarix counts only version 6 signatures from version 6 keys
EOF
)

verdicts=$(awk '{ print $1, $2, $3, $4 }' <<<"$cases" | js verify "$out")
: >"$out/cases.txt"
while read -r name signature data keyfile expect cause signer; do
    read -r _ verdict rc js_fpr < <(awk -v n="$name" '$1 == n' <<<"$verdicts")
    fpr=-
    [ "$signer" = - ] || fpr=$(signer_fpr "$signer")
    echo "$name $signature $data $keyfile $verdict $rc $expect $cause $fpr" >>"$out/cases.txt"
    # OpenPGP.js's signer is the one recorded.
    if [ "$rc" = 0 ] && [ "$expect" = PASS ] && [ "$js_fpr" != "$fpr" ]; then
        echo "$name: OpenPGP.js names $js_fpr as the signer, not $fpr" >&2
        exit 1
    fi
    listed=$(awk -v n="$name" '$1 == n' <<<"$differences")
    if { [ "$rc" = 0 ] && [ "$expect" = FAIL ]; } || { [ "$rc" != 0 ] && [ "$expect" = PASS ]; }; then
        [ -n "$listed" ] ||
            { echo "$name: OpenPGP.js says $verdict ($rc), notarix must $expect" >&2; exit 1; }
    elif [ -n "$listed" ]; then
        echo "$name: listed as a difference, but OpenPGP.js says $verdict ($rc)" >&2
        exit 1
    fi
done <<<"$cases"
echo "$differences" >"$out/known-differences.txt"
echo "openpgp $version" >"$out/openpgp-version.txt"

# Primary fingerprints per key file, in file order, and every key packet of the .asc key files;
# both checked against what OpenPGP.js reads.
packet_fprs() {  # key file: "<pub|sub> <fingerprint>" per key packet, from the packets
    python3 - "$out/$1" <<'EOF'
import sys
from pgp_packets import key_fingerprint, split
for kind, _, body in split(open(sys.argv[1], "rb").read()):
    if kind in (6, 14):
        print("pub" if kind == 6 else "sub", key_fingerprint(body).hex().upper())
EOF
}
: >"$out/fingerprints.txt"
: >"$out/key-packets.txt"
awk '{ print $4 }' "$out/cases.txt" | awk '!seen[$0]++' | while read -r keyfile; do
    twin=$keyfile
    case $keyfile in *.asc) twin=${keyfile%.asc}.pgp ;; esac
    ours=$(packet_fprs "$twin")
    listed=$(js keys "$out" "$keyfile")
    [ "$(awk '{ print $1, $3 }' <<<"$listed")" = "$ours" ] ||
        { echo "$keyfile: fingerprints differ from OpenPGP.js's" >&2; exit 1; }
    awk -v f="$keyfile" '$1 == "pub" { print f, $2 }' <<<"$ours" >>"$out/fingerprints.txt"
    case $keyfile in
    *.asc) awk -v f="$keyfile" '{ print f, $1, $3, $4, $5, $6 }' <<<"$listed" >>"$out/key-packets.txt" ;;
    esac
done

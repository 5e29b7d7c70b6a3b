#!/usr/bin/env bash
# Makes keys and detached signatures that a signer's restrictions or a key's strength refuse:
# critical notations and subpackets, and RSA keys too small or with an exponent nobody should
# trust. gpg makes what it will in a throw-away home at fixed (faked) times; ../pgp_craft.py
# builds the rest from openssl keys. Then records what gpgv says about each case and what
# notarix must say. Runs from anywhere and rewrites its results beside itself.
#
# Times: keys made 2024-01-01, signatures 2024-06-01.
# Keys (user id "Notarix <name> <<name>@notarix.invalid>"):
#   alice                RSA 2048 by gpg; signs with a notation, critical or not
#   rsa1024              RSA 1024 by gpg: weaker than today's advice, still verifies
#   crafted              RSA 2048 by openssl; signs with an unknown subpacket (type 100) marked
#                        critical, in the hashed area or in the unhashed one
#   critical-self-sig    RSA 2048 by openssl whose only user-id self-signature holds the same
#                        critical subpacket in its hashed area; followed by alice in its key
#                        file, so that the file loads
#   rsa768 rsa512        RSA 768 and 512 by openssl: too weak to be trusted
#   exponent-1           a 2048-bit modulus with exponent 1: the value that checks out is the
#                        padded digest itself, which anyone can write; its self-signature and
#                        signature are such values
#   exponent-65536       a 2048-bit modulus with an even exponent; its values are made with the
#                        private half of the modulus's own key (exponent 65537), so check out
#                        under none
# Data: data.bin (4000 octets). Signatures: data.<signer or what it holds>.sig. Key files:
# <key>.asc as exported beside <key>.pgp for gpg's keys; crafted key files are binary only.
#
# Records (as ../published/make-fixtures.sh writes them):
#   cases.txt   one line per case: "<case> <signature> <data> <key file> <gpgv verdict> <gpgv
#               exit status> <notarix verdict PASS|FAIL> <cause> <fingerprint>"; the gpgv verdict
#               is described in ../published/gpgv-verdict.sh. Causes: critical (a critical
#               subpacket or notation in the signature's hashed area), weak (the key is too weak
#               to be trusted), nokey (no key of the file may sign: its self-signature did not
#               count).
#   known-differences.txt  "<case> <reason>" for each case where gpgv's exit status (0 or not)
#               and notarix's verdict disagree on purpose
#   fingerprints.txt       "<key file> <fingerprint>" per primary key, in file order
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

created=1704067200  # 2024-01-01
signed=1717200000   # 2024-06-01
at() { echo "--faked-system-time=$1!"; }
quiet() { grep -v -e 'faked system time' >&2 || true; }
gpg_now() { gpg --batch --quiet --no-greeting --no-auto-check-trustdb "$@" 2> >(quiet); }
gpg_at() {  # gpg at a faked time
    local t=$1
    shift
    gpg_now --pinentry-mode loopback --passphrase '' "$(at "$t")" "$@"
}
uid() { echo "<$1@notarix.invalid>"; }
gen_key() {  # name bits
    printf '%s\n' "Key-Type: RSA" "Key-Length: $2" "Key-Usage: sign,cert" "Expire-Date: 0" \
        "Name-Real: Notarix $1" "Name-Email: $1@notarix.invalid" "%no-protection" "%commit" |
        gpg_at "$created" --gen-key
}
gen_key alice 2048
gen_key rsa1024 1024

python3 - "$out/data.bin" <<'EOF'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(bytes((i * 131 + 7) % 251 for i in range(4000)))
EOF

sign() {  # signer output [gpg options]
    local signer=$1 output=$2
    shift 2
    gpg_at "$signed" --yes --local-user "$(uid "$signer")" --digest-algo SHA256 "$@" \
        --output "$out/$output" --detach-sign "$out/data.bin"
}
sign alice data.critical-notation.sig --sig-notation '!name@notarix.invalid=1'
sign alice data.notation.sig --sig-notation 'name@notarix.invalid=1'
sign rsa1024 data.rsa1024.sig

for name in alice rsa1024; do
    gpg_now --export "$(uid "$name")" >"$out/$name.pgp"
    gpg_now --armor --export "$(uid "$name")" >"$out/$name.asc"
done

# The keys and signatures gpg will not make, from openssl keys.
for key in crafted critical-self-sig exponent; do
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$GNUPGHOME/$key.pem" \
        2>/dev/null
done
for bits in 768 512; do
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$bits -out "$GNUPGHOME/rsa$bits.pem" \
        2>/dev/null
done
python3 - "$GNUPGHOME" "$out" "$created" "$signed" <<'EOF'
import struct
import sys
from pgp_craft import RsaKey, key_with_user_id, packet, signature_v4, subpacket

keys, out = sys.argv[1], sys.argv[2]
created, signed = int(sys.argv[3]), int(sys.argv[4])
data = open(out + "/data.bin", "rb").read()
alice = open(out + "/alice.pgp", "rb").read()
critical = subpacket(0x80 | 100, b"\x01")  # type 100, of no defined meaning, marked critical


class ExponentOne(RsaKey):
    """With exponent 1 a signature value checks out when it is the padded digest itself."""

    def sign(self, digest):
        size = (self.n.bit_length() + 7) // 8
        info = bytes.fromhex("3031300d060960864801650304020105000420") + digest
        return int.from_bytes(b"\x00\x01" + b"\xff" * (size - len(info) - 3) + b"\x00" + info,
                              "big")


def write(name, octets):
    with open(f"{out}/{name}", "wb") as f:
        f.write(octets)


crafted = RsaKey(f"{keys}/crafted.pem", created)
write("crafted.pgp", key_with_user_id(crafted, "crafted", 0x03))
write("data.critical-hashed.sig", packet(2, signature_v4(crafted, 0x00, signed, data,
                                                         hashed=[critical])))
write("data.critical-unhashed.sig", packet(2, signature_v4(crafted, 0x00, signed, data,
                                                           unhashed=[critical])))

# The user id's certification as key_with_user_id makes it, with the critical subpacket added.
holder = RsaKey(f"{keys}/critical-self-sig.pem", created)
uid = b"Notarix critical-self-sig <critical-self-sig@notarix.invalid>"
certified = holder.hashed + b"\xb4" + struct.pack(">I", len(uid)) + uid
cert = signature_v4(holder, 0x13, created, certified, hashed=[subpacket(27, b"\x03"), critical])
write("critical-self-sig-then-alice.pgp",
      packet(6, holder.body) + packet(13, uid) + packet(2, cert) + alice)
write("data.critical-self-sig.sig", packet(2, signature_v4(holder, 0x00, signed, data)))

for name, key in (("rsa768", RsaKey(f"{keys}/rsa768.pem", created)),
                  ("rsa512", RsaKey(f"{keys}/rsa512.pem", created)),
                  ("exponent-1", ExponentOne(f"{keys}/exponent.pem", created, exponent=1)),
                  ("exponent-65536", RsaKey(f"{keys}/exponent.pem", created, exponent=65536))):
    write(f"{name}.pgp", key_with_user_id(key, name, 0x03))
    write(f"data.{name}.sig", packet(2, signature_v4(key, 0x00, signed, data)))
EOF

# Every armored key file holds the same keys as its binary twin.
for file in "$out"/*.asc; do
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

# Case table: name, signature, key file, notarix verdict, cause, signer's key file.
cases=$(
    cat <<'EOF'
critical-notation            data.critical-notation.sig     alice.asc                        FAIL critical -
notation                     data.notation.sig              alice.asc                        PASS -        alice.pgp
critical-subpacket-hashed    data.critical-hashed.sig       crafted.pgp                      FAIL critical -
critical-subpacket-unhashed  data.critical-unhashed.sig     crafted.pgp                      PASS -        crafted.pgp
critical-self-signature      data.critical-self-sig.sig     critical-self-sig-then-alice.pgp FAIL nokey    -
rsa1024                      data.rsa1024.sig               rsa1024.asc                      PASS -        rsa1024.pgp
rsa768                       data.rsa768.sig                rsa768.pgp                       FAIL weak     -
rsa512                       data.rsa512.sig                rsa512.pgp                       FAIL weak     -
rsa-exponent-1               data.exponent-1.sig            exponent-1.pgp                   FAIL weak     -
rsa-exponent-65536           data.exponent-65536.sig        exponent-65536.pgp               FAIL weak     -
EOF
)

# Where gpgv's exit status and notarix's verdict disagree on purpose.
differences=$(
    cat <<'EOF'
critical-subpacket-unhashed gpgv also honours a critical mark in the unhashed area, which anyone can add; notarix only where the signer's hash covers it
rsa768 gpgv takes an RSA key of 768 bits; notarix refuses keys under 1024 bits
rsa512 gpgv takes an RSA key of 512 bits; notarix refuses keys under 1024 bits
rsa-exponent-1 gpgv takes exponent 1, with which the padded digest is its own signature; notarix refuses it unchecked
EOF
)

: >"$out/cases.txt"
while read -r name signature keyfile expect cause signer; do
    read -r verdict rc < <(gpgv_verdict "$out" "$signature" data.bin "$keyfile")
    fpr=-
    [ "$signer" = - ] || fpr=$(signer_fpr "$signer")
    echo "$name $signature data.bin $keyfile $verdict $rc $expect $cause $fpr" >>"$out/cases.txt"
    listed=$(awk -v n="$name" '$1 == n' <<<"$differences")
    if { [ "$rc" = 0 ] && [ "$expect" = FAIL ]; } || { [ "$rc" != 0 ] && [ "$expect" = PASS ]; }; then
        [ -n "$listed" ] || { echo "$name: gpgv says $verdict ($rc), notarix must $expect" >&2; exit 1; }
    elif [ -n "$listed" ]; then
        echo "$name: listed as a difference, but gpgv says $verdict ($rc)" >&2
        exit 1
    fi
done <<<"$cases"
echo "$differences" >"$out/known-differences.txt"

: >"$out/fingerprints.txt"
awk '{ print $4 }' "$out/cases.txt" | awk '!seen[$0]++' | while read -r keyfile; do
    twin=$keyfile
    case $keyfile in *.asc) twin=${keyfile%.asc}.pgp ;; esac
    python3 - "$out/$twin" "$keyfile" >>"$out/fingerprints.txt" <<'EOF'
import sys
from pgp_packets import fingerprints
for fpr in fingerprints(open(sys.argv[1], "rb").read()):
    print(sys.argv[2], fpr)
EOF
done

#!/usr/bin/env bash
# Makes key files and detached signatures shaped as projects publish them, with gpg in a
# throw-away home at fixed (faked) times, plus the few that gpg will not make, built by
# ../pgp_craft.py with openssl keys; then records what gpgv says about each case and what notarix
# must say. Runs from anywhere and rewrites its results beside itself.
#
# Times: keys made 2024-01-01, signatures 2024-06-01, revocations 2024-07-01; only the cases
# about the future use 2090, so no verdict changes as the clock moves on.
# Keys (RSA 2048 unless noted; user id "Notarix <name> <<name>@notarix.invalid>"):
#   alice bob carol       plain signing keys; stranger, a signing key exported nowhere
#   expired-after         expires 2025-01-01, after it signed
#   expired-before        its expiry set to 2024-03-01 (by a self-signature of 2024-01-02),
#                         before it signed
#   revoked-superseded    revoked 2024-07-01, reason 1 (superseded)
#   revoked-compromised   revoked 2024-07-01, reason 2 (compromised)
#   subkey-signs          signing primary, its signing subkey signs
#   cert-only             certify-only primary, its signing subkey signs
#   subkey-revoked        certify-only primary, signing subkey revoked 2024-07-01 (reason 0)
#   subkey-expired        certify-only primary, signing subkey's expiry set to 2024-03-01 (by a
#                         binding of 2024-01-02), before it signed
#   late                  made 2024-07-01, after the signature dated 2024-06-01
#   from-2090             made 2090-01-01
#   big8192               RSA 8192, certify only; it certifies dave's user id
#   crafted               made by openssl (v3 and v4 signatures)
#   crafted-subkey        certify-only primary, signing subkey with its back-signature
#   no-backsig            the same without the back-signature in the subkey's binding
#   timewarp              its only self-signature dated 2023-12-01, before the key
# Data: data.bin (4000 octets), text-lf.txt (lines ending in LF). Signatures: data.<signer or
# oddity>.sig|.asc. Key files: <key or what is in it>.asc as exported, beside <same>.pgp, the
# same keys in binary; crafted key files are binary only. The cases are the table below.
#
# Records:
#   cases.txt   one line per case: "<case> <signature> <data> <key file> <gpgv verdict> <gpgv
#               exit status> <notarix verdict PASS|FAIL> <cause> <fingerprint>". The gpgv verdict
#               is described in gpgv-verdict.sh (gpgv reads K.pgp where the key file is K.asc).
#               The cause names the kind of failure, "-" for a pass: mismatch (the signature
#               does not match the data), nokey, expired (the key had expired when it signed),
#               key-newer (the key was made after the signature), revoked, future (the signature
#               is dated in the future), sig-expired, md5, nosig (the file holds no signature).
#               The fingerprint is the signer's primary key's (the first good signature's), "-"
#               for a failure.
#   known-differences.txt  "<case> <reason>" for each case where gpgv's exit status (0 or not)
#               and notarix's verdict disagree on purpose
#   fingerprints.txt       "<key file> <fingerprint>" per primary key, in file order
# check-gpgv.sh re-runs gpgv on every case and compares with cases.txt.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
export PYTHONPATH=$out/..
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'gpgconf --kill all >/dev/null 2>&1 || true; rm -rf "$GNUPGHOME"' EXIT
# shellcheck source=gpgv-verdict.sh
. "$out/gpgv-verdict.sh"
rm -f "$out"/*.asc "$out"/*.pgp "$out"/*.sig "$out"/*.bin "$out"/*.txt

created=1704067200   # 2024-01-01
next_day=1704153600  # 2024-01-02
signed=1717200000    # 2024-06-01
revoked=1719792000   # 2024-07-01
future=3786912000    # 2090-01-01
at() { echo "--faked-system-time=$1!"; }
# gpg's notes on the faked times, on keys made after them and on the MD5 signature are dropped.
quiet() { grep -v -e 'faked system time' -e 'time warp' -e 'MD5 is deprecated' >&2 || true; }
gpg_now() { gpg --batch --quiet --no-greeting --no-auto-check-trustdb "$@" 2> >(quiet); }
gpg_at() {  # gpg at a faked time
    local t=$1
    shift
    gpg_now --pinentry-mode loopback --passphrase '' "$(at "$t")" "$@"
}
gpg_answers() {  # gpg at a faked time, answering its questions from standard input
    local t=$1
    shift
    gpg --no-tty --quiet --no-greeting --no-auto-check-trustdb --pinentry-mode loopback \
        --passphrase '' "$(at "$t")" --command-fd 0 "$@" 2> >(quiet)
}

uid() { echo "<$1@notarix.invalid>"; }
gen_key() {  # time, name, then parameter lines
    local t=$1 name=$2
    shift 2
    printf '%s\n' "$@" "Name-Real: Notarix $name" "Name-Email: $name@notarix.invalid" \
        "%no-protection" "%commit" | gpg_at "$t" --enable-large-rsa --gen-key
}
sign_key() {  # name [expiry]
    gen_key "$created" "$1" "Key-Type: RSA" "Key-Length: 2048" "Key-Usage: sign,cert" \
        "Expire-Date: ${2:-0}"
}
subkey_key() {  # name primary-usage
    gen_key "$created" "$1" "Key-Type: RSA" "Key-Length: 2048" "Key-Usage: $2" \
        "Subkey-Type: RSA" "Subkey-Length: 2048" "Subkey-Usage: sign" "Expire-Date: 0"
}
fpr_of() {  # name [pub|sub]
    gpg_now --with-colons --fingerprint "$(uid "$1")" |
        awk -F: -v want="${2:-pub}" '$1 == "pub" || $1 == "sub" { kind = $1 }
            $1 == "fpr" && kind == want { print $10; exit }'
}

for name in alice bob carol stranger expired-before revoked-superseded revoked-compromised; do
    sign_key "$name"
done
sign_key expired-after 2025-01-01
subkey_key subkey-signs sign,cert
subkey_key cert-only cert
subkey_key subkey-revoked cert
subkey_key subkey-expired cert
gen_key "$revoked" late "Key-Type: RSA" "Key-Length: 2048" "Key-Usage: sign,cert" "Expire-Date: 0"
gen_key "$future" from-2090 "Key-Type: RSA" "Key-Length: 2048" "Key-Usage: sign,cert" \
    "Expire-Date: 0"
sign_key dave
gen_key "$created" big8192 "Key-Type: RSA" "Key-Length: 8192" "Key-Usage: cert" "Expire-Date: 0"
gpg_at "$next_day" --local-user "$(uid big8192)" --quick-sign-key "$(fpr_of dave)" >/dev/null

# Data.
python3 - "$out/data.bin" <<'EOF'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(bytes((i * 131 + 7) % 251 for i in range(4000)))
EOF
printf '%s\n' 'Release notes' '' 'Text-mode signatures hash every line ending as CR LF;' \
    'this file has LF line ends only.' >"$out/text-lf.txt"

sign() {  # time signer output data [gpg options]
    local t=$1 signer=$2 output=$3 data=$4
    shift 4
    gpg_at "$t" --yes --local-user "$signer" --digest-algo SHA256 "$@" --output "$out/$output" \
        --detach-sign "$out/$data"
}
for name in alice bob stranger expired-after expired-before revoked-superseded \
    revoked-compromised cert-only subkey-revoked subkey-expired dave; do
    sign "$signed" "$(uid "$name")" "data.$name.sig" data.bin
done
sign "$signed" "$(fpr_of subkey-signs sub)!" data.subkey-signs.sig data.bin
sign "$signed" "$(uid late)" data.late.sig data.bin --ignore-time-conflict
sign "$signed" "$(uid alice)" data.alice.asc data.bin --armor
sign "$signed" "$(uid bob)" data.bob.asc data.bin --armor
sign "$signed" "$(uid alice)" data.md5.sig data.bin --digest-algo MD5
sign "$signed" "$(uid alice)" data.sig-expired.sig data.bin --default-sig-expire 1d
sign "$future" "$(uid alice)" data.from-2090.sig data.bin
sign "$signed" "$(uid alice)" text-lf.alice.sig text-lf.txt --textmode

# What happened after signing, dated before or after the signatures.
gpg_at "$next_day" --quick-set-expire "$(fpr_of expired-before)" 2024-03-01
gpg_at "$next_day" --quick-set-expire "$(fpr_of subkey-expired)" 2024-03-01 \
    "$(fpr_of subkey-expired sub)"
revoke() {  # name, then the reason as gpg's menu numbers it (1 compromised, 2 superseded)
    printf 'y\n%s\n\ny\n' "$2" |
        gpg_answers "$revoked" --armor --output "$GNUPGHOME/$1.rev" --gen-revoke "$(uid "$1")"
    gpg_now --import "$GNUPGHOME/$1.rev"
}
revoke revoked-superseded 2
revoke revoked-compromised 1
printf 'key 1\nrevkey\ny\n0\n\ny\nsave\n' |
    gpg_answers "$revoked" --edit-key "$(uid subkey-revoked)" >/dev/null

# Key files: K.asc as exported, K.pgp the same keys in binary (what gpgv is given).
for name in alice bob carol expired-after expired-before revoked-superseded revoked-compromised \
    subkey-signs cert-only subkey-revoked subkey-expired late from-2090 dave big8192; do
    gpg_now --export "$(uid "$name")" >"$GNUPGHOME/$name.pgp"
    gpg_now --armor --export "$(uid "$name")" >"$GNUPGHOME/$name.asc"
done
key_file() {  # file, then key names: armored blocks with a line of text before each
    local file=$1
    shift
    for name in "$@"; do
        printf 'Key of %s:\n' "$name"
        cat "$GNUPGHOME/$name.asc"
        echo
    done >"$out/$file.asc"
    for name in "$@"; do cat "$GNUPGHOME/$name.pgp"; done >"$out/$file.pgp"
}
for name in alice expired-after expired-before revoked-superseded revoked-compromised \
    subkey-signs cert-only subkey-revoked subkey-expired late dave; do
    cp "$GNUPGHOME/$name.asc" "$out/$name.asc"
    cp "$GNUPGHOME/$name.pgp" "$out/$name.pgp"
done
key_file three-blocks alice bob carol
key_file from-2090-then-alice from-2090 alice
key_file big-cert-then-bob dave bob
key_file big-key-then-bob big8192 bob
gpg_now --enarmor <"$GNUPGHOME/bob.pgp" >"$out/armored-file.asc"
cp "$GNUPGHOME/bob.pgp" "$out/armored-file.pgp"

# Armor as newer tools and hand edits leave it: no CRC line, a header key nobody defined.
no_crc() { sed '/^=/d'; }
unknown_header() { sed '1a Foo: bar'; }
no_crc <"$out/data.alice.asc" >"$out/data.alice.no-crc.asc"
unknown_header <"$out/data.alice.asc" >"$out/data.alice.unknown-header.asc"
no_crc <"$out/data.alice.asc" | unknown_header >"$out/data.alice.no-crc-unknown-header.asc"
no_crc <"$out/alice.asc" >"$out/alice.no-crc.asc"
unknown_header <"$out/alice.asc" >"$out/alice.unknown-header.asc"
no_crc <"$out/alice.asc" | unknown_header >"$out/alice.no-crc-unknown-header.asc"
for variant in no-crc unknown-header no-crc-unknown-header; do
    cp "$out/alice.pgp" "$out/alice.$variant.pgp"
done

# Several signatures in one file, packets or armored blocks; the bad one has its last octet changed.
python3 - "$out/data.bob.sig" "$GNUPGHOME/data.bob-bad.sig" <<'EOF'
import sys
sig = bytearray(open(sys.argv[1], "rb").read())
sig[-1] ^= 1
open(sys.argv[2], "wb").write(sig)
EOF
cat "$out/data.alice.sig" "$out/data.bob.sig" >"$out/data.two-good.sig"
cat "$out/data.alice.sig" "$GNUPGHOME/data.bob-bad.sig" >"$out/data.good-and-bad.sig"
cat "$out/data.stranger.sig" "$out/data.alice.sig" >"$out/data.unknown-and-good.sig"
cat "$out/data.alice.asc" "$out/data.bob.asc" >"$out/data.two-blocks.asc"
{
    cat "$out/data.alice.asc"
    gpg_now --enarmor <"$GNUPGHOME/data.bob-bad.sig" |
        sed -e 's/ARMORED FILE/SIGNATURE/' -e '/^Comment:/d'
} >"$out/data.two-blocks-second-bad.asc"

# Marker packets (tag 10, "PGP"), before a signature and alone; a key given as the signature.
printf '\xa8\x03PGP' | cat - "$out/data.alice.sig" >"$out/data.marker-first.sig"
printf '\xa8\x03PGP' >"$out/data.marker-only.sig"
cp "$out/alice.asc" "$out/data.key-not-signature.asc"

# The cases gpg will not make, from openssl keys.
for key in crafted crafted-primary crafted-subkey no-backsig-primary no-backsig-subkey timewarp; do
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$GNUPGHOME/$key.pem" \
        2>/dev/null
done
python3 - "$GNUPGHOME" "$out" "$created" "$signed" <<'EOF'
import sys
from pgp_craft import RsaKey, key_with_user_id, packet, signature_v3, signature_v4, signing_subkey

keys, out = sys.argv[1], sys.argv[2]
created, signed = int(sys.argv[3]), int(sys.argv[4])
certified = 1701388800  # 2023-12-01, before the key
data = open(out + "/data.bin", "rb").read()
alice = open(out + "/alice.pgp", "rb").read()


def key(name):
    return RsaKey(f"{keys}/{name}.pem", created)


def write(name, octets):
    with open(f"{out}/{name}", "wb") as f:
        f.write(octets)


crafted = key("crafted")
write("crafted.pgp", key_with_user_id(crafted, "crafted", 0x03))
write("data.crafted-v3.sig", packet(2, signature_v3(crafted, 0x00, signed, data)))
write("data.crafted-v4.sig", packet(2, signature_v4(crafted, 0x00, signed, data)))

for name, back_signature in (("crafted-subkey", True), ("no-backsig", False)):
    primary = key("crafted-primary" if back_signature else "no-backsig-primary")
    sub = key("crafted-subkey" if back_signature else "no-backsig-subkey")
    write(f"{name}.pgp", key_with_user_id(primary, name, 0x01) + signing_subkey(primary, sub, back_signature))
    write(f"data.{name}.sig", packet(2, signature_v4(sub, 0x00, signed, data)))
# Followed by a usable key, so that the file loads and the signature meets no key.
write("no-backsig-then-alice.pgp", open(out + "/no-backsig.pgp", "rb").read() + alice)

timewarp = key("timewarp")
write("timewarp-then-alice.pgp", key_with_user_id(timewarp, "timewarp", 0x03, certified) + alice)
write("data.timewarp.sig", packet(2, signature_v4(timewarp, 0x00, signed, data)))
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

fpr_file() { python3 -c 'import sys; from pgp_packets import fingerprints
print(fingerprints(open(sys.argv[1], "rb").read())[0])' "$out/$1"; }
signer_fpr() {  # a gpg key's name, or a crafted key file
    case $1 in
    *.pgp) fpr_file "$1" ;;
    *) fpr_of "$1" ;;
    esac
}

# Case table: name, signature, data, key file, notarix verdict, cause, signer.
cases=$(
    cat <<'EOF'
three-blocks                 data.bob.sig                     data.bin     three-blocks.asc          PASS -           bob
armored-file                 data.bob.sig                     data.bin     armored-file.asc          PASS -           bob
key-expired-after-signing    data.expired-after.sig           data.bin     expired-after.asc         PASS -           expired-after
key-expired-before-signing   data.expired-before.sig          data.bin     expired-before.asc        FAIL expired     -
revoked-superseded-after     data.revoked-superseded.sig      data.bin     revoked-superseded.asc    PASS -           revoked-superseded
revoked-compromised          data.revoked-compromised.sig     data.bin     revoked-compromised.asc   FAIL revoked     -
subkey-signs                 data.subkey-signs.sig            data.bin     subkey-signs.asc          PASS -           subkey-signs
cert-only-primary            data.cert-only.sig               data.bin     cert-only.asc             PASS -           cert-only
subkey-revoked               data.subkey-revoked.sig          data.bin     subkey-revoked.asc        FAIL revoked     -
subkey-expired-before        data.subkey-expired.sig          data.bin     subkey-expired.asc        FAIL expired     -
crafted-subkey-backsig       data.crafted-subkey.sig          data.bin     crafted-subkey.pgp        PASS -           crafted-subkey.pgp
crafted-subkey-no-backsig    data.no-backsig.sig              data.bin     no-backsig-then-alice.pgp FAIL nokey       -
self-sig-before-key-first    data.alice.sig                   data.bin     timewarp-then-alice.pgp   PASS -           alice
self-sig-before-key-signs    data.timewarp.sig                data.bin     timewarp-then-alice.pgp   FAIL nokey       -
key-from-2090-first          data.alice.sig                   data.bin     from-2090-then-alice.asc  PASS -           alice
key-newer-than-signature     data.late.sig                    data.bin     late.asc                  FAIL key-newer   -
two-good                     data.two-good.sig                data.bin     three-blocks.pgp          PASS -           alice
good-and-bad                 data.good-and-bad.sig            data.bin     three-blocks.pgp          FAIL mismatch    -
unknown-and-good             data.unknown-and-good.sig        data.bin     three-blocks.pgp          PASS -           alice
unknown-only                 data.stranger.sig                data.bin     three-blocks.pgp          FAIL nokey       -
marker-first                 data.marker-first.sig            data.bin     alice.asc                 PASS -           alice
marker-only                  data.marker-only.sig             data.bin     alice.asc                 FAIL nosig       -
key-not-signature            data.key-not-signature.asc       data.bin     alice.asc                 FAIL nosig       -
text-mode-lf                 text-lf.alice.sig                text-lf.txt  alice.asc                 PASS -           alice
crafted-v4                   data.crafted-v4.sig              data.bin     crafted.pgp               PASS -           crafted.pgp
crafted-v3                   data.crafted-v3.sig              data.bin     crafted.pgp               PASS -           crafted.pgp
armored                      data.alice.asc                   data.bin     alice.asc                 PASS -           alice
armor-no-crc                 data.alice.no-crc.asc            data.bin     alice.no-crc.asc          PASS -           alice
armor-unknown-header         data.alice.unknown-header.asc    data.bin     alice.unknown-header.asc  PASS -           alice
armor-no-crc-unknown-header  data.alice.no-crc-unknown-header.asc data.bin alice.no-crc-unknown-header.asc PASS - alice
two-blocks                   data.two-blocks.asc              data.bin     three-blocks.asc          PASS -           alice
two-blocks-second-bad        data.two-blocks-second-bad.asc   data.bin     three-blocks.asc          FAIL mismatch    -
md5                          data.md5.sig                     data.bin     alice.asc                 FAIL md5         -
signature-expired            data.sig-expired.sig             data.bin     alice.asc                 FAIL sig-expired -
signature-from-2090          data.from-2090.sig               data.bin     alice.asc                 FAIL future      -
big-cert-then-signer         data.bob.sig                     data.bin     big-cert-then-bob.asc     PASS -           bob
big-cert-on-signer           data.dave.sig                    data.bin     dave.asc                  PASS -           dave
big-key-then-signer          data.bob.sig                     data.bin     big-key-then-bob.asc      PASS -           bob
EOF
)

# Where gpgv's exit status and notarix's verdict disagree on purpose.
differences=$(
    cat <<'EOF'
key-expired-before-signing gpgv says the key has expired by now, not that it had expired when it signed
revoked-compromised gpgv notes the revocation but keeps the signature good, whatever the reason
subkey-revoked gpgv notes the revocation but keeps the signature good, whatever the reason
subkey-expired-before gpgv says the subkey has expired by now, not that it had expired when it signed
unknown-and-good gpgv exits 2 when any signature's key is missing; notarix sets such a signature aside
armor-no-crc gpg 2.2 needs the CRC line: it checks the signature, then reads the END line as data
armor-no-crc-unknown-header gpg 2.2 needs the CRC line: it checks the signature, then reads the END line as data
signature-from-2090 gpgv does not refuse a signature dated in the future
EOF
)

: >"$out/cases.txt"
while read -r name signature data keyfile expect cause signer; do
    read -r verdict rc < <(gpgv_verdict "$out" "$signature" "$data" "$keyfile")
    fpr=-
    [ "$signer" = - ] || fpr=$(signer_fpr "$signer")
    echo "$name $signature $data $keyfile $verdict $rc $expect $cause $fpr" >>"$out/cases.txt"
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

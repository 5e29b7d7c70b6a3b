#!/usr/bin/env bash
# Makes the signer fixtures: pinned signers, a threshold of builders, one key in two key files
# with a revocation in one copy, and a gpg keybox. gpg works in throw-away homes at fixed (faked)
# times; gpgv cross-checks every verdict it has one for. Runs from anywhere and rewrites its
# results beside itself (README lists the cases and their verdicts).
#
# Times: keys made 2024-01-01, signatures 2024-06-01, the revocation 2024-07-01.
# Keys (user id "Notarix <name> <<name>@notarix.invalid>"), Ed25519 unless noted:
#   release    with a signing Ed25519 subkey; comaint; both in release/KEYS (release alone,
#              binary, in release/release.pgp)
#   b1 .. b5   builders: b1 and b2 in builders/keys-a.asc, b3 in builders/keys-b.asc, b4 and b5
#              in no key file
#   dup        in revocation/plain.asc as made, in revocation/revoked.asc with its revocation
#              (reason: key compromised, 2024-07-01)
#   kbx-rsa    RSA 2048, and kbx-ed (Ed25519): made in a home of their own, whose pubring.kbx
#              is keybox/pubring.kbx
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
kbxhome=$(mktemp -d)
work=$(mktemp -d)
cleanup() {
    gpgconf --kill all >/dev/null 2>&1 || true
    GNUPGHOME=$kbxhome gpgconf --kill all >/dev/null 2>&1 || true
    rm -rf "$GNUPGHOME" "$kbxhome" "$work"
}
trap cleanup EXIT
rm -rf "$out/release" "$out/builders" "$out/revocation" "$out/keybox"
mkdir -p "$out/release" "$out/builders" "$out/revocation" "$out/keybox"

created=1704067200 # 2024-01-01
signed=1717200000  # 2024-06-01
revoked=1719792000 # 2024-07-01
quiet() { grep -v -e 'faked system time' >&2 || true; }
gpg_now() { gpg --batch --quiet --no-greeting --no-auto-check-trustdb "$@" 2> >(quiet); }
gpg_at() {
    local t=$1
    shift
    gpg_now --pinentry-mode loopback --passphrase '' "--faked-system-time=$t!" "$@"
}
uid() { echo "<$1@notarix.invalid>"; }
gen_key() { # name, then parameter lines
    local name=$1
    shift
    printf '%s\n' "$@" "Expire-Date: 0" "Name-Real: Notarix $name" \
        "Name-Email: $name@notarix.invalid" "%no-protection" "%commit" |
        gpg_at "$created" --gen-key
}
ed25519() { gen_key "$1" "Key-Type: EDDSA" "Key-Curve: ed25519" "Key-Usage: sign" "${@:2}"; }
fpr_of() { # name [sub]: the primary key's (or the first subkey's) fingerprint
    local want=${2:+sub}
    gpg_now --with-colons --fingerprint --fingerprint "$(uid "$1")" |
        awk -F: -v want="${want:-pub}" '$1 == "pub" || $1 == "sub" { kind = $1 }
            $1 == "fpr" && kind == want { print $10; exit }'
}
# A detached binary signature by key (a fingerprint with "!" for that very key) over file.
sig_by() { gpg_at "$signed" --yes --local-user "$1!" --digest-algo SHA256 --output - --detach-sign "$2"; }
# ASCII armor for a signature: base64 lines of 64 and the CRC-24.
armor() {
    python3 -c '
import base64, sys
data = sys.stdin.buffer.read()
crc = 0xB704CE
for octet in data:
    crc ^= octet << 16
    for _ in range(8):
        crc <<= 1
        if crc & 0x1000000:
            crc ^= 0x1864CFB
crc &= 0xFFFFFF
body = base64.b64encode(data).decode()
print("-----BEGIN PGP SIGNATURE-----\n")
for i in range(0, len(body), 64):
    print(body[i:i + 64])
print("=" + base64.b64encode(crc.to_bytes(3, "big")).decode())
print("-----END PGP SIGNATURE-----")'
}
# gpgv's verdict (0: good) for a signature, data and key files (armored ones dearmored first).
gpgv_says() {
    local sig=$1 data=$2
    shift 2
    local rings=() i=0
    for keys in "$@"; do
        i=$((i + 1))
        if head -c 5 "$keys" | grep -q -- '-----'; then
            gpg_now --dearmor <"$keys" >"$work/ring$i.gpg"
        else
            cp "$keys" "$work/ring$i.gpg"
        fi
        rings+=(--keyring "$work/ring$i.gpg")
    done
    if gpgv "${rings[@]}" "$sig" "$data" >/dev/null 2>&1; then echo PASS; else echo FAIL; fi
}
expect_gpgv() { # expected verdict, then as gpgv_says
    local want=$1 got
    shift
    got=$(gpgv_says "$@")
    if [ "$got" != "$want" ]; then
        echo "gpgv says $got, not $want, for $*" >&2
        exit 1
    fi
}

# ---- release: a pinned signer among the keys of one KEYS file ----
ed25519 release "Subkey-Type: EDDSA" "Subkey-Curve: ed25519" "Subkey-Usage: sign"
ed25519 comaint
release=$(fpr_of release)
release_sub=$(fpr_of release sub)
comaint=$(fpr_of comaint)
gpg_now --armor --export "$(uid release)" "$(uid comaint)" >"$out/release/KEYS"
gpg_now --export "$(uid release)" >"$out/release/release.pgp" # binary, for tests that cut it
cd "$out/release"
printf 'notarix 1.0 release\n' >app-1.0.tar.gz
printf 'notarix 1.1 release\n' >app-1.1.tar.gz
printf 'something else\n' >"$work/other.txt"
sig_by "$release" app-1.0.tar.gz | armor >app-1.0.tar.gz.asc
sig_by "$comaint" app-1.1.tar.gz | armor >app-1.1.tar.gz.asc
# For the library's verdict table, all over app-1.0.tar.gz:
sig_by "$release_sub" app-1.0.tar.gz >by-subkey.sig
{ sig_by "$release" app-1.0.tar.gz; sig_by "$release_sub" app-1.0.tar.gz; } >key-and-subkey.sig
{ sig_by "$release" app-1.0.tar.gz; sig_by "$comaint" app-1.0.tar.gz; } >release-and-comaint.sig
{ sig_by "$release" app-1.0.tar.gz; sig_by "$comaint" "$work/other.txt"; } >release-good-comaint-bad.sig
{ sig_by "$release" "$work/other.txt"; sig_by "$comaint" app-1.0.tar.gz; } >release-bad-comaint-good.sig
printf '%s release\n%s release-subkey\n%s comaint\n' "$release" "$release_sub" "$comaint" \
    >fingerprints.txt
expect_gpgv PASS app-1.0.tar.gz.asc app-1.0.tar.gz KEYS
expect_gpgv PASS app-1.1.tar.gz.asc app-1.1.tar.gz KEYS
expect_gpgv PASS by-subkey.sig app-1.0.tar.gz KEYS
expect_gpgv PASS release-and-comaint.sig app-1.0.tar.gz KEYS
expect_gpgv FAIL release-good-comaint-bad.sig app-1.0.tar.gz KEYS

# ---- builders: a checksum list signed by five builders, three known, one of them bad ----
for b in b1 b2 b3 b4 b5; do ed25519 "$b"; done
gpg_now --armor --export "$(uid b1)" "$(uid b2)" >"$out/builders/keys-a.asc"
gpg_now --armor --export "$(uid b3)" >"$out/builders/keys-b.asc"
cd "$out/builders"
printf 'image one\n' >image-a.img
printf 'image two\n' >image-b.img
sha256sum image-a.img image-b.img >SHA256SUMS
{
    sig_by "$(fpr_of b1)" SHA256SUMS
    sig_by "$(fpr_of b2)" SHA256SUMS
    sig_by "$(fpr_of b3)" "$work/other.txt" # made over other content: bad
    sig_by "$(fpr_of b4)" SHA256SUMS
    sig_by "$(fpr_of b5)" SHA256SUMS
} | armor >SHA256SUMS.asc
for b in b1 b2 b3 b4 b5; do printf '%s %s\n' "$(fpr_of $b)" "$b"; done >fingerprints.txt
expect_gpgv FAIL SHA256SUMS.asc SHA256SUMS keys-a.asc keys-b.asc

# ---- revocation: one key in two key files, revoked in one copy ----
ed25519 dup
dup=$(fpr_of dup)
cd "$out/revocation"
gpg_now --armor --export "$(uid dup)" >plain.asc
printf 'signed before the revocation\n' >signed.txt
sig_by "$dup" signed.txt >signed.txt.sig
# gpg makes a revocation only when asked (not in batch mode): the answers come on its command fd.
printf 'y\n1\nkey compromised\n\ny\n' |
    gpg --no-tty --quiet --pinentry-mode loopback --passphrase '' "--faked-system-time=$revoked!" \
        --command-fd 0 --output "$work/dup.rev" --gen-revoke "$dup" 2> >(quiet)
gpg_now --import "$work/dup.rev"
gpg_now --armor --export "$(uid dup)" >revoked.asc
printf '%s dup\n' "$dup" >fingerprints.txt
expect_gpgv PASS signed.txt.sig signed.txt plain.asc
# gpgv does not hold a revocation against a signature (it says good, exit 0): notarix fails the
# file with key-revoked on purpose, so only the copy without the revocation is cross-checked.

# ---- keybox: gpg's own pubring.kbx holding an RSA and an Ed25519 key ----
GNUPGHOME=$kbxhome
gen_key kbx-rsa "Key-Type: RSA" "Key-Length: 2048" "Key-Usage: sign"
ed25519 kbx-ed
cd "$out/keybox"
cp "$GNUPGHOME/pubring.kbx" pubring.kbx
printf 'signed by the RSA key\n' >by-rsa.txt
printf 'signed by the Ed25519 key\n' >by-ed25519.txt
sig_by "$(fpr_of kbx-rsa)" by-rsa.txt >by-rsa.txt.sig
sig_by "$(fpr_of kbx-ed)" by-ed25519.txt >by-ed25519.txt.sig
printf '%s kbx-rsa\n%s kbx-ed\n' "$(fpr_of kbx-rsa)" "$(fpr_of kbx-ed)" >fingerprints.txt
expect_gpgv PASS by-rsa.txt.sig by-rsa.txt pubring.kbx
expect_gpgv PASS by-ed25519.txt.sig by-ed25519.txt pubring.kbx
echo "signer fixtures written to $out"

#!/usr/bin/env bash
# Makes signed checksum lists as releases publish them, with gpg in a throw-away home at fixed
# (faked) times and the lists written by sha256sum, sha512sum and their kin; then writes what
# notarix must say about each list (expected.txt) and has check-tools.sh hold gpgv and the
# checksum tools to it. Runs from anywhere and rewrites its results beside itself.
#
# Times: keys made 2024-01-01, signatures 2024-06-01, so no verdict changes as the clock moves on.
# Keys (user id "Notarix <name> <<name>@notarix.invalid>"), in keys/ring.asc unless noted:
#   signer     RSA 3072, signs most lists
#   other      Ed25519, signs txt-asc and the second signature of several-signers
#   stranger   RSA 3072, exported nowhere; signs wrong-key and first-found's .sig
# Cases: one folder each under cases/, holding the list, its signature and the files it names.
#   gnu-gpg               SHA256SUMS (one line "hex *name", sha256sum -b), binary SHA256SUMS.gpg
#   sha512-sign           SHA512SUMS, armored SHA512SUMS.sign
#   txt-asc               sha256sum.txt, armored sha256sum.txt.asc by other
#   clearsigned-bsd       CHECKSUM, clear-signed (SHA512), BSD form, comment lines, trailing
#                         spaces and a tab on comment lines
#   clearsigned-gnu-crlf  CHECKSUM, clear-signed (SHA256), GNU form, every line (armor too) ending
#                         in CR LF; names a file "-dash.txt"
#   clearsigned-dash      CHECKSUM, clear-signed, GNU form, with a line "-----" that the signed
#                         text carries dash-escaped ("- -----"); that line is not an entry
#   bad-signature         SHA256SUMS given one more (correct) line after it was signed: no entry
#                         may be checked
#   wrong-key             SHA256SUMS.sig by stranger
#   unsigned              SHA256SUMS alone
#   first-found           SHA256SUMS.sig by stranger beside a good SHA256SUMS.asc: .sig is the
#                         first one looked for, so the list fails
#   mixed-entries         SHA256SUMS naming a good file, a file changed after the list was made, a
#                         missing one, unsafe names (../outside.txt, which exists as
#                         cases/outside.txt and must never be opened; /etc/hostname; a drive
#                         letter; adir/../good.txt), a file in a folder, a name with spaces, a
#                         non-ASCII name, a name with a backslash (a "\"-escaped line), a line
#                         that is not an entry and a folder (adir)
#   mixed-digests         CHECKSUMS, with CHECKSUMS.sig: BSD lines for each of MD5 SHA1 SHA224
#                         SHA256 SHA384 SHA512, then GNU lines of each of those digest lengths
#   md5-only              MD5SUMS by md5sum, MD5SUMS.sig
#   nothing-present       SHA256SUMS whose files are all absent
#   big                   SHA256SUMS of 2,000 files of 4 KiB; the files are not committed:
#                         cases/big/make-files.sh DIR makes them
#   several-signers       SHA256SUMS.asc: signer's and other's armored signatures, one after the
#                         other
# Signatures are SHA-256 unless noted. On Windows a "\" separates folders, so back\slash.txt of
# mixed-entries names a file that is not there; expected.txt gives the verdicts on Linux.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
work=$(mktemp -d)
trap 'gpgconf --kill all >/dev/null 2>&1 || true; rm -rf "$GNUPGHOME" "$work"' EXIT
rm -rf "$out/keys" "$out/expected.txt"
find "$out/cases" -mindepth 1 ! -path "$out/cases/big" ! -path "$out/cases/big/make-files.sh" \
    -delete 2>/dev/null || true
mkdir -p "$out/keys" "$out/cases"

created=1704067200 # 2024-01-01
signed=1717200000  # 2024-06-01
at() { echo "--faked-system-time=$1!"; }
# gpg's notes on the faked time are dropped.
quiet() { grep -v -e 'faked system time' >&2 || true; }
gpg_now() { gpg --batch --quiet --no-greeting --no-auto-check-trustdb "$@" 2> >(quiet); }
gpg_at() { # gpg at a faked time
    local t=$1
    shift
    gpg_now --pinentry-mode loopback --passphrase '' "$(at "$t")" "$@"
}
uid() { echo "<$1@notarix.invalid>"; }
gen_key() { # name, then parameter lines
    local name=$1
    shift
    printf '%s\n' "$@" "Key-Usage: sign" "Expire-Date: 0" "Name-Real: Notarix $name" \
        "Name-Email: $name@notarix.invalid" "%no-protection" "%commit" |
        gpg_at "$created" --gen-key
}
fpr_of() { # name: the primary key's fingerprint
    gpg_now --with-colons --fingerprint "$(uid "$1")" | awk -F: '$1 == "fpr" { print $10; exit }'
}
gen_key signer "Key-Type: RSA" "Key-Length: 3072"
gen_key other "Key-Type: EDDSA" "Key-Curve: ed25519"
gen_key stranger "Key-Type: RSA" "Key-Length: 3072"
gpg_now --armor --export "$(uid signer)" "$(uid other)" >"$out/keys/ring.asc"

under_cases() { # a path relative to cases/, or an absolute one
    case $1 in
    /*) echo "$1" ;;
    *) echo "$out/cases/$1" ;;
    esac
}
sign() { # signer list output [gpg options]: a detached signature over cases/list
    local signer=$1 list=$2 output=$3
    shift 3
    gpg_at "$signed" --yes --local-user "$(uid "$signer")" --digest-algo SHA256 "$@" \
        --output "$(under_cases "$output")" --detach-sign "$out/cases/$list"
}
clearsign() { # signer digest text output
    gpg_at "$signed" --yes --local-user "$(uid "$1")" --digest-algo "$2" \
        --output "$(under_cases "$4")" --clearsign "$3"
}
case_dir() { # name: makes the case's folder and goes there
    mkdir -p "$out/cases/$1"
    cd "$out/cases/$1"
}
text() { # file, then lines
    local file=$1
    shift
    printf '%s\n' "$@" >"$file"
}

case_dir gnu-gpg
text alpha.txt 'Release 1.0' 'alpha'
printf '\x00\x01\x02binary\xff\xfe' >beta.bin
{
    sha256sum alpha.txt
    sha256sum -b beta.bin
} >SHA256SUMS
sign signer gnu-gpg/SHA256SUMS gnu-gpg/SHA256SUMS.gpg

case_dir sha512-sign
text image.iso 'not really an image'
text image.iso.manifest 'image.iso' 'size: 20'
sha512sum image.iso image.iso.manifest >SHA512SUMS
sign signer sha512-sign/SHA512SUMS sha512-sign/SHA512SUMS.sign --armor

case_dir txt-asc
text setup.exe 'MZ pretend'
text README 'Read me first.'
sha256sum setup.exe README >sha256sum.txt
sign other txt-asc/sha256sum.txt txt-asc/sha256sum.txt.asc --armor

case_dir clearsigned-bsd
text alpha.txt 'alpha'
text beta.txt 'beta'
{
    printf '%s\n' '# Release 1.0 checksums   ' '# SHA-256, BSD form	'
    sha256sum --tag alpha.txt
    printf '%s\n' '#  '
    sha256sum --tag beta.txt
} >"$work/bsd.txt"
clearsign signer SHA512 "$work/bsd.txt" clearsigned-bsd/CHECKSUM

case_dir clearsigned-gnu-crlf
text ./-dash.txt 'a name that starts with a dash'
text plain.txt 'plain'
{
    printf '%s\n' '# written on Windows'
    sha256sum -- -dash.txt plain.txt
} | sed 's/$/\r/' >"$work/crlf.txt"
clearsign signer SHA256 "$work/crlf.txt" "$work/crlf.asc"
sed 's/\r*$/\r/' "$work/crlf.asc" >CHECKSUM

case_dir clearsigned-dash
text ./-dash.txt 'a name that starts with a dash'
text plain.txt 'plain'
{
    sha256sum -- -dash.txt
    printf '%s\n' '-----'
    sha256sum plain.txt
} >"$work/dash.txt"
clearsign signer SHA256 "$work/dash.txt" clearsigned-dash/CHECKSUM
if ! grep -qx -- '- -----' CHECKSUM; then
    echo "clearsigned-dash: gpg did not escape the dash line" >&2
    exit 1
fi

case_dir bad-signature
text alpha.txt 'alpha'
text beta.txt 'beta'
sha256sum alpha.txt >SHA256SUMS
sign signer bad-signature/SHA256SUMS bad-signature/SHA256SUMS.sig
sha256sum beta.txt >>SHA256SUMS

case_dir wrong-key
text alpha.txt 'alpha'
sha256sum alpha.txt >SHA256SUMS
sign stranger wrong-key/SHA256SUMS wrong-key/SHA256SUMS.sig

case_dir unsigned
text alpha.txt 'alpha'
sha256sum alpha.txt >SHA256SUMS

case_dir first-found
text alpha.txt 'alpha'
sha256sum alpha.txt >SHA256SUMS
sign stranger first-found/SHA256SUMS first-found/SHA256SUMS.sig
sign signer first-found/SHA256SUMS first-found/SHA256SUMS.asc --armor

text "$out/cases/outside.txt" 'outside the list folder: never opened'
case_dir mixed-entries
empty=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
text good.txt 'good'
text changed.txt 'as it was listed'
text missing.txt 'deleted after the list was made'
mkdir adir
text adir/inside.txt 'in a folder'
text 'my file.txt' 'spaces'
text café.txt 'not ASCII'
text 'back\slash.txt' 'backslash'
{
    sha256sum good.txt changed.txt missing.txt ../outside.txt
    echo "$empty  /etc/hostname"
    echo "$empty  C:/notarix/drive.txt"
    sha256sum adir/../good.txt adir/inside.txt 'my file.txt' café.txt 'back\slash.txt'
    echo 'not a checksum line'
    echo "$empty  adir"
} >SHA256SUMS
text changed.txt 'changed after the list was made'
rm missing.txt
sign signer mixed-entries/SHA256SUMS mixed-entries/SHA256SUMS.sig

case_dir mixed-digests
for algo in md5 sha1 sha224 sha256 sha384 sha512; do
    text "tag-$algo.txt" "tagged $algo"
    text "len-$algo.txt" "untagged $algo"
done
{
    for algo in md5 sha1 sha224 sha256 sha384 sha512; do "${algo}sum" --tag "tag-$algo.txt"; done
    for algo in md5 sha1 sha224 sha256 sha384 sha512; do "${algo}sum" "len-$algo.txt"; done
} >CHECKSUMS
sign signer mixed-digests/CHECKSUMS mixed-digests/CHECKSUMS.sig

case_dir md5-only
text alpha.txt 'alpha'
text beta.txt 'beta'
md5sum alpha.txt beta.txt >MD5SUMS
sign signer md5-only/MD5SUMS md5-only/MD5SUMS.sig

case_dir nothing-present
text image-amd64.iso 'amd64'
text image-arm64.iso 'arm64'
sha256sum image-amd64.iso image-arm64.iso >SHA256SUMS
rm image-amd64.iso image-arm64.iso
sign signer nothing-present/SHA256SUMS nothing-present/SHA256SUMS.sig

case_dir big
bash make-files.sh "$work/big"
(cd "$work/big" && sha256sum f*) >SHA256SUMS
sign signer big/SHA256SUMS big/SHA256SUMS.sig

case_dir several-signers
text alpha.txt 'alpha'
sha256sum alpha.txt >SHA256SUMS
sign signer several-signers/SHA256SUMS "$work/signer.asc" --armor
sign other several-signers/SHA256SUMS "$work/other.asc" --armor
cat "$work/signer.asc" "$work/other.asc" >SHA256SUMS.asc
cd "$out"

signer=$(fpr_of signer)
other=$(fpr_of other)
{
    cat <<'EOF'
# What notarix must say about each list under cases/, on Linux; made by make-fixtures.sh and
# checked against gpgv and sha256sum/sha512sum/md5sum (and their kin) by check-tools.sh.
#
# One line per case:
#   <case> <list file> <exit status> <signature PASS|FAIL> <cause or -> <fingerprint or ->
# The fingerprint is the signer's primary key's (the first good signature's), "-" on a failure.
# Signature causes: mismatch (the list is not what was signed), nokey (no key of the key file
# made it), unsigned (no signature beside the list and the list is not clear-signed).
# Then, when the signature passed, one line per entry in list order:
#   "  <PASS|FAIL|INFO> <name> <cause or ->"
# The name is everything between the first and the last word, as listed (GNU escapes undone);
# for a line that is not an entry it is the whole line. Entry causes: mismatch (the digest
# differs), unreadable (cannot be read, e.g. a folder), unsafe (absolute, drive letter or ".."
# component: never opened), not-an-entry, absent (INFO: the file is not there). A list where
# nothing listed is present ends with "  FAIL <list file> nothing-present".
# Comment lines ("#") are no entries and get no line. Exit status: 0 when the signature and
# every present entry passed, 1 when some passed and some failed, 2 when nothing passed, 255
# when nothing could be checked.
EOF
    sed -e "s/@signer@/$signer/" -e "s/@other@/$other/" <<'EOF'
gnu-gpg SHA256SUMS 0 PASS - @signer@
  PASS alpha.txt -
  PASS beta.bin -
sha512-sign SHA512SUMS 0 PASS - @signer@
  PASS image.iso -
  PASS image.iso.manifest -
txt-asc sha256sum.txt 0 PASS - @other@
  PASS setup.exe -
  PASS README -
clearsigned-bsd CHECKSUM 0 PASS - @signer@
  PASS alpha.txt -
  PASS beta.txt -
clearsigned-gnu-crlf CHECKSUM 0 PASS - @signer@
  PASS -dash.txt -
  PASS plain.txt -
clearsigned-dash CHECKSUM 1 PASS - @signer@
  PASS -dash.txt -
  FAIL ----- not-an-entry
  PASS plain.txt -
bad-signature SHA256SUMS 2 FAIL mismatch -
wrong-key SHA256SUMS 2 FAIL nokey -
unsigned SHA256SUMS 2 FAIL unsigned -
first-found SHA256SUMS 2 FAIL nokey -
mixed-entries SHA256SUMS 1 PASS - @signer@
  PASS good.txt -
  FAIL changed.txt mismatch
  INFO missing.txt absent
  FAIL ../outside.txt unsafe
  FAIL /etc/hostname unsafe
  FAIL C:/notarix/drive.txt unsafe
  FAIL adir/../good.txt unsafe
  PASS adir/inside.txt -
  PASS my file.txt -
  PASS café.txt -
  PASS back\slash.txt -
  FAIL not a checksum line not-an-entry
  FAIL adir unreadable
mixed-digests CHECKSUMS 0 PASS - @signer@
  PASS tag-md5.txt -
  PASS tag-sha1.txt -
  PASS tag-sha224.txt -
  PASS tag-sha256.txt -
  PASS tag-sha384.txt -
  PASS tag-sha512.txt -
  PASS len-md5.txt -
  PASS len-sha1.txt -
  PASS len-sha224.txt -
  PASS len-sha256.txt -
  PASS len-sha384.txt -
  PASS len-sha512.txt -
md5-only MD5SUMS 0 PASS - @signer@
  PASS alpha.txt -
  PASS beta.txt -
nothing-present SHA256SUMS 1 PASS - @signer@
  INFO image-amd64.iso absent
  INFO image-arm64.iso absent
  FAIL SHA256SUMS nothing-present
EOF
    echo "big SHA256SUMS 0 PASS - $signer"
    for i in $(seq 1 2000); do printf '  PASS f%04d -\n' "$i"; done
    echo "several-signers SHA256SUMS 0 PASS - $signer"
    echo "  PASS alpha.txt -"
} >"$out/expected.txt"

bash "$out/check-tools.sh" "$out"

#!/usr/bin/env bash
# Checks the packages scripts/package.sh made, as a user meets them.
#   deb: its files and Depends, lintian (an error fails, warnings are shown), and the program
#        unpacked into a scratch root (dpkg -x): --version, then one verification of the example.
#   zip: its files, and notarix.exe from it under wine (WINEPREFIX, a running wine server):
#        --version, then one verification of the example.
# Usage: tests/package/check-packages.sh VERSION [deb FILE] [zip FILE]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$1
shift
key=$root/examples/keys/example-key.asc
signed=$root/examples/signed
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The fingerprint as the PASS line shows it: five groups of eight digits.
fingerprint=$(sed 's/.\{8\}/& /g; s/ $//' "$root/examples/keys/example-key.fingerprint" | head -c 44)

# Runs a program; its output in $out, its status in $status. The output goes through a file:
# a wine service process started by the run would hold a pipe open for as long as the server.
run() {
    status=0
    "$@" >"$scratch/run.out" 2>&1 </dev/null || status=$?
    out=$(cat "$scratch/run.out")
}

check_version_output() {
    local what=$1
    [ "$status" -eq 0 ] || fail "$what --version: status $status: $out"
    [ "$(sed -n 1p <<<"$out" | tr -d '\r')" = "Notarix $version" ] || fail "$what --version: $out"
    sed -n 2p <<<"$out" | grep -q '^OpenSSL 3\.' || fail "$what --version, no OpenSSL line: $out"
    grep -q 'Apache License, Version 2.0' <<<"$out" || fail "$what --version, no licence: $out"
}

check_deb() {
    local deb=$1
    [ "$(basename "$deb")" = "notarix_${version}_amd64.deb" ] || fail "deb named $(basename "$deb")"
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q 'libc6 (>= ' <<<"$depends" && grep -q 'libssl3 (>= ' <<<"$depends" ||
        fail "deb Depends: $depends"
    local files
    files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
    for f in ./usr/bin/notarix ./usr/share/man/man1/notarix.1.gz ./usr/share/doc/notarix/README.md \
        ./usr/share/doc/notarix/copyright ./usr/share/doc/notarix/changelog.gz \
        ./usr/share/doc/notarix/notarix-result.schema.json; do
        grep -qx "$f" <<<"$files" || fail "deb lacks $f"
    done

    # Errors fail; warnings and the rest are shown. (Lintian warns when run as root.)
    local tags
    tags=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    [ -z "$tags" ] || echo "lintian: $tags"
    if grep -q '^E: ' <<<"$tags"; then
        fail "lintian reports errors"
    fi

    dpkg -x "$deb" "$scratch/deb"
    local notarix=$scratch/deb/usr/bin/notarix
    run "$notarix" --version
    check_version_output deb
    zcat "$scratch/deb/usr/share/man/man1/notarix.1.gz" | grep -q "^\.TH NOTARIX 1 .*\"Notarix $version\"" ||
        fail "deb man page does not carry $version"
    run "$notarix" -k "$key" -f "$signed/hello.txt"
    [ "$status" -eq 0 ] && grep -qF "[PASS]:Good Signature. File path: $signed/hello.txt.sig, Public key fingerprint: $fingerprint." <<<"$out" ||
        fail "deb notarix on the example: status $status: $out"
    echo "deb: $(basename "$deb") unpacked and run: --version and a PASS on the example"
}

check_zip() {
    local zip=$1 top=notarix-$version-win64
    [ "$(basename "$zip")" = "$top.zip" ] || fail "zip named $(basename "$zip")"
    mkdir -p "$scratch/zip"
    (cd "$scratch/zip" && cmake -E tar xf "$zip")
    for f in notarix.exe README.md LICENSE LICENSE-OpenSSL.txt; do
        [ -f "$scratch/zip/$top/$f" ] || fail "zip lacks $top/$f"
    done
    # OpenSSL 3 is under the Apache License 2.0: its LICENSE.txt is that text.
    grep -q 'Apache License' "$scratch/zip/$top/LICENSE-OpenSSL.txt" || fail "zip: OpenSSL's licence text"

    # The example beside the program, named relative to it as a Windows user would.
    cp "$key" "$signed/hello.txt" "$signed/hello.txt.sig" "$scratch/zip/$top/"
    cd "$scratch/zip/$top"
    run wine notarix.exe --version
    check_version_output zip
    run wine notarix.exe -k example-key.asc -f hello.txt
    [ "$status" -eq 0 ] && grep -qF "[PASS]:Good Signature. File path: hello.txt.sig, public key fingerprint: $fingerprint" <<<"$out" ||
        fail "zip notarix.exe on the example: status $status: $out"
    cd "$root"
    echo "zip: $(basename "$zip") unpacked and run under wine: --version and a PASS on the example"
}

while [ $# -gt 0 ]; do
    case $1 in
        deb) check_deb "$2" ;;
        zip) check_zip "$2" ;;
        *) fail "unknown package kind '$1'" ;;
    esac
    shift 2
done

#!/usr/bin/env bash
# The cost of one signature check per algorithm: each fixture signature of tests/data/algorithms
# (a 4000-octet file) verified 200 times against its own key file, beside RSA-2048 and RSA-4096
# (tests/data/keyring, a 5000-octet file); then a 1 GiB file signed with Ed25519 and with
# RSA-4096 (SHA-256 both), which must cost the same: the hashing, not the algorithm.
#   bench/algorithms-bench.sh <build dir configured with -DNOTARIX_BUILD_BENCH=ON>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
bench="$build/bench/bench_keyring"
[ -x "$bench" ] || { echo "build $bench first (-DNOTARIX_BUILD_BENCH=ON)" >&2; exit 2; }
a=$root/tests/data/algorithms
k=$root/tests/data/keyring

echo "one signature, best and mean of 200 (microseconds):"
run() {  # label keys data signature
    printf '  %-18s %s\n' "$1" "$("$bench" repeat "$2" "$3" "$4" 200)"
}
run RSA-2048 "$k/rsa2048.pgp" "$k/data.bin" "$k/data.rsa2048-sha256.sig"
run RSA-4096 "$k/rsa4096.pgp" "$k/data.bin" "$k/data.rsa4096-sha256.sig"
for key in ed25519 nistp256 nistp384 nistp521 brainpoolP256r1 brainpoolP384r1 brainpoolP512r1 \
    secp256k1 dsa1024 dsa2048 dsa3072; do
    run "$key" "$a/$key.pgp" "$a/data.bin" "$a/data.$key.sig"
done

work=$(mktemp -d /tmp/notarix-algorithms-bench.XXXXXX)
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
trap 'gpgconf --kill all >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
gpg_q() { gpg --batch --quiet --pinentry-mode loopback --passphrase '' "$@" 2>/dev/null; }
gpg_q --quick-gen-key 'Bench Ed25519 <ed@notarix.invalid>' ed25519 sign never
gpg_q --quick-gen-key 'Bench 4096 <rsa@notarix.invalid>' rsa4096 sign never
head -c $((1 << 30)) /dev/urandom >"$work/big.bin"
for who in ed rsa; do
    gpg_q --export "$who@notarix.invalid" >"$work/$who.pgp"
    gpg_q --digest-algo SHA256 --local-user "$who@notarix.invalid" --output "$work/$who.sig" \
        --detach-sign "$work/big.bin"
done
echo
echo "1 GiB file, three rounds (seconds):"
for round in 1 2 3; do
    ed=$("$bench" verify "$work/ed.pgp" "$work/big.bin" "$work/ed.sig")
    rsa=$("$bench" verify "$work/rsa.pgp" "$work/big.bin" "$work/rsa.sig")
    echo "  round $round: Ed25519 ${ed#verify } | RSA-4096 ${rsa#verify }"
done

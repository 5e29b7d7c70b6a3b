#!/usr/bin/env bash
# Times `notarix -c` on signed checksum lists beside the tools a user runs today, in one run,
# rounds interleaved so that a busy moment of the machine falls on every tool alike:
#   (a) the fixture list of 2,000 files of 4 KiB (tests/data/checksums/cases/big): notarix -k
#       KEY -c SHA256SUMS against `sha256sum -c SHA256SUMS`, with gpgv on the list's signature
#       for reference; goal: notarix at least as fast as sha256sum -c.
#   (b) a signed list naming one 1 GiB file: notarix -c against `openssl dgst -sha256` of that
#       file, page cache warm; goal: notarix at most 1.1 times openssl.
# Each figure is the median wall time of the rounds.
# Usage: bench/checksums-bench.sh [path to notarix]   (default: build/linux/notarix; a Release or
#        RelWithDebInfo build)
# Environment: NOTARIX_BENCH_ROUNDS (default 7). The files live in a temporary folder on disk
# (under TMPDIR), removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
notarix=$(realpath "${1:-build/linux/notarix}")
rounds=${NOTARIX_BENCH_ROUNDS:-7}
[ -x "$notarix" ] || { echo "no notarix at $notarix" >&2; exit 2; }
fixtures=$PWD/tests/data/checksums

work=$(mktemp -d "${TMPDIR:-/tmp}/notarix-checksums-bench.XXXXXX")
home=$work/gnupg
trap 'gpgconf --homedir "$home" --kill all >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
mkdir -m 700 "$home"
gpg_() { gpg --homedir "$home" --batch --quiet --pinentry-mode loopback --passphrase '' "$@"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs);" \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "openssl: $(openssl version); $(sha256sum --version | head -1)"

now() { date +%s%N; }
# Appends the wall time of one run of a command, in seconds, to the file $1.
timed() {
    local out=$1 s e
    shift
    s=$(now)
    "$@" >/dev/null 2>&1 || true
    e=$(now)
    echo "($e - $s) / 1000000000" | bc -l >>"$out"
}
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { echo "$1 / $2" | bc -l; }

# (a) The fixture list and its 2,000 files.
list=$work/list
mkdir -p "$list"
cp "$fixtures/cases/big/SHA256SUMS" "$fixtures/cases/big/SHA256SUMS.sig" "$list/"
"$fixtures/cases/big/make-files.sh" "$list"
gpg --dearmor <"$fixtures/keys/ring.asc" >"$work/ring.gpg"
key=$fixtures/keys/ring.asc
# Correct before timed: notarix passes all 2,000 entries, as sha256sum -c does.
status=0
"$notarix" -k "$key" -c "$list/SHA256SUMS" >"$work/a.out" 2>&1 || status=$?
passed=$(grep -c '^\[PASS\]:Good Checksum' "$work/a.out" || true)
if [ "$status" -ne 0 ] || [ "$passed" -ne 2000 ]; then
    echo "notarix -c on the 2,000-file list: exit $status, $passed entries passed" >&2
    exit 1
fi
(cd "$list" && sha256sum --quiet -c SHA256SUMS)
gpgv --quiet --keyring "$work/ring.gpg" "$list/SHA256SUMS.sig" "$list/SHA256SUMS" 2>/dev/null

run_notarix_a() { "$notarix" -k "$key" -c "$list/SHA256SUMS"; }
run_sha256sum_a() { (cd "$list" && sha256sum -c SHA256SUMS); }
run_gpgv_a() { gpgv --keyring "$work/ring.gpg" "$list/SHA256SUMS.sig" "$list/SHA256SUMS"; }
echo "(a) 2,000 files of 4 KiB: $rounds rounds..."
for r in $(seq 1 "$rounds"); do
    # A different tool goes first in each round.
    case $((r % 3)) in
        0) order="notarix sha256sum gpgv" ;;
        1) order="sha256sum gpgv notarix" ;;
        *) order="gpgv notarix sha256sum" ;;
    esac
    for tool in $order; do
        timed "$work/a.$tool" "run_${tool}_a"
    done
done

# (b) One 1 GiB file, named by a list signed with a throw-away key.
echo "(b) making a 1 GiB file and its signed list..."
gpg_ --quick-gen-key 'Notarix Bench <bench@notarix.invalid>' rsa2048 sign never
gpg_ --export >"$work/bench.pgp"
big=$work/big
mkdir -p "$big"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$big/image.iso"
(cd "$big" && sha256sum image.iso >SHA256SUMS)
gpg_ --detach-sign --digest-algo SHA256 -o "$big/SHA256SUMS.sig" "$big/SHA256SUMS"
cat "$big/image.iso" >/dev/null # warm the page cache for both tools
status=0
"$notarix" -k "$work/bench.pgp" -c "$big/SHA256SUMS" >"$work/b.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^\[PASS\]:Good Checksum' "$work/b.out"; then
    echo "notarix -c on the 1 GiB list: exit $status" >&2
    cat "$work/b.out" >&2
    exit 1
fi
run_notarix_b() { "$notarix" -k "$work/bench.pgp" -c "$big/SHA256SUMS"; }
run_openssl_b() { openssl dgst -sha256 "$big/image.iso"; }
echo "(b) 1 GiB file: $rounds rounds..."
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) -eq 0 ]; then order="notarix openssl"; else order="openssl notarix"; fi
    for tool in $order; do
        timed "$work/b.$tool" "run_${tool}_b"
    done
done

an=$(median "$work/a.notarix")
as=$(median "$work/a.sha256sum")
ag=$(median "$work/a.gpgv")
bn=$(median "$work/b.notarix")
bo=$(median "$work/b.openssl")
ra=$(ratio "$an" "$as")
rb=$(ratio "$bn" "$bo")
verdict() { if (($(echo "$1 <= $2" | bc -l))); then echo met; else echo MISSED; fi; }
echo
echo "Median wall times of $rounds rounds (seconds):"
printf '%-34s %9s %-26s %9s %7s  %s\n' workload notarix reference time ratio goal
printf '%-34s %9.3f %-26s %9.3f %7.2f  %s\n' "(a) 2,000 x 4 KiB, signed list" "$an" \
    "sha256sum -c" "$as" "$ra" "ratio <= 1.00: $(verdict "$ra" 1.00)"
printf '%-34s %9s %-26s %9.3f %7.2f  %s\n' "" "" "gpgv (list signature)" "$ag" \
    "$(ratio "$an" "$ag")" "(reference)"
printf '%-34s %9s %-26s %9.3f %7.2f  %s\n' "" "" "gpgv + sha256sum -c" \
    "$(echo "$ag + $as" | bc -l)" "$(ratio "$an" "$(echo "$ag + $as" | bc -l)")" \
    "(what users run today)"
printf '%-34s %9.3f %-26s %9.3f %7.2f  %s\n' "(b) 1 GiB file, signed list" "$bn" \
    "openssl dgst -sha256" "$bo" "$rb" "ratio <= 1.10: $(verdict "$rb" 1.10)"

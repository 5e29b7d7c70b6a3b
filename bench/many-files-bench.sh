#!/usr/bin/env bash
# Peak memory of one notarix -d run over trees of 1,000, 10,000 and 100,000 small signed files:
# a run over any number of files should keep its memory flat. One file and its signature, made
# with gpg in a throw-away home, stand for all: every file of a tree is a hard link to one of a
# few copies kept beside the tree (a file system allows only so many links to one file), so a
# tree costs no disk space and is made in seconds. 1,000 files to a folder.
# Rows per size: the signed tree; the same with a log file (-l, which holds the walk's lines
# until the log is accepted); a tree without signatures (one [WARN] line per file), without and
# with a log file.
# Columns: peak resident memory, its growth per 1,000 files over the first size, CPU seconds.
#
# Usage: bench/many-files-bench.sh [path to notarix]   (default build/linux/notarix)
# Environment:
#   NOTARIX_BENCH_CACHE   keep the trees in this folder for later runs (default: a temporary
#                         folder, removed at the end)
#   NOTARIX_BENCH_COUNTS  tree sizes (default "1000 10000 100000")
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }

notarix=$(realpath "${1:-build/linux/notarix}")
[ -x "$notarix" ] || { echo "no notarix at $notarix" >&2; exit 2; }
counts=${NOTARIX_BENCH_COUNTS:-1000 10000 100000}

if [ -n "${NOTARIX_BENCH_CACHE:-}" ]; then
    mkdir -p "$NOTARIX_BENCH_CACHE"
    cache=$(realpath "$NOTARIX_BENCH_CACHE")/many-files
    cleanup() { :; }
else
    cache=$(mktemp -d "${TMPDIR:-/tmp}/notarix-many-files.XXXXXX")
    cleanup() { rm -rf "$cache"; }
fi
log=$(mktemp "${TMPDIR:-/tmp}/notarix-many-files-log.XXXXXX")
home=$cache/gnupg
trap 'gpgconf --homedir "$home" --kill all >/dev/null 2>&1 || true; rm -f "$log"; cleanup' EXIT
mkdir -p "$cache"

if [ ! -f "$cache/signer.done" ]; then
    rm -rf "$home"
    mkdir -p -m 700 "$home"
    gpg_q() { gpg --homedir "$home" --batch --quiet --pinentry-mode loopback --passphrase '' "$@"; }
    gpg_q --quick-gen-key 'Many files <many@notarix.invalid>' ed25519 sign never
    gpg_q --export many@notarix.invalid >"$cache/key.pgp"
    head -c 4096 /dev/urandom >"$cache/one.bin"
    gpg_q --detach-sign -o "$cache/one.bin.sig" "$cache/one.bin"
    touch "$cache/signer.done"
fi

# Tree $2 of $1 files (with their signatures when $3 is "signed"), unless made before.
make_tree() {
    [ -f "$2.done" ] && return 0
    echo "making $2 ($1 files)..." >&2
    rm -rf "$2" "$2.originals"
    python3 - "$cache/one.bin" "$1" "$2" "$3" <<'EOF'
import os, shutil, sys

one, count, tree, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
originals = tree + ".originals"
os.makedirs(originals)
for i in range(count):
    folder, first = f"{tree}/d{i // 1000:03d}", i % 1000 == 0
    if first:
        os.makedirs(folder)
        base = f"{originals}/{i // 1000}"
        shutil.copyfile(one, base)
        if kind == "signed":
            shutil.copyfile(one + ".sig", base + ".sig")
    name = f"{folder}/f{i:06d}.bin"
    os.link(base, name)
    if kind == "signed":
        os.link(base + ".sig", name + ".sig")
EOF
    touch "$2.done"
}

# Peak KiB and CPU seconds of one notarix run, as GNU time sees its child: a process started by
# a larger one (python, a shell started by python) would report that one's size as its peak.
measure() {
    local out status=0
    out=$(/usr/bin/time -f '%M %U %S' "$@" 2>&1 >/dev/null | tail -1) || status=$?
    # 0 to 2: verdicts; 255: nothing to verify (a tree without signatures)
    case $status in 0 | 1 | 2 | 255) ;; *) echo "notarix failed ($status): $out" >&2; exit 1 ;; esac
    awk '{ printf "%d %.2f\n", $1, $2 + $3 }' <<<"$out"
}

echo "notarix: $notarix"
printf '%-30s %9s %10s %16s %9s\n' run files "peak KiB" "KiB/1000 files" "CPU s"
declare -A first_peak first_count
for n in $counts; do
    make_tree "$n" "$cache/signed-$n" signed
    make_tree "$n" "$cache/unsigned-$n" unsigned
    for run in "-d" "-d -l" "-d, no signatures" "-d -l, no signatures"; do
        rm -f "$log"
        case $run in
            "-d") args=(-d "$cache/signed-$n") ;;
            "-d -l") args=(-d "$cache/signed-$n" -l "$log") ;;
            "-d, no signatures") args=(-d "$cache/unsigned-$n") ;;
            *) args=(-d "$cache/unsigned-$n" -l "$log") ;;
        esac
        measured=$(measure "$notarix" --no-progress -k "$cache/key.pgp" "${args[@]}")
        read -r peak cpu <<<"$measured"
        growth=""
        if [ -z "${first_peak[$run]:-}" ]; then
            first_peak[$run]=$peak
            first_count[$run]=$n
        elif [ "$n" -gt "${first_count[$run]}" ]; then
            growth=$(((peak - first_peak[$run]) * 1000 / (n - first_count[$run])))
        fi
        printf '%-30s %9d %10d %16s %9s\n' "notarix $run" "$n" "$peak" "$growth" "$cpu"
    done
done

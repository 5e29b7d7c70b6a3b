#!/usr/bin/env bash
# Tries the test command as a new machine's first run would meet it, TIMES times in a row
# (default 1): each try takes a fresh clone of the committed HEAD, a new empty cache folder
# (so libcrypto is cross-built again) and a new empty wine prefix, and runs scripts/test-all.sh
# in it while a parallel build keeps both cores busy. Stops at the first failing try; prints
# each try's time and result. Installed packages are the one thing shared with this machine.
# Usage: scripts/try-first-run.sh [TIMES]      (scratch folders under ${TMPDIR:-/tmp})
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
times=${1:-1}
cores=$(nproc 2>/dev/null || echo 2)

load_pid=
cleanup() {
    if [ -n "$load_pid" ]; then
        kill -- -"$load_pid" 2>/dev/null || true
        wait "$load_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# Builds the Linux tree of a clone of its own, over and over, with one job per core.
start_load() {
    local dir=$1
    git clone --quiet "$repo" "$dir"
    setsid bash -c '
        cd "$1"
        while true; do
            rm -rf build-load
            cmake -S . -B build-load -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null 2>&1
            cmake --build build-load -j"$2" >/dev/null 2>&1
        done' load "$dir" "$cores" &
    load_pid=$!
}

results=()
for try in $(seq "$times"); do
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/notarix-first-run-XXXXXX")
    git clone --quiet "$repo" "$scratch/notarix"
    start_load "$scratch/load"
    started=$SECONDS
    rc=0
    (cd "$scratch/notarix" && NOTARIX_CACHE=$scratch/cache WINEPREFIX=$scratch/wine \
        scripts/test-all.sh) >"$scratch/test-all.log" 2>&1 || rc=$?
    elapsed=$((SECONDS - started))
    cleanup
    load_pid=
    summary=$(sed -n '/^== summary/,$p' "$scratch/test-all.log")
    if [ $rc -ne 0 ]; then
        results+=("try $try: FAILED after $elapsed s (log: $scratch/test-all.log)")
        printf '%s\n' "${results[@]}" "$summary"
        exit 1
    fi
    results+=("try $try: passed in $elapsed s")
    echo "${results[-1]}"
    echo "$summary"
    # What wine-run said about failed wine starts, if anything.
    grep 'wine-run:' "$scratch/test-all.log" || true
    rm -rf "$scratch"
done
echo
printf '%s\n' "${results[@]}"

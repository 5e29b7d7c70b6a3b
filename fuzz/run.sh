#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, ASan + UBSan) and runs each for a given time.
# Usage: fuzz/run.sh SECONDS [TARGET...]      (default: every target)
# Environment:
#   FUZZ_PARALLEL  targets run at the same time (default 1; each takes one core)
#   FUZZ_BUILD     build folder (default build-fuzz)
#   FUZZ_WORK      where grown corpora, logs and findings go (default $FUZZ_BUILD/work)
#   FUZZ_CPU       1: SECONDS counts the target's own CPU time, not the clock (a campaign on a
#                  busy machine); the target is stopped once it has used that much
#   NOTARIX_WERROR ON makes compiler warnings errors (the test command sets it; default OFF)
# The committed seeds (fuzz/corpus/<target>) and regression inputs (fuzz/regressions/<target>)
# are read, never written: new inputs land in $FUZZ_WORK/corpus/<target>. A finding is left in
# $FUZZ_WORK/findings/<target>/ and makes the script fail. The last lines print, per target,
# executions, coverage (cov) and features (ft) from libFuzzer's final statistics.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
build=${FUZZ_BUILD:-build-fuzz}
work=${FUZZ_WORK:-$build/work}
parallel=${FUZZ_PARALLEL:-1}

# Longest input per target: the armor and digest readers reach their 20000-character line limit;
# a checksum list holds a clear-signed list with its signature, or a list and a detached one.
max_len() {
    case $1 in
        armor | digest_file) echo 24576 ;;
        checksum_list) echo 16384 ;;
        vsnprintf_s) echo 1024 ;;
        *) echo 8192 ;;
    esac
}

# The dictionary of tokens each target's input is built from (fuzz/dict), one file per target.
dict_parts() {
    case $1 in
        armor) echo armor ;;
        digest_file) echo checksums ;;
        checksum_list) echo checksums armor packets ;;
        parse_packet | load_key | verify_detached) echo packets armor ;;
        keybox) echo keybox packets ;;
    esac
}

# Runs the target in the background and stops it (SIGINT: libFuzzer prints its final statistics
# and exits 72) once its user and system time reach the budget; cpu_used holds the seconds used.
run_for_cpu() {
    local budget=$1
    shift
    "$@" &
    local pid=$! ticks used
    ticks=$(getconf CLK_TCK)
    cpu_used=0
    while kill -0 "$pid" 2>/dev/null; do
        sleep 5
        used=$(awk '{print int(($14 + $15) / '"$ticks"')}' "/proc/$pid/stat" 2>/dev/null) || break
        cpu_used=${used:-$cpu_used}
        if [ "$cpu_used" -ge "$budget" ]; then
            kill -INT "$pid" 2>/dev/null || true
            break
        fi
    done
    local rc=0
    wait "$pid" || rc=$?
    [ $rc -eq 72 ] && rc=0
    return $rc
}

mkdir -p "$build"
if ! { CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOTARIX_FUZZ=ON -DNOTARIX_BUILD_TESTS=OFF \
    -DNOTARIX_WERROR="${NOTARIX_WERROR:-OFF}" &&
    cmake --build "$build" -j2; } >"$build/build.log" 2>&1; then
    cat "$build/build.log"
    exit 1
fi

if [ $# -eq 0 ]; then
    mapfile -t targets < <(cd "$build/fuzz" && ls fuzz_* | sed 's/^fuzz_//' | sort)
else
    targets=("$@")
fi

run_one() {
    local t=$1
    local corpus=$work/corpus/$t findings=$work/findings/$t log=$work/logs/$t.log
    mkdir -p "$corpus" "$findings" "$work/logs"
    local seeds=()
    for d in fuzz/corpus/$t fuzz/regressions/$t; do
        [ -d "$d" ] && seeds+=("$d")
    done
    local options=(-max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$findings/")
    local parts
    parts=$(dict_parts "$t")
    if [ -n "$parts" ]; then
        local dict=$work/dict/$t.dict
        mkdir -p "$work/dict"
        for p in $parts; do cat "fuzz/dict/$p.dict"; done >"$dict"
        options+=(-dict="$dict")
    fi
    local rc=0
    if [ "${FUZZ_CPU:-0}" = 1 ]; then
        run_for_cpu "$seconds" "$build/fuzz/fuzz_$t" "${options[@]}" \
            -max_total_time=$((seconds * 20)) "$corpus" "${seeds[@]}" >"$log" 2>&1 || rc=$?
    else
        "$build/fuzz/fuzz_$t" "${options[@]}" -max_total_time="$seconds" \
            "$corpus" "${seeds[@]}" >"$log" 2>&1 || rc=$?
    fi
    local execs cov ft
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
    ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
    if [ $rc -ne 0 ]; then
        echo "FAIL $t (exit $rc), log: $log, findings: $findings"
        grep -E 'ERROR|fuzz check failed|SUMMARY|runtime error' "$log" | head -5 || true
        return 1
    fi
    # A campaign reports the CPU time the target had when it stopped (stopped early, it is less).
    local spent="${seconds}s"
    [ "${FUZZ_CPU:-0}" = 1 ] && spent="${cpu_used}s CPU"
    echo "ok   $t  execs ${execs:-?}  cov ${cov:-?}  ft ${ft:-?}  $spent"
}

failed=0
running=0
for t in "${targets[@]}"; do
    [ -x "$build/fuzz/fuzz_$t" ] || { echo "no target $t"; failed=1; continue; }
    run_one "$t" &
    running=$((running + 1))
    if [ $running -ge "$parallel" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ $running -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit $failed

#!/usr/bin/env bash
# Installs what is missing, then builds and tests Notarix in six parts: linux (a Release build
# and its tests), sanitizers (the same under AddressSanitizer + UndefinedBehaviorSanitizer),
# tsan (the Linux program under ThreadSanitizer, its end-to-end runs verifying two files at
# once), fuzz (every fuzz target for a short smoke, NOTARIX_FUZZ_SMOKE_SECONDS, default 30),
# windows (the cross build, its tests under wine) and package (scripts/package.sh, then the .deb
# and the zip unpacked and run). Any failure or sanitizer report fails.
# Every part runs; one summary at the end gives each part's tests, result and time, and the
# command that re-runs a failed part alone.
# Usage: scripts/test-all.sh [PART...]     (default: all six, in that order)
# Environment: NOTARIX_CACHE (default ~/.cache/notarix) holds the cross-built libcrypto and the
# wine prefix of the Windows part (WINEPREFIX, default $NOTARIX_CACHE/wine).
set -euo pipefail
cd "$(dirname "$0")/.."

all_parts=(linux sanitizers tsan fuzz windows package)
jobs=$(nproc 2>/dev/null || echo 2)

# Our own builds treat warnings as errors (NOTARIX_WERROR), the fuzz and package builds too.
export NOTARIX_WERROR=ON

# Configures, builds and runs one tree's tests.
run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DNOTARIX_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

# A Release build (-O3), the type packagers and users choose: what its optimiser warns of fails
# here, in the benchmarks too (built so that they keep building). The sanitizers part builds
# Debug, the Windows part RelWithDebInfo.
part_linux() {
    run_suite build -DCMAKE_BUILD_TYPE=Release -DNOTARIX_BUILD_BENCH=ON
}

part_sanitizers() {
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DNOTARIX_SANITIZE=ON
}

# The Linux program under ThreadSanitizer: its end-to-end tests and the tests of the scheduler of
# several checks at once and of the large-file read-ahead thread. Every run that verifies files checks two at once (NOTARIX_TEST_JOBS),
# whatever the machine's cores; the tests whose runs check one file or one list at a time (the
# tables of signatures, lists and refused values) are left out, and so is the rest of the suite,
# which the two parts before run. OpenSSL is not instrumented: its inside is not seen, only
# every call into it. A report fails the run that made it (exit status 66) and is kept in
# build-tsan/tsan-reports; any report there fails the part.
tsan_tests='^(Notarix|NotarixChecksums|NotarixSigners|NotarixJobs|CheckInOrder|Terminal|ReadAhead)\.'
tsan_single='(Signatures|PinsThresholdsKeyFilesAndKeyboxes|RefusedValuesStopTheRun|'\
'SignaturesInsideTheirResult|EveryListOfTheFixtures|NoProgressElsewhere)$'
part_tsan() {
    local dir=build-tsan reports
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOTARIX_WERROR=ON \
        -DNOTARIX_SANITIZE_THREAD=ON >/dev/null
    cmake --build "$dir" -j"$jobs" --target notarix linux_notarix_e2e_test linux_progress_test \
        linux_cmdproc_test
    reports=$PWD/$dir/tsan-reports
    rm -rf "$reports"
    mkdir -p "$reports"
    (cd "$dir" && NOTARIX_TEST_JOBS=2 \
        TSAN_OPTIONS="halt_on_error=1 exitcode=66 log_path=$reports/report" \
        ctest --output-on-failure -j"$jobs" -R "$tsan_tests" -E "$tsan_single")
    if [ -n "$(ls -A "$reports")" ]; then
        cat "$reports"/*
        echo "ThreadSanitizer reported the races above" >&2
        return 1
    fi
}

# Every libFuzzer target for a short run from the committed seeds, two at a time.
part_fuzz() {
    rm -rf build-fuzz/smoke
    FUZZ_PARALLEL=2 FUZZ_WORK=build-fuzz/smoke fuzz/run.sh "${NOTARIX_FUZZ_SMOKE_SECONDS:-30}"
}

# Starts the wine server of the part (WINEPREFIX) and sets up the prefix; the server is ended
# when the part ends.
start_wine() {
    local cache=${NOTARIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/notarix}
    export WINEPREFIX=${WINEPREFIX:-$cache/wine}
    export WINEDEBUG=-all
    # Without its preloader wine loses a start now and then, silently (scripts/install-deps.sh).
    if ! dpkg-query -W -f='${Status}' wine64-preloader 2>/dev/null | grep -q 'ok installed'; then
        echo "wine64-preloader is not installed (scripts/install-deps.sh test installs it)" >&2
        return 1
    fi
    mkdir -p "$WINEPREFIX"
    # One wine server for the whole part, alive from before the build (which lists the tests
    # under wine) to the last test. A server that lingers only a while after its last program
    # can end just as the next program starts, which then dies without running.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
    # Make or update the prefix now, and wait for it: a program started while wine sets up a
    # prefix can fail. Wine's service processes start here too and live as long as the
    # server, so they hold no build's or test's output open.
    local started=$SECONDS
    if ! timeout 900 wine wineboot -u </dev/null >/dev/null 2>&1; then
        echo "wine could not set up the prefix $WINEPREFIX" >&2
        return 1
    fi
    echo "wine prefix $WINEPREFIX ready in $((SECONDS - started)) s"
}

part_windows() {
    # libcrypto is cross-built once from Debian's openssl sources and cached.
    local openssl_win
    openssl_win=$(scripts/build-win-libcrypto.sh)
    start_wine
    run_suite build-win -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DOPENSSL_ROOT_DIR="$openssl_win"
}

# The release packages as scripts/package.sh makes them (Release builds, warnings as errors):
# the .deb unpacked into a scratch root and run, lintian on it, and the zip's notarix.exe run
# under wine.
part_package() {
    scripts/package.sh
    local out=${NOTARIX_PACKAGE_OUT:-out} version
    version=$(sed -n 's/^#define NOTARIX_VERSION_TEXT "\(.*\)"$/\1/p' \
        build-pkg/generated/notarix_version.h)
    start_wine
    tests/package/check-packages.sh "$version" deb "$(realpath "$out/notarix_${version}_amd64.deb")" \
        zip "$(realpath "$out/notarix-${version}-win64.zip")"
}

# What a part checked, read from its log: ctest's total or the fuzz targets run.
part_count() {
    local part=$1 log=$2
    if [ "$part" = fuzz ]; then
        echo "$(grep -cE '^(ok|FAIL) ' "$log" || true) targets"
    elif [ "$part" = package ]; then
        echo "$(grep -cE '^(deb|zip): ' "$log" || true) packages"
    else
        local total
        total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
        echo "${total:-?} tests"
    fi
}

# One part in a process of its own, so that its first failing step ends it.
if [ "${1:-}" = --part ]; then
    "part_$2"
    exit
fi

parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=("${all_parts[@]}")
for part in "${parts[@]}"; do
    case " ${all_parts[*]} " in
        *" $part "*) ;;
        *) echo "unknown part '$part' (parts: ${all_parts[*]})" >&2 && exit 2 ;;
    esac
done

scripts/install-deps.sh test
scripts/check-format.sh

logs=build-logs
mkdir -p "$logs"
summary=()
failed=()
for part in "${parts[@]}"; do
    echo "== $part"
    started=$SECONDS
    result=passed
    if ! scripts/test-all.sh --part "$part" 2>&1 | tee "$logs/$part.log"; then
        result=FAILED
        failed+=("$part")
    fi
    summary+=("$(printf '%-11s %-12s %-7s %4d s' "$part" "$(part_count "$part" "$logs/$part.log")" \
        "$result" $((SECONDS - started)))")
done

echo
echo "== summary (logs in $logs/)"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
    echo "failed: ${failed[*]}; re-run a part alone with: scripts/test-all.sh ${failed[*]}"
    exit 1
fi
echo "all passed"

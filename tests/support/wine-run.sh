#!/usr/bin/env bash
# Runs a Windows test program under wine (the test programs' emulator). Listing a program's
# tests (--gtest_list_tests, at build time) never fails on its own, so when wine loses that
# start the reason is printed and the listing is tried once more. Test runs are never retried.
# Usage: wine-run.sh WINE PROGRAM [ARGS...]
wine=$1
shift
listing=0
for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && listing=1
done
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# A test run's errors (the program's and wine's) are shown once it has ended. Every process wine
# starts keeps the Unix error stream of the one that started it, and the desktop process that
# wine starts for a program (notarix.exe, started by the command-line tests) lives on while
# other tests keep starting, up to a minute: holding ctest's own stream, it would keep ctest
# waiting that long for the test's end.
if [ $listing -eq 0 ]; then
    rc=0
    "$wine" "$@" 2>"$errors" || rc=$?
    cat "$errors" >&2
    # A start that wine loses shows no output at all: the exit status is all there is to go on.
    [ $rc -eq 0 ] || echo "wine-run: $1 ended with exit status $rc" >&2
    exit $rc
fi

for attempt in 1 2; do
    rc=0
    output=$("$wine" "$@" 2>"$errors") || rc=$?
    if [ $rc -eq 0 ] && [ -n "$output" ]; then
        printf '%s\n' "$output"
        exit 0
    fi
    echo "wine-run: listing the tests of $1 failed (attempt $attempt, exit $rc," \
        "$(printf '%s' "$output" | wc -c) bytes of output):" \
        "$(head -c 2000 "$errors" | tr '\n' ' ')" >&2
done
exit 1

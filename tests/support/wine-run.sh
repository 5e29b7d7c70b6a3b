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
[ $listing -eq 1 ] || exec "$wine" "$@"

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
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

#!/usr/bin/env bash
# Runs a Windows test program under wine (the test programs' emulator): listing its tests
# (--gtest_list_tests, at build time) or running them. Nothing is ever tried twice: a start that
# wine loses is a defect to find (the preloader that install-deps.sh installs keeps wine's fixed
# addresses free of the C library's first heap block).
# Usage: wine-run.sh WINE PROGRAM [ARGS...]
wine=$1
shift
listing=0
for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && listing=1
done
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# A run's errors (the program's and wine's) are shown once it has ended. Every process wine
# starts keeps the Unix error stream of the one that started it, and the desktop process that
# wine starts for a program (notarix.exe, started by the command-line tests) lives on while
# other tests keep starting, up to a minute: holding ctest's own stream, it would keep ctest
# waiting that long for the test's end.
rc=0
if [ $listing -eq 1 ]; then
    output=$("$wine" "$@" 2>"$errors") || rc=$?
    # A listing never fails on its own: when it does, the reason is printed, never hidden.
    if [ $rc -eq 0 ] && [ -n "$output" ]; then
        printf '%s\n' "$output"
        exit 0
    fi
    echo "wine-run: listing the tests of $1 failed (exit $rc," \
        "$(printf '%s' "$output" | wc -c) bytes of output):" \
        "$(head -c 2000 "$errors" | tr '\n' ' ')" >&2
    exit 1
fi
"$wine" "$@" 2>"$errors" || rc=$?
cat "$errors" >&2
# A start that wine loses shows no output at all: the exit status is all there is to go on.
[ $rc -eq 0 ] || echo "wine-run: $1 ended with exit status $rc" >&2
exit $rc

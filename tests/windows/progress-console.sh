#!/usr/bin/env bash
# The command line's progress line as an interactive console shows it: notarix.exe under wine in
# a tmux window (wine gives a program started from a terminal a console on it) over a signed
# 1 GiB sparse file, the screen read with capture-pane while it hashes. The run is held still
# with SIGSTOP at the points the checks need, so that what is read off the screen does not
# depend on the machine's speed or load. With standard error in a file or a pipe, --no-progress
# or --json the same run draws nothing: everything tmux got from the window is kept
# (pipe-pane) and looked through, so that a line drawn and cleared again is caught too.
# Usage: progress-console.sh WINE NOTARIX_EXE
set -euo pipefail
wine=$1
exe=$(realpath "$2")

command -v tmux >/dev/null && command -v gpg >/dev/null ||
    { echo "tmux and gpg are needed (scripts/install-deps.sh)" >&2 && exit 1; }

work=$(realpath "$(mktemp -d)")
socket=$work/tmux.sock
pid=
cleanup() {
    # A run stopped by a failed check is let go and ended: only our own process.
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    fi
    tmux -S "$socket" kill-server >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

failures=0
current=
fail() {
    echo "FAIL [$current]: $*" >&2
    failures=$((failures + 1))
}
# A step the rest of a run needs: the run ends here.
fatal() {
    echo "FAIL [$current]: $*" >&2
    exit 1
}

# wait_for SECONDS COMMAND...: polls COMMAND every 10 ms until it succeeds (0) or the time is
# up (1). The limit only ends a wait for a state that never comes; it measures nothing.
wait_for() {
    local limit=$1
    shift
    local end=$((${EPOCHREALTIME//[.,]/} + limit * 1000000))
    until "$@"; do
        [ "${EPOCHREALTIME//[.,]/}" -lt "$end" ] || return 1
        sleep 0.01
    done
}

# A signed 1 GiB file of zeros, sparse: it takes no room, and hashing it takes seconds.
truncate -s 1G big.img
mkdir -m 700 gnupg
gpg_batch=(gpg --homedir "$work/gnupg" --batch --quiet --pinentry-mode loopback --passphrase '')
"${gpg_batch[@]}" --quick-gen-key 'Progress <progress@notarix.invalid>' ed25519 sign never 2>/dev/null
"${gpg_batch[@]}" --armor --export >key.asc
"${gpg_batch[@]}" --detach-sign -o big.img.sig big.img
gpgconf --homedir "$work/gnupg" --kill all

runs=0
# start NAME ARGS REDIRECT [GROUP_REDIRECT]: notarix.exe with ARGS and the shell redirection
# REDIRECT in a fresh tmux window; GROUP_REDIRECT applies to the group that starts it (a pipe
# for its standard error). Its standard streams are the window's terminal unless redirected
# (3 and 4 are the terminal's output and input too). All the window gets is kept in
# pane$runs.log from before the run starts. The window stays after the run, which leaves its
# exit status in status$runs and done$runs once its output has gone.
start() {
    current=$1
    runs=$((runs + 1))
    local n=$runs
    {
        echo "cd $(printf %q "$work")"
        echo "wait_go=0; until [ -e go$n ] || [ \$wait_go -gt 6000 ]; do sleep 0.01; wait_go=\$((wait_go + 1)); done"
        echo "exec 3>&1 4<&0"
        echo "{ $(printf %q "$wine") $(printf %q "$exe") $2 <&4 $3 &"
        echo "  echo \$! >pid$n.tmp; mv pid$n.tmp pid$n; wait \$!"
        echo "  echo \$? >status$n.tmp; mv status$n.tmp status$n; } ${4:-}"
        echo "echo >done$n"
        echo "read stay"
    } >"run$n.sh"
    if [ "$n" -eq 1 ]; then
        TERM=xterm tmux -S "$socket" new-session -d -x 160 -y 40 -n "run$n" bash "run$n.sh"
    else
        tmux -S "$socket" new-window -n "run$n" bash "run$n.sh"
    fi
    tmux -S "$socket" pipe-pane -t "run$n" "cat >>$(printf %q "$work/pane$n.log")"
    touch "go$n"
    wait_for 60 test -e "pid$n" || fatal "the run did not start"
    pid=$(cat "pid$n")
}

finished() { [ -e "done$runs" ]; }
screen() { tmux -S "$socket" capture-pane -p -t "run$runs"; }
screen_has() { screen | grep -qF -- "$1"; }
# What the window got, without the console's escape sequences (wine's console moves over a
# blank with one) and without blanks.
pane_text() { sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g' "pane$runs.log" | tr -d ' \r\n'; }
pane_log_has() { pane_text | grep -qF -- "${1// /}"; }

# The descriptor through which the run reads the big file; fails while it has none.
big_fd() {
    local fd
    for fd in /proc/"$pid"/fd/*; do
        if [ "$(readlink "$fd" 2>/dev/null)" = "$work/big.img" ]; then
            echo "${fd##*/}"
            return 0
        fi
    done
    return 1
}
# Where the run is in the big file (0 once it has ended).
position() {
    sed -n 's/^pos:[[:space:]]*//p' "/proc/$pid/fdinfo/$1" 2>/dev/null || echo 0
}
open_or_finished() { fd=$(big_fd) || finished; }
read_past() { [ "$(position "$fd")" -gt "$1" ] || finished; }

# Holds the run still once it hashes the big file, for longer than the line waits before it
# shows (the run's clock started before the file was opened); its descriptor is left in $fd.
hold_while_hashing() {
    fd=
    wait_for 120 open_or_finished || fatal "the run never opened the big file"
    [ -n "$fd" ] && kill -STOP "$pid" 2>/dev/null || fatal "the run ended before it hashed: $(screen)"
    sleep 1.5
}

# Lets the run go on to its end: exit status $1, and its last words ($2) on the window and in
# what tmux got from it.
finish() {
    kill -CONT "$pid"
    wait_for 300 finished || fatal "the run did not end"
    pid=
    local status
    status=$(cat "status$runs")
    [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"
    wait_for 20 screen_has "$2" || fail "'$2' not on the screen: $(screen)"
    wait_for 20 pane_log_has "$2" || fail "'$2' not in what the window got"
}

# The line while the big file is hashed, rewritten in place, and gone at the end; never in the
# log.
start "console" "-l progress.log -k key.asc -f big.img" ""
hold_while_hashing
# Let it read on a little past the second: the line is drawn as it reads.
held_at=$(position "$fd")
kill -CONT "$pid"
wait_for 120 read_past $((held_at + 8 * 1024 * 1024)) || fatal "the run stopped reading"
kill -STOP "$pid" 2>/dev/null && ! finished || fatal "the run ended before the line was seen"
if wait_for 20 screen_has " MiB hashed, "; then
    shown=$(screen)
    grep -qF "notarix: 0 of 1 files done, " <<<"$shown" || fail "not 0 of 1 done: $shown"
    grep -qF " left for this file" <<<"$shown" || fail "no time left for the file: $shown"
    [ "$(grep -c "MiB hashed" <<<"$shown")" -eq 1 ] || fail "not one line: $shown"
else
    fail "no progress line while hashing: $(screen)"
fi
finish 0 "[INFO]: Verify Complete."
screen_has "[PASS]:Good Signature. File path: big.img.sig, public key fingerprint: " ||
    fail "no [PASS] line: $(screen)"
! screen_has "MiB hashed" || fail "the line was not cleared: $(screen)"
[ -s progress.log ] || fail "no log"
! grep -qF "MiB" progress.log || fail "the line is in the log: $(cat progress.log)"

# The same long run, nothing drawn: nothing of the line ever reaches the window, nor a file or
# pipe that standard error goes to.
no_line() {
    start "$1" "$2" "$3" "${4:-}"
    hold_while_hashing
    finish 0 "$5"
    ! pane_log_has "MiB" || fail "a progress line: $(pane_text)"
}
no_line "stderr in a file" "-k key.asc -f big.img" "2>stderr.txt" "" "[INFO]: Verify Complete."
[ ! -s stderr.txt ] || fail "standard error got: $(cat -A stderr.txt)"
no_line "stderr in a pipe" "-k key.asc -f big.img" "2>&1 >&3" "| cat >piped.txt" \
    "[INFO]: Verify Complete."
[ ! -s piped.txt ] || fail "the pipe got: $(cat -A piped.txt)"
no_line "--no-progress" "--no-progress -k key.asc -f big.img" "" "" "[INFO]: Verify Complete."
no_line "--json" "--json -k key.asc -f big.img" "" "" '"type":"summary"'

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed" >&2
    exit 1
fi
echo "progress line: drawn in a console while hashing and cleared; none elsewhere"

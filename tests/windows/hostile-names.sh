#!/usr/bin/env bash
# Hostile names and folders, end to end: notarix.exe under wine over folders laid out by the
# Linux shell, which can make what wine cannot: symbolic links (wine shows a Unix link to a
# folder as a reparse point and a link to a file as that file), FIFOs, links to devices and names
# with control characters (wine lists them but no Windows program can open them). Each case
# works in a fresh folder and checks the output, the exit code and that no file changed.
# Usage: hostile-names.sh WINE NOTARIX_EXE FIXTURE_DIR VALIDATE_JSON_LINES SCHEMA
set -euo pipefail
wine=$1
exe=$2
data=$3
validate_json=$4
schema=$5
# The order "*" expands to.
export LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/key.asc" "$work/key.asc"
fpr=$(sed 's/.\{8\}/& /g; s/ $//' "$data/fingerprint.txt")
# What a tampered pair's [FAIL] line ends with: the key named by its id, the fingerprint's last
# 16 digits.
mismatch="Cause: bad signature by key 0x$(head -c 40 "$data/fingerprint.txt" | tail -c 16): it does not match the file."

failures=0
current=
fail() {
    echo "FAIL [$current]: $*" >&2
    failures=$((failures + 1))
}

# pair FOLDER NAME [tampered]: NAME with a good signature NAME.sig, or NAME altered after signing.
pair() {
    mkdir -p "$1"
    if [ "${3:-}" = tampered ]; then
        cp "$data/tampered.bin" "$1/$2"
    else
        cp "$data/signed.bin" "$1/$2"
    fi
    cp "$data/signed.bin.sig" "$1/$2.sig"
}

# run ARGS...: notarix.exe in the case folder; its output in $out (line ends "\r\n"), its exit
# code in $code. The timeout only ends a run that hangs; it measures nothing.
run() {
    code=0
    timeout 120 "$wine" "$exe" "$@" </dev/null >"$work/out" 2>/dev/null || code=$?
    out=$(cat "$work/out")
}

# Checksums of every file (links not followed; their targets are files here too).
sums() {
    find . -type f -print0 | sort -z | xargs -0r sha256sum
}

expect_code() {
    [ "$code" -eq "$1" ] || fail "exit $code, expected $1; output: $(cat -A "$work/out")"
}

# expect_line TEXT: TEXT is a whole line of the output.
expect_line() {
    grep -qxF -- "$1"$'\r' "$work/out" || fail "no line '$1' in: $(cat -A "$work/out")"
}

# expect_starting TEXT N: N lines begin with TEXT.
expect_starting() {
    local n
    n=$(awk -v text="$1" 'index($0, text) == 1' "$work/out" | wc -l)
    [ "$n" -eq "$2" ] || fail "$n lines begin with '$1', expected $2"
}

expect_count() {
    local n
    n=$(grep -cF -- "$1" "$work/out" || true)
    [ "$n" -eq "$2" ] || fail "'$1' $n times, expected $2"
}

pass_line() {
    echo "[PASS]:Good Signature. File path: $1, public key fingerprint: $fpr"
}

# --- cases -----------------------------------------------------------------------------------

# A file named -h among those a script passes: not help and success, but no run at all; after
# "--" it is just a file without a signature.
case_planted_help() {
    pair . release.tar.gz tampered
    touch -- -h
    local before
    before=$(sums)
    run -k ../key.asc -f *
    expect_code 255
    expect_count "[PASS]" 0
    expect_line " -k: public key."
    run -k ../key.asc -f -- *
    expect_code 2
    expect_line "[WARN]:Can't find signature file for -h."
    expect_line "[FAIL]: Invalid signature.. Source file release.tar.gz $mismatch"
    [ "$(sums)" = "$before" ] || fail "a file changed"
}

# A file named -l: whatever follows it is not emptied, not appended to, and nothing after it is
# left unchecked: the run is refused.
case_planted_log() {
    pair . important.tar.gz
    pair . release.tar.gz tampered
    touch -- -l
    local before
    before=$(sums)
    run -k ../key.asc -f *
    expect_code 255
    expect_count "[PASS]" 0
    # The order a shell of another locale gives.
    run -k ../key.asc -f important.tar.gz important.tar.gz.sig -l release.tar.gz release.tar.gz.sig
    expect_code 255
    expect_line '[ERR]:Wrong argument: "release.tar.gz.sig".'
    [ "$(sums)" = "$before" ] || fail "a file changed"
}

# -l through symbolic links: one to a file (the planted notarix.log -> precious.txt), one that
# leads nowhere (its target must not be created) and one to a folder.
case_log_links() {
    pair . a.bin
    echo precious >precious.txt
    mkdir folder
    ln -s precious.txt notarix.log
    ln -s nowhere dangling.log
    ln -s folder folder.log
    local before
    before=$(sums)
    for log in notarix.log dangling.log folder.log; do
        run -k ../key.asc -f a.bin -l "$log"
        expect_code 255
        expect_count "[PASS]" 0
        [ "$(tail -n 1 "$work/out")" = "[ERR]:Open log file error(2A9). it is a symbolic link" ] ||
            fail "-l $log: $(cat -A "$work/out")"
    done
    [ ! -e nowhere ] || fail "the dangling link's target was created"
    [ "$(sums)" = "$before" ] || fail "a file changed"
}

# -l naming one of the run's files: the signature, the signed file, the key, by any name.
case_log_is_input() {
    pair . a.bin
    mkdir sub
    local before
    before=$(sums)
    for log in a.bin.sig A.BIN sub/../a.bin ../key.asc; do
        run -k ../key.asc -f a.bin -l "$log"
        expect_code 255
        [ "$(tail -n 1 "$work/out")" = \
            "[ERR]:Open log file error(20). it is one of the files being verified" ] ||
            fail "-l $log: $(cat -A "$work/out")"
    done
    [ "$(sums)" = "$before" ] || fail "a file changed"
}

# A log that cannot be written (a file-size limit, its signal ignored): the verdicts are shown,
# then the run ends with 255, never 0.
case_log_write_error() {
    pair . a.bin
    head -c 1024 /dev/zero >full.log
    # The wine server must not be started under the limit (it saves the registry).
    "${wine}server" -p10 2>/dev/null || true
    run -k ../key.asc -f a.bin -l full.log
    expect_code 0
    head -c 1024 /dev/zero >full.log
    local statuses
    # Standard output goes through a pipe, which the limit does not touch.
    (
        trap '' XFSZ
        ulimit -f 1
        exec timeout 120 "$wine" "$exe" -k ../key.asc -f a.bin -l full.log </dev/null 2>/dev/null
    ) | cat >"$work/out" && statuses=("${PIPESTATUS[@]}") || statuses=("${PIPESTATUS[@]}")
    code=${statuses[0]}
    expect_code 255
    expect_line "$(pass_line a.bin.sig)"
    grep -qE '^\[ERR\]:Write log file error\([0-9A-F]+\)\.'$'\r''$' "$work/out" ||
        fail "no write error line: $(cat -A "$work/out")"
    [ "$(tail -n 1 "$work/out")" = $'[INFO]: Verify Complete.\r' ] || fail "does not end the run"
}

# 31 folders, each with two links to the next (2^30 ways down): each folder is walked once, by
# its own path, and each signature checked once.
case_symlink_ladder() {
    for i in $(seq 0 30); do
        pair ladder/f$i a.bin
        if [ "$i" -lt 30 ]; then
            ln -s ../f$((i + 1)) ladder/f$i/one
            ln -s ../f$((i + 1)) ladder/f$i/two
        fi
    done
    run -k ../key.asc -d ladder -l walk.log
    expect_code 0
    expect_count "[PASS]" 31
    for i in $(seq 0 30); do
        expect_count "File path: ladder\\f$i\\a.bin.sig," 1
    done
    [ "$(grep -c 'skipped: its folder is walked by its own path.' walk.log)" -eq 60 ] ||
        fail "links in the log: $(grep -c folder_walk walk.log)"
}

# A link out of the named folder is not followed; links to files inside it are.
case_link_out_of_tree() {
    pair tree a.bin
    pair outside evil.bin tampered
    ln -s ../outside tree/out
    ln -s a.bin tree/copy.bin
    ln -s a.bin.sig tree/copy.bin.sig
    run -k ../key.asc -d tree -l walk.log
    expect_code 0
    expect_line "$(pass_line 'tree\a.bin.sig')"
    expect_line "$(pass_line 'tree\copy.bin.sig')"
    expect_count "evil" 0
    grep -qF 'Folder link tree\out not followed: it leads out of the folder being walked.' walk.log ||
        fail "no log line for the link out"
}

# Names with a line feed (forging a PASS line) and with a terminal escape sequence: shown
# escaped on their own line. Windows opens no such name, so they count as not verified.
case_control_names() {
    local forged=$'r.bin\n[PASS]:Good Signature. File path: r.bin.sig, public key fingerprint: X\r'
    local escape=$'e\e[2K\e[1Ae.bin'
    pair tree "$forged" tampered
    pair tree "$escape"
    pair tree good.bin
    for args in "-d tree" "-f --"; do
        if [ "$args" = "-d tree" ]; then
            run -k ../key.asc -d tree
            expect_starting "[PASS]" 1
        else
            cd tree
            run -k ../../key.asc -f -- *
            cd ..
            # good.bin and good.bin.sig each name the pair.
            expect_starting "[PASS]" 2
        fi
        expect_code 1
        ! grep -q $'\e' "$work/out" || fail "$args: an escape byte reached the console"
        # Every line is one of ours: a tag or the blank first line.
        ! grep -vqE $'^(\\[(INFO|WARN|ERR|FAIL|PASS)\\].*)?\r$' "$work/out" ||
            fail "$args: a line of its own: $(cat -A "$work/out")"
        expect_count 'r.bin\n[PASS]:Good Signature. File path: r.bin.sig, public key fingerprint: X\r' 2
        expect_count 'e\x1b[2K\x1b[1Ae.bin' 2
    done
}

# Special files: a FIFO named with -f is refused and never opened for reading (that would wait
# for a writer for ever); a FIFO, /dev/zero and a dangling link met by -d are passed over; a
# FIFO is no signature file.
case_special_files() {
    pair . a.bin
    mkfifo fifo.bin
    run -k ../key.asc -f fifo.bin a.bin
    expect_code 1
    expect_line "[FAIL]Source file fifo.bin it is not a regular file"
    expect_line "$(pass_line a.bin.sig)"
    pair tree good.bin
    mkfifo tree/fifo tree/lonely.bin.sig
    ln -s /dev/zero tree/zero.bin
    ln -s /dev/zero tree/good.bin.asc
    ln -s nowhere tree/dangling.bin
    touch tree/lonely.bin
    run -k ../key.asc -d tree -l walk.log
    expect_code 1
    expect_line "$(pass_line 'tree\good.bin.sig')"
    expect_line "[WARN]:Can't find signature file for tree\\lonely.bin."
    expect_count "[PASS]" 1
    expect_count "zero" 0
    local name
    for name in fifo zero.bin good.bin.asc lonely.bin.sig; do
        grep -qF "File tree\\$name skipped: it is not a regular file." walk.log ||
            fail "no log line for $name"
    done
}

# A signed checksum list whose entries are links: one to a file outside the list's folder is never
# read, one to a file inside it is checked like the file.
case_checksum_links() {
    local sums=$data/../checksums
    mkdir -p list/inner outside
    cp "$sums/keys/ring.asc" .
    cp "$sums/cases/gnu-gpg/SHA256SUMS" "$sums/cases/gnu-gpg/SHA256SUMS.gpg" list/
    cp "$sums/cases/gnu-gpg/alpha.txt" outside/alpha.txt
    cp "$sums/cases/gnu-gpg/beta.bin" list/inner/beta.bin
    ln -s ../outside/alpha.txt list/alpha.txt
    ln -s inner/beta.bin list/beta.bin
    run -k ring.asc -c 'list\SHA256SUMS'
    expect_code 1
    expect_line "[PASS]:Good Signature. File path: list\SHA256SUMS.gpg, public key fingerprint: F1EA4934 703ED06D 1079B593 E73129DB 73FE488D"
    expect_line "[FAIL]: Invalid checksum. Source file list\alpha.txt Cause: it is a link that leads out of the list's folder; it was not read."
    expect_line "[PASS]:Good Checksum. File path: list\beta.bin"
}

# The same names with --json: each comes back as the real name (JSON's escaping only, never the
# console's), a name that could forge a line or a summary stays inside its string, and the run
# agrees with the console run on its exit code and its results. Every line holds to the schema.
case_json_names() {
    local forged=$'r.bin\n{"type":"summary","exit_status":0}'
    pair tree "$forged" tampered
    pair tree $'e\e[2Je.bin'
    pair tree 'say "yes" it.bin'
    pair tree $'\xce\xa9mega.bin'
    pair tree $'caf\xc3\xa9.bin' tampered
    pair tree good.bin
    printf 'unsigned' >'tree/lonely "q".bin'
    # Wine reads Unix names in the locale's character set: UTF-8 here, for the names beyond ASCII.
    LC_ALL=C.UTF-8 run -k ../key.asc -d tree
    local console_code=$code
    cp "$work/out" console.out
    LC_ALL=C.UTF-8 run --json -k ../key.asc -d tree
    expect_code "$console_code"
    cp "$work/out" json.jsonl
    python3 "$validate_json" "$schema" json.jsonl >schema.out || fail "schema: $(cat schema.out)"
    python3 - console.out json.jsonl "$console_code" <<'PY' || fail "json names: $(cat json.jsonl)"
import json, sys
console = open(sys.argv[1], "rb").read().decode("latin-1").split("\r\n")
lines = open(sys.argv[2], "rb").read().decode("ascii").split("\n")
assert lines[-1] == "", "no line end after the summary"
results = [json.loads(line) for line in lines[:-1]]
summary = results.pop()
assert summary["type"] == "summary" and summary["exit_status"] == int(sys.argv[3]) & 0xFF, summary
tags = ("[PASS]", "[FAIL]", "[WARN]", "[ERR]")
assert len(results) == sum(line.startswith(tags) for line in console), (results, console)
files = {r.get("file") for r in results}
for name in ['r.bin\n{"type":"summary","exit_status":0}', "e\x1b[2Je.bin", 'say "yes" it.bin',
             "caf\u00e9.bin", "good.bin", 'lonely "q".bin']:
    assert "tree\\" + name in files, name
assert "tree\\\u03a9mega.bin.sig" in files
verdicts = {r["file"]: r.get("verdict") for r in results}
assert verdicts["tree\\good.bin"] == "pass" and verdicts["tree\\caf\u00e9.bin"] == "fail"
assert verdicts['tree\\lonely "q".bin'] is None  # no Windows program opens it
PY
}

cases=(planted_help planted_log log_links log_is_input log_write_error symlink_ladder
       link_out_of_tree control_names special_files checksum_links json_names)
for name in "${cases[@]}"; do
    current=$name
    mkdir "$work/$name"
    before=$failures
    cd "$work/$name"
    "case_$name" || fail "the case itself failed"
    cd "$work"
    if [ "$failures" -eq "$before" ]; then
        echo "ok: $name"
    fi
done
echo "$((${#cases[@]})) hostile-name cases, $failures failures"
[ "$failures" -eq 0 ]

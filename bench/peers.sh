#!/usr/bin/env bash
# Times notarix beside the tools a user would otherwise run, on three workloads made with gpg in
# a throw-away home:
#   W1  one large file (1 GiB) signed with RSA-4096/SHA-256, and a signed checksum list naming it:
#       notarix -f and notarix -c against `openssl dgst -sha256`, `sha256sum -c` and gpgv; the
#       same file signed by Ed25519, ECDSA P-256 and DSA-2048 keys (SHA-256), and with SHA-512 by
#       the RSA key against `openssl dgst -sha512`;
#   W2  a tree of 2,000 signed files of 4 KiB (RSA-4096) and a signed checksum list of it:
#       notarix -d (by default on every core, then on one thread and on two: -j 1, -j 2) and
#       notarix -c against one gpgv call per file and `sha256sum -c`;
#   W3  a key ring of 301 RSA-2048 keys and one of 3,000, the signer last in each, with a small
#       file it signed: one notarix run against one gpgv run, repeated to rise above the clock.
# Rounds are interleaved (every tool once per round, in turn), so that a busy moment of the
# machine falls on all of them alike; the table gives each tool's median and its ratio to the
# workload's reference (openssl dgst for W1, notarix otherwise), and notarix's peak memory (as
# GNU time, /usr/bin/time, sees it in the untimed first run: a process started from python
# would report python's own size as its peak).
#
# Usage: bench/peers.sh [--clock wall|user|cpu] [path to notarix]  (default build/linux/notarix)
#   --clock user   medians of user CPU time instead of wall time (cpu: user + system); use it on
#                  a machine shared with other work, where wall time says little.
# Environment:
#   NOTARIX_BENCH_CACHE   keep the workloads in this folder and reuse them on later runs (the
#                         3,000 keys take a while to make); default: a temporary folder, removed
#   NOTARIX_BENCH_ROUNDS  rounds (default 5)
#   NOTARIX_BENCH_W1_MIB  size of the W1 file in MiB (default 1024)
#   NOTARIX_BENCH_ONLY    workloads to time, for example "W1 W3" (default "W1 W2 W3")
#   NOTARIX_BENCH_JOBS    gpg processes making keys and signatures at once (default: cores)
#   NOTARIX_BENCH_BASELINE  another notarix (an older build) timed beside it in the same rounds,
#                         on rows marked ", base": before and after in one run
set -euo pipefail
cd "$(dirname "$0")/.."

clock=wall
if [ "${1:-}" = --clock ]; then
    clock=${2:?--clock needs wall, user or cpu}
    shift 2
fi
case $clock in wall | user | cpu) ;; *)
    echo "--clock takes wall, user or cpu" >&2
    exit 2
    ;;
esac
notarix=$(realpath "${1:-build/linux/notarix}")
[ -x "$notarix" ] || { echo "no notarix at $notarix" >&2; exit 2; }
rounds=${NOTARIX_BENCH_ROUNDS:-5}
w1_mib=${NOTARIX_BENCH_W1_MIB:-1024}
only=${NOTARIX_BENCH_ONLY:-W1 W2 W3}
jobs=${NOTARIX_BENCH_JOBS:-$(nproc)}
w2_files=2000
w3_small=300 # keys besides the signer
w3_large=2999

if [ -n "${NOTARIX_BENCH_CACHE:-}" ]; then
    cache=$NOTARIX_BENCH_CACHE
    mkdir -p "$cache"
    cache=$(realpath "$cache")
    cleanup() { :; }
else
    cache=$(mktemp -d "${TMPDIR:-/tmp}/notarix-peers.XXXXXX")
    cleanup() { rm -rf "$cache"; }
fi
# Homes made during this run; their agents are ended when it ends. The plan of the runs to time
# is this run's own: two runs may share one cache folder.
homes=()
plan=$(mktemp "${TMPDIR:-/tmp}/notarix-peers-plan.XXXXXX")
trap 'for h in "${homes[@]}"; do gpgconf --homedir "$h" --kill all >/dev/null 2>&1 || true; done
      rm -f "$plan" "$plan.new"
      cleanup' EXIT

# A gpg home of its own per use, without passphrases.
new_home() {
    rm -rf "$1"
    mkdir -p -m 700 "$1"
    homes+=("$1")
}
gpg_in() {
    local home=$1
    shift
    gpg --homedir "$home" --batch --quiet --pinentry-mode loopback --passphrase '' "$@"
}

# gpg's batch parameters for RSA-2048 signing keys number $1 to $2, made by one gpg process.
key_params() {
    local i
    for i in $(seq "$1" "$2"); do
        printf '%%no-protection\nKey-Type: RSA\nKey-Length: 2048\nKey-Usage: sign\n'
        printf 'Name-Real: Ring %d\nName-Email: r%d@notarix.invalid\nExpire-Date: 0\n%%commit\n' \
            "$i" "$i"
    done
}

# The signing keys: RSA-4096 for W1 and W2, RSA-2048 for the W3 signer.
make_signers() {
    local home=$cache/gnupg
    [ -f "$cache/signers.done" ] && { homes+=("$home"); return; }
    echo "making the signing keys..."
    new_home "$home"
    gpg_in "$home" --quick-gen-key 'Peers 4096 <p4096@notarix.invalid>' rsa4096 sign never
    gpg_in "$home" --quick-gen-key 'Peers 2048 <p2048@notarix.invalid>' rsa2048 sign never
    gpg_in "$home" --export p4096@notarix.invalid >"$cache/rsa4096.gpg"
    gpg_in "$home" --export p2048@notarix.invalid >"$cache/rsa2048.gpg"
    touch "$cache/signers.done"
}
sign_4096() { gpg_in "$cache/gnupg" --digest-algo SHA256 -u p4096@notarix.invalid "$@"; }

# A checksum list $1 of the files named after it (relative to the list's folder), with its
# detached signature.
make_list() {
    local list=$1
    shift
    (cd "$(dirname "$list")" && sha256sum "$@") >"$list"
    sign_4096 --detach-sign -o "$list.sig" "$list"
}

# Makes workload folder $1 anew, saying $2, unless a run made it whole before (status 1 then).
start_workload() {
    [ -f "$1/done" ] && return 1
    echo "$2"
    rm -rf "$1"
    mkdir -p "$1"
}

make_w1() {
    local dir=$cache/w1-${w1_mib}m
    start_workload "$dir" "W1: making a $w1_mib MiB file and its signatures..." || return 0
    head -c $((w1_mib * 1024 * 1024)) /dev/urandom >"$dir/big.bin"
    sign_4096 --detach-sign -o "$dir/big.bin.sig" "$dir/big.bin"
    make_list "$dir/SHA256SUMS" big.bin
    touch "$dir/done"
}

# The W1 file under other names (hard links: one file in the page cache), each signed by another
# key or hash; the keys in files of their own.
make_w1_algorithms() {
    local dir=$cache/w1-${w1_mib}m-algorithms
    start_workload "$dir" "W1: signing it by other algorithms..." || return 0
    local home=$cache/gnupg algorithm
    for algorithm in ed25519 nistp256 dsa2048; do
        gpg_in "$home" --quick-gen-key "Peers $algorithm <$algorithm@notarix.invalid>" \
            "$algorithm" sign never
        gpg_in "$home" --export "$algorithm@notarix.invalid" >"$dir/$algorithm.gpg"
        ln "$cache/w1-${w1_mib}m/big.bin" "$dir/$algorithm.bin"
        gpg_in "$home" --digest-algo SHA256 -u "$algorithm@notarix.invalid" --detach-sign \
            -o "$dir/$algorithm.bin.sig" "$dir/$algorithm.bin"
    done
    ln "$cache/w1-${w1_mib}m/big.bin" "$dir/sha512.bin"
    gpg_in "$home" --digest-algo SHA512 -u p4096@notarix.invalid --detach-sign \
        -o "$dir/sha512.bin.sig" "$dir/sha512.bin"
    touch "$dir/done"
}

make_w2() {
    local dir=$cache/w2
    start_workload "$dir" "W2: making $w2_files signed files of 4 KiB..." || return 0
    mkdir -p "$dir/tree"
    local i
    for i in $(seq -w 1 "$w2_files"); do
        head -c 4096 /dev/urandom >"$dir/tree/f$i.bin"
    done
    # gpg signs one file per call; several calls at once.
    export -f gpg_in sign_4096
    export cache
    (cd "$dir/tree" && ls ./*.bin | xargs -P "$jobs" -n 50 bash -c \
        'for f in "$@"; do sign_4096 --detach-sign -o "$f.sig" "$f"; done' _)
    (cd "$dir" && make_list "$dir/SHA256SUMS" tree/*.bin)
    touch "$dir/done"
}

# The key rings: keys made in $jobs homes at once (one gpg process each, from batch
# parameters), exported, and the signer appended last, where a walk of the ring finds it last.
make_w3() {
    local dir=$cache/w3
    start_workload "$dir" \
        "W3: making $w3_large RSA-2048 keys in $jobs gpg processes (this takes a while)..." ||
        return 0
    local j pids=() per=$(((w3_large + jobs - 1) / jobs)) first last started=$SECONDS
    for j in $(seq 0 $((jobs - 1))); do
        first=$((j * per + 1))
        last=$(((j + 1) * per < w3_large ? (j + 1) * per : w3_large))
        new_home "$dir/home$j"
        key_params "$first" "$last" >"$dir/params$j"
        gpg --homedir "$dir/home$j" --batch --quiet --gen-key "$dir/params$j" 2>/dev/null &
        pids+=($!)
    done
    for j in "${pids[@]}"; do wait "$j"; done
    echo "W3: keys made in $((SECONDS - started)) s"
    # Key i lives in home (i-1)/per; the small ring takes keys 1..300, the large one all.
    : >"$dir/small.part"
    : >"$dir/large.part"
    for j in $(seq 0 $((jobs - 1))); do
        gpg --homedir "$dir/home$j" --batch --quiet --export >>"$dir/large.part"
        first=$((j * per + 1))
        last=$(((j + 1) * per < w3_small ? (j + 1) * per : w3_small))
        if [ "$first" -le "$last" ]; then
            gpg --homedir "$dir/home$j" --batch --quiet --export \
                $(seq -f 'r%g@notarix.invalid' "$first" "$last") >>"$dir/small.part"
        fi
    done
    cat "$dir/small.part" "$cache/rsa2048.gpg" >"$dir/ring301.gpg"
    cat "$dir/large.part" "$cache/rsa2048.gpg" >"$dir/ring3000.gpg"
    head -c 4096 /dev/urandom >"$dir/doc.bin"
    gpg_in "$cache/gnupg" --digest-algo SHA256 -u p2048@notarix.invalid --detach-sign \
        -o "$dir/doc.bin.sig" "$dir/doc.bin"
    rm -rf "$dir"/home* "$dir"/params* "$dir"/*.part
    touch "$dir/done"
}

make_signers
for w in $only; do
    case $w in
        W1) make_w1 && make_w1_algorithms ;;
        W2) make_w2 ;;
        W3) make_w3 ;;
        *) echo "unknown workload $w" >&2; exit 2 ;;
    esac
done

# The runs to time: workload|label|repetitions|items|command (run by bash; repetitions of a
# short command are one timed loop, its time divided; items gives a rate, 0 for none). The first
# line of a workload is its reference.
nx="'$notarix' --no-progress"
if [[ $only == *W1* ]]; then
    d=$cache/w1-${w1_mib}m
    k=$cache/rsa4096.gpg
    w="W1 $w1_mib MiB"
    {
        echo "$w|openssl dgst -sha256|1|0|openssl dgst -sha256 '$d/big.bin'"
        echo "$w|notarix -f|1|0|$nx -k '$k' -f '$d/big.bin'"
        echo "$w|notarix -c list|1|0|$nx -k '$k' -c '$d/SHA256SUMS'"
        echo "$w|sha256sum -c list|1|0|cd '$d' && sha256sum --quiet -c SHA256SUMS"
        echo "$w|gpgv|1|0|gpgv --quiet --keyring '$k' '$d/big.bin.sig' '$d/big.bin'"
        a=$d-algorithms
        w="W1 by signer"
        echo "$w|openssl dgst -sha256|1|0|openssl dgst -sha256 '$d/big.bin'"
        for algorithm in ed25519 nistp256 dsa2048; do
            echo "$w|notarix -f $algorithm|1|0|$nx -k '$a/$algorithm.gpg' -f '$a/$algorithm.bin'"
        done
        w="W1 SHA-512"
        echo "$w|openssl dgst -sha512|1|0|openssl dgst -sha512 '$d/big.bin'"
        echo "$w|notarix -f|1|0|$nx -k '$k' -f '$a/sha512.bin'"
    } >>"$plan"
fi
if [[ $only == *W2* ]]; then
    d=$cache/w2
    k=$cache/rsa4096.gpg
    w="W2 $w2_files files"
    {
        echo "$w|notarix -d|1|$w2_files|$nx -k '$k' -d '$d/tree'"
        echo "$w|notarix -d -j 1|1|$w2_files|$nx -j 1 -k '$k' -d '$d/tree'"
        echo "$w|notarix -d -j 2|1|$w2_files|$nx -j 2 -k '$k' -d '$d/tree'"
        echo "$w|notarix -c list|1|$w2_files|$nx -k '$k' -c '$d/SHA256SUMS'"
        echo "$w|sha256sum -c list|1|$w2_files|cd '$d' && sha256sum --quiet -c SHA256SUMS"
        echo "$w|gpgv per file|1|$w2_files|for f in '$d'/tree/*.bin; do" \
            "gpgv --quiet --keyring '$k' \"\$f.sig\" \"\$f\" || exit 1; done"
    } >>"$plan"
fi
if [[ $only == *W3* ]]; then
    d=$cache/w3
    for n in 301 3000; do
        w="W3 $n keys"
        reps=$((n > 1000 ? 5 : 20))
        r=$d/ring$n.gpg
        {
            echo "$w|notarix (per run)|$reps|0|$nx -k '$r' -f '$d/doc.bin'"
            echo "$w|gpgv (per run)|$reps|0|gpgv --quiet --keyring '$r' '$d/doc.bin.sig' '$d/doc.bin'"
        } >>"$plan"
    done
fi

# Every notarix row again for the baseline build, right after it (but the rows of -j, which an
# older build may not know).
if [ -n "${NOTARIX_BENCH_BASELINE:-}" ]; then
    base=$(realpath "$NOTARIX_BENCH_BASELINE")
    awk -F'|' -v nx="'$notarix'" -v base="'$base'" '
        { print }
        $2 ~ /^notarix/ && $2 !~ / -j / { i = index($0, nx); $0 = substr($0, 1, i - 1) base substr($0, i + length(nx))
                          sub(/\|notarix[^|]*/, "&, base"); print }' "$plan" >"$plan.new"
    mv "$plan.new" "$plan"
fi

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs);" \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "notarix: $notarix; $(openssl version); $(gpgv --version | head -1)"
echo "clock: $clock, $rounds interleaved rounds, medians"

python3 - "$plan" "$rounds" "$clock" <<'EOF'
import os, statistics, subprocess, sys, tempfile, time

plan_file, rounds, clock = sys.argv[1], int(sys.argv[2]), sys.argv[3]
runs = []
for line in open(plan_file):
    work, label, reps, items, command = line.rstrip("\n").split("|", 4)
    runs.append(dict(work=work, label=label, reps=int(reps), items=int(items), command=command,
                     times=[], peak=0))

gnu_time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None

def run(r, peak=False):
    # One loop of the command's repetitions in one bash; wait4 gives the loop's own rusage.
    loop = f"for _ in $(seq {r['reps']}); do {r['command']} || exit $?; done" \
        if r["reps"] > 1 else r["command"]
    argv = ["bash", "-c", loop]
    measured = peak and gnu_time is not None and r["label"].startswith("notarix")
    # stderr goes to a file: a pipe read only after the end would stall a chatty tool (gpgv).
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile("r") as peak_file:
        if measured:
            argv = [gnu_time, "-f", "%M", "-o", peak_file.name] + argv
        start = time.perf_counter()
        p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        p.returncode = 0  # reaped above
        if status != 0:
            err.seek(0)
            text = err.read().decode(errors="replace")[-2000:]
            sys.exit(f"{r['work']}: {r['label']} failed (status {status}): {r['command']}\n{text}")
        if measured:
            r["peak"] = int(peak_file.read().split()[-1])
    spent = {"wall": wall, "user": usage.ru_utime,
             "cpu": usage.ru_utime + usage.ru_stime}[clock]
    r["times"].append(spent / r["reps"])

for r in runs:  # every command once, untimed: correct before timed, page cache warm
    run(r, peak=True)
    r["times"].clear()
for _ in range(rounds):
    for r in runs:
        run(r)

def shown(seconds):
    return f"{seconds * 1000:9.1f} ms" if seconds < 1 else f"{seconds:9.3f} s "

print(f"{'workload':<16} {'tool':<24} {'median':>12} {'ratio':>6} {'rate':>14} {'peak KiB':>9}")
ref = {}
for r in runs:
    m = statistics.median(r["times"])
    first = r["work"] not in ref
    ref.setdefault(r["work"], m)
    ratio = "ref" if first else f"{m / ref[r['work']]:.2f}"
    rate = f"{r['items'] / m:,.0f} files/s" if r["items"] and m > 0 else ""
    peak = str(r["peak"]) if r["peak"] else ""
    print(f"{r['work'] if first else '':<16} {r['label']:<24} {shown(m):>12} {ratio:>6} "
          f"{rate:>14} {peak:>9}")
EOF

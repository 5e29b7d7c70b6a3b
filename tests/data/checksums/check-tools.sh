#!/usr/bin/env bash
# Holds the checksum-list cases to what the usual tools say: gpgv on each list's signature
# (detached beside it, first of .sig .asc .gpg .sign, or clear-signed), then, for the lists whose
# signature is good, md5sum/sha1sum/.../sha512sum -c --ignore-missing on the entries that are
# safe to open. Prints one line per disagreement with expected.txt and exits 1 on any.
#   check-tools.sh [FOLDER]     (default: this folder)
# Which names are unsafe is decided here, by the rule expected.txt describes; which lines are no
# entries is decided here and held to the tools too; the tools decide the rest (good, changed,
# unreadable, absent).
set -euo pipefail
dir=$(cd "${1:-$(dirname "$0")}" && pwd)
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'rm -rf "$GNUPGHOME"' EXIT
tmp=$GNUPGHOME
gpg --batch --quiet --dearmor <"$dir/keys/ring.asc" >"$tmp/ring.gpg"

# signature LIST TEXT: "<PASS|FAIL> <cause or -> <fingerprint or ->"; TEXT gets the signed text.
signature() {
    local list=$1 text=$2 sig="" ext status rc=0 first
    for ext in sig asc gpg sign; do
        if [ -f "$list.$ext" ]; then
            sig=$list.$ext
            break
        fi
    done
    if [ -n "$sig" ]; then
        cp "$list" "$text"
        status=$(gpgv --status-fd 1 --keyring "$tmp/ring.gpg" "$sig" "$list" 2>/dev/null) || rc=$?
    else
        IFS= read -r first <"$list" || true
        if [ "${first%$'\r'}" != '-----BEGIN PGP SIGNED MESSAGE-----' ]; then
            echo "FAIL unsigned -"
            return
        fi
        status=$(gpgv --status-fd 1 --keyring "$tmp/ring.gpg" --output "$text" "$list" \
            2>/dev/null) || rc=$?
    fi
    awk -v rc="$rc" '
        $1 != "[GNUPG:]" { next }
        $2 == "VALIDSIG" && fpr == "" { fpr = $12 }
        $2 == "BADSIG" && cause == "" { cause = "mismatch" }
        $2 == "ERRSIG" && cause == "" { cause = $8 == 9 ? "nokey" : "error-" $8 }
        END {
            if (rc == 0 && fpr != "" && cause == "") print "PASS -", fpr
            else print "FAIL", (cause == "" ? "error" : cause), "-"
        }' <<<"$status"
}

unescape() { # a name of a "\"-escaped line: \\ and \n
    local in=$1 res="" c
    while [ -n "$in" ]; do
        c=${in:0:1}
        in=${in:1}
        if [ "$c" = "\\" ]; then
            c=${in:0:1}
            in=${in:1}
            [ "$c" = n ] && c=$'\n'
        fi
        res+=$c
    done
    printf '%s' "$res"
}

declare -A tool_of_tag=([MD5]=md5sum [SHA1]=sha1sum [SHA224]=sha224sum [SHA256]=sha256sum
    [SHA384]=sha384sum [SHA512]=sha512sum)
bsd_line='^(MD5|SHA1|SHA224|SHA256|SHA384|SHA512) \((.*)\) = ([0-9a-fA-F]+)$'
declare -A tool_of_length=([32]=md5sum [40]=sha1sum [56]=sha224sum [64]=sha256sum
    [96]=sha384sum [128]=sha512sum)

# entries TEXT LISTDIR LISTNAME: one "  <verdict> <name> <cause>" line per entry, in list order.
entries() {
    local text=$1 listdir=$2 listname=$3 line body escaped name hex tool n=0 checked=0 i
    local -a names kinds
    local -A tool_lines result
    while IFS= read -r line || [ -n "$line" ]; do
        line=${line%$'\r'}
        case $line in '#'*) continue ;; esac
        body=$line escaped=0 tool=""
        if [ "${body:0:1}" = "\\" ]; then
            escaped=1
            body=${body:1}
        fi
        if [[ $body =~ $bsd_line ]]; then
            name=${BASH_REMATCH[2]} hex=${BASH_REMATCH[3]}
            tool=${tool_of_tag[${BASH_REMATCH[1]}]}
            [ "${tool_of_length[${#hex}]:-}" = "$tool" ] || tool=""
        elif [[ $body =~ ^([0-9a-fA-F]+)\ [\ *](.*)$ ]]; then
            name=${BASH_REMATCH[2]} hex=${BASH_REMATCH[1]}
            tool=${tool_of_length[${#hex}]:-}
        fi
        if [ -z "$tool" ] || [ -z "$name" ]; then
            names[n]=$line kinds[n]="FAIL not-an-entry"
            # None of the tools may take it for an entry either (run where no file is).
            for tool in "${tool_of_tag[@]}"; do
                (cd "$tmp" && printf '%s\n' "$line" | "$tool" -c --warn - 2>&1 || true) |
                    grep -q 'improperly formatted' || kinds[n]="FAIL entry-for-$tool"
            done
        else
            [ $escaped = 0 ] || name=$(unescape "$name")
            names[n]=$name
            local slashed=/${name//\\//}/
            if [[ $name == /* || $name == \\* || $name =~ ^[A-Za-z]: || $slashed == */../* ]]; then
                kinds[n]="FAIL unsafe"
            else
                kinds[n]=$tool
                tool_lines[$tool]+=$line$'\n'
            fi
        fi
        n=$((n + 1))
    done <"$text"
    for tool in "${!tool_lines[@]}"; do
        printf '%s' "${tool_lines[$tool]}" >"$tmp/list"
        while IFS= read -r line; do
            # A name with a backslash or a line end may come back escaped.
            [ "${line:0:1}" != "\\" ] || line=$(unescape "${line:1}")
            case $line in
            *': OK') result[$tool/${line%: OK}]="PASS -" ;;
            *': FAILED open or read')
                result[$tool/${line%: FAILED open or read}]="FAIL unreadable"
                ;;
            *': FAILED') result[$tool/${line%: FAILED}]="FAIL mismatch" ;;
            esac
        done < <(cd "$listdir" && { "$tool" -c --ignore-missing "$tmp/list" 2>/dev/null || true; })
    done
    for ((i = 0; i < n; i++)); do
        case ${kinds[i]} in
        FAIL*) echo "  ${kinds[i]% *} ${names[i]} ${kinds[i]#* }" ;;
        *)
            local got=${result[${kinds[i]}/${names[i]}]:-INFO absent}
            [ "$got" = "INFO absent" ] || checked=1
            echo "  ${got% *} ${names[i]} ${got#* }"
            ;;
        esac
    done
    [ $checked = 1 ] || echo "  FAIL $listname nothing-present"
}

# exit_status: the exit status the verdict lines on standard input add up to.
exit_status() {
    awk '$1 == "PASS" { pass++ } $1 == "FAIL" { fail++ }
        END { print fail == 0 ? (pass > 0 ? 0 : 255) : (pass > 0 ? 1 : 2) }'
}

failed=0
report() { # case expected got
    local name=$1
    [ "$2" = "$3" ] && return
    failed=1
    diff --unchanged-line-format='' --old-line-format="$name: expected %L" \
        --new-line-format="$name: tools say %L" <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
}

# The expected.txt blocks, one case at a time.
check_case() { # name list expected-block
    local name=$1 list=$2 want=$3 casedir=$dir/cases/$1 sigline verdicts got
    if [ -f "$casedir/make-files.sh" ]; then
        rm -rf "$tmp/case"
        cp -R "$casedir" "$tmp/case"
        bash "$casedir/make-files.sh" "$tmp/case"
        casedir=$tmp/case
    fi
    sigline=$(signature "$casedir/$list" "$tmp/text")
    verdicts=""
    [ "${sigline%% *}" != PASS ] || verdicts=$(entries "$tmp/text" "$casedir" "$list")
    got=$(printf '%s\n%s\n' "${sigline%% *}" "$verdicts" | sed 's/^  //' | exit_status)
    got="$name $list $got $sigline"
    [ -z "$verdicts" ] || got+=$'\n'$verdicts
    report "$name" "$want" "$got"
}

name="" block=""
while IFS= read -r line || [ -n "$line" ]; do
    case $line in
    '#'*) continue ;;
    '  '*) block+=$'\n'$line ;;
    *)
        [ -z "$name" ] || check_case "$name" "$list" "$block"
        read -r name list _ <<<"$line"
        block=$line
        ;;
    esac
done <"$dir/expected.txt"
[ -z "$name" ] || check_case "$name" "$list" "$block"
exit $failed

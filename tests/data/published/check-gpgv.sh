#!/usr/bin/env bash
# Runs gpgv on every case of a fixture table's cases.txt and fails when its verdict or exit
# status is not the one recorded there by the table's make-fixtures.sh.
#   check-gpgv.sh [TABLE FOLDER]     (default: this folder; tests/data/algorithms and
#                                     tests/data/policy share it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(cd "${1:-$here}" && pwd)
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'rm -rf "$GNUPGHOME"' EXIT
# shellcheck source=gpgv-verdict.sh
. "$here/gpgv-verdict.sh"

failed=0
while read -r name signature data keyfile verdict rc _; do
    got=$(gpgv_verdict "$dir" "$signature" "$data" "$keyfile")
    if [ "$got" != "$verdict $rc" ]; then
        echo "$name: gpgv says $got, recorded $verdict $rc" >&2
        failed=1
    fi
done <"$dir/cases.txt"
exit $failed

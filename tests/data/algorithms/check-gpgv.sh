#!/usr/bin/env bash
# Runs gpgv on every case of cases.txt and fails when its verdict or exit status is not the one
# recorded there by make-fixtures.sh.
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'rm -rf "$GNUPGHOME"' EXIT
# shellcheck source-path=SCRIPTDIR source=../published/gpgv-verdict.sh
. "$dir/../published/gpgv-verdict.sh"

failed=0
while read -r name signature data keyfile verdict rc _; do
    got=$(gpgv_verdict "$dir" "$signature" "$data" "$keyfile")
    if [ "$got" != "$verdict $rc" ]; then
        echo "$name: gpgv says $got, recorded $verdict $rc" >&2
        failed=1
    fi
done <"$dir/cases.txt"
exit $failed

# shellcheck shell=bash
# gpgv's verdict on a case, for make-fixtures.sh and check-gpgv.sh (sourced by both).
#
# gpgv_verdict DIR SIGNATURE DATA KEYFILE prints "<verdict> <gpgv exit status>". gpgv reads no
# armored key file, so for a key file K.asc it is given K.pgp, the same keys in binary. The verdict
# has one word per signature gpgv met, joined by "+": GOOD, GOOD-EXPIRED-KEY (EXPKEYSIG),
# GOOD-REVOKED-KEY (REVKEYSIG), EXPSIG (the signature itself has expired), BAD, NOKEY, or
# ERROR-<n> (ERRSIG with gpg's reason number n, e.g. 5 for a refused digest algorithm, 39 for a
# key newer than its signature); then NODATA when gpgv also found data that is no OpenPGP
# packet; ERROR alone when it met no signature at all. GNUPGHOME must name an empty directory.
gpgv_verdict() {
    local dir=$1 signature=$2 data=$3 keyring=$4 status rc=0
    case $keyring in *.asc) keyring=${keyring%.asc}.pgp ;; esac
    status=$(gpgv --status-fd 1 --keyring "$dir/$keyring" "$dir/$signature" "$dir/$data" \
        2>/dev/null) || rc=$?
    awk -v rc="$rc" '
        $1 != "[GNUPG:]" { next }
        $2 == "NEWSIG" { n++ }
        $2 == "GOODSIG" { word[n] = "GOOD" }
        $2 == "EXPKEYSIG" { word[n] = "GOOD-EXPIRED-KEY" }
        $2 == "REVKEYSIG" { word[n] = "GOOD-REVOKED-KEY" }
        $2 == "EXPSIG" { word[n] = "EXPSIG" }
        $2 == "BADSIG" { word[n] = "BAD" }
        $2 == "ERRSIG" { word[n] = $8 == 9 ? "NOKEY" : "ERROR-" $8 }
        $2 == "NODATA" { nodata = 1 }
        END {
            verdict = ""
            for (i = 1; i <= n; i++) verdict = verdict (i > 1 ? "+" : "") (i in word ? word[i] : "ERROR")
            if (nodata) verdict = verdict (verdict == "" ? "" : "+") "NODATA"
            print (verdict == "" ? "ERROR" : verdict), rc
        }' <<<"$status"
}

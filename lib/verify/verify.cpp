#include "verify.h"

#include "free_packet.h"
#include "keyring_defer.h"
#include "packet_walk.h"
#include "parse.h"
#include "pellax_log.h"
#include "pellax_stream_feed.h"

namespace {

const char kModule[] = "verify";

bool is_document_signature(const PELLAX_SIGNATURE *sig) {
    return sig->signature_class == SIG_CLASS_BINARY || sig->signature_class == SIG_CLASS_TEXT;
}

// The key that made a signature: a primary key, or one of its signing subkeys.
struct Signer {
    PELLAX_PUBLIC_KEY *primary = nullptr;
    PELLAX_PUBLIC_KEY *key = nullptr;
};

// Whether key is the signature's issuer: by the issuer fingerprint where the signature names
// one, else by key id (which the parser takes from the fingerprint when no issuer subpacket
// gives it).
bool issued_by(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_SIGNATURE *sig,
               PELLAX_PUBLIC_KEY *key) {
    PX_UINT32 id[2] = {0, 0};
    if (keyid_from_pk(funcs, key, id) != PELLAX_OK) {
        return false;
    }
    if (sig->has_issuer_fingerprint != 0) {
        return sig->issuer_fingerprint_len == key->fingerprint_len &&
               pellax_memcmp(&funcs->plt.sys, sig->issuer_fingerprint, key->fingerprint,
                             key->fingerprint_len) == 0;
    }
    return sig->keyid[0] == id[0] && sig->keyid[1] == id[1];
}

// Whether a key of the ring may have made a signature: a primary key or valid subkey that may
// sign, or one kept only to name it (its signatures are then not supported).
bool may_sign(const PELLAX_PUBLIC_KEY *primary, const PELLAX_PUBLIC_KEY *key) {
    if (key != primary && key->is_valid == 0) {
        return false;
    }
    return (key->key_usage & PX_USAGE_SIGN) != 0 || key->unsupported != 0;
}

// The signer among the primary keys that may sign and the signing subkeys of the key ring, the
// first in ring order; signer->key stays null when none made the signature. The ring's index
// finds the keys with the signature's key id (that of its issuer fingerprint where it names
// one), judging the key blocks it leads to that wait for it; a ring without an index is judged
// whole and walked.
PELLAX_ERROR_CODE find_signer(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_LIST *keyring,
                              const PELLAX_SIGNATURE *sig, Signer *signer) {
    *signer = Signer();
    if (keyring == nullptr) {
        return PELLAX_OK;  // a key file without a usable key: no signature has a key
    }
    if (KeyringIndex *index = pellax_keyring_index(keyring)) {
        PX_UINT32 id[2] = {sig->keyid[0], sig->keyid[1]};
        if (sig->has_issuer_fingerprint != 0 &&
            !pellax_keyid_of_fingerprint(sig->issuer_fingerprint, sig->issuer_fingerprint_len,
                                         id)) {
            return PELLAX_OK;  // no key has a fingerprint of that length
        }
        return pellax_keyring_each_standing(
            &funcs->plt, keyring, index, id, [&](const KeyringEntry &entry) {
                if (!may_sign(entry.primary, entry.key) || !issued_by(funcs, sig, entry.key)) {
                    return false;
                }
                signer->primary = entry.primary;
                signer->key = entry.key;
                return true;
            });
    }
    PELLAX_ERROR_CODE rc = pellax_keyring_judge_all(&funcs->plt, keyring);
    if (rc != PELLAX_OK) {
        return rc;
    }
    PacketWalk walk(&funcs->plt);
    rc = walk.start(keyring);
    PELLAX_PUBLIC_KEY *primary = nullptr;
    for (PELLAX_PACKET *packet = rc == PELLAX_OK ? walk.next(&rc) : nullptr; packet != nullptr;
         packet = walk.next(&rc)) {
        if (packet->pkttype != PKT_PUBLIC_KEY && packet->pkttype != PKT_PUBLIC_SUBKEY) {
            continue;
        }
        PELLAX_PUBLIC_KEY *key = record_of<PELLAX_PUBLIC_KEY>(packet);
        if (packet->pkttype == PKT_PUBLIC_KEY) {
            primary = key;
        } else if (primary == nullptr) {
            continue;
        }
        if (may_sign(primary, key) && issued_by(funcs, sig, key)) {
            signer->primary = primary;
            signer->key = key;
            return PELLAX_OK;
        }
    }
    return rc;
}

// One signature by a key of the key ring, from its start to its verdict.
struct Check {
    PELLAX_SIGNATURE *sig;
    Signer signer;
    PELLAX_VERIFIER vrf;  // while the signature is being hashed
    bool after_cr;        // text mode: the last octet fed was CR
    int cause;            // PELLAX_CAUSE_NONE until the value or policy says otherwise
    // Set aside: the refusal to start (121 for the key, else the provider's code for the hash).
    PELLAX_ERROR_CODE uncomputable;
};

// Every check of one signature file; their signatures and verification contexts end with it.
class Checks {
  public:
    explicit Checks(const PELLAX_CALLBACK_FUNCS *funcs) : funcs_(funcs) {}
    ~Checks() {
        for (PX_UINT32 i = 0; i < count; ++i) {
            pellax_verifier_release(funcs_, &items[i].vrf);
            PELLAX_PACKET held = {PKT_SIGNATURE, items[i].sig};
            free_packet(&funcs_->plt, &held);
        }
    }
    Checks(const Checks &) = delete;
    Checks &operator=(const Checks &) = delete;

    Check items[PELLAX_MAX_CHECKED_SIGNATURES] = {};
    PX_UINT32 count = 0;

  private:
    const PELLAX_CALLBACK_FUNCS *funcs_;
};

// Starts the verification context of a check, unless policy refuses the signature first.
PELLAX_ERROR_CODE start(const PELLAX_CALLBACK_FUNCS *funcs, Check *check) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    const PELLAX_SIGNATURE *sig = check->sig;
    PELLAX_PUBLIC_KEY *key = check->signer.key;
    if (sig->critical_unknown != 0) {
        PX_LOG_INFO(plt, PELLAX_OK,
                    "Signature by %08x %08x holds a critical subpacket of type %d that is not "
                    "understood: refused.",
                    key->keyid[0], key->keyid[1], sig->critical_unknown);
        check->cause = PELLAX_CAUSE_CRITICAL;
        return PELLAX_OK;
    }
    if (key->weak != 0) {
        PX_LOG_INFO(plt, PELLAX_OK, "Signature by %08x %08x refused: the key is too weak.",
                    key->keyid[0], key->keyid[1]);
        check->cause = PELLAX_CAUSE_WEAK_KEY;
        return PELLAX_OK;
    }
    if (sig->hash_algorithm == PELLAX_HASH_MD5) {
        PX_LOG_INFO(plt, PELLAX_OK, "Signature by %08x %08x uses MD5: refused.", key->keyid[0],
                    key->keyid[1]);
        check->cause = PELLAX_CAUSE_WEAK_HASH;
        return PELLAX_OK;
    }
    if (pellax_hash_too_short(key, sig->hash_algorithm) != 0) {
        PX_LOG_INFO(plt, PELLAX_OK,
                    "Signature by %08x %08x (%s) uses a hash too short for it: refused.",
                    key->keyid[0], key->keyid[1], pellax_key_kind(key).text);
        check->cause = PELLAX_CAUSE_WEAK_HASH;
        return PELLAX_OK;
    }
    if (sig->hash_algorithm == PELLAX_HASH_SHA1) {
        PX_LOG_INFO(plt, PELLAX_OK, "Signature by %08x %08x uses SHA1: accepted for old releases.",
                    key->keyid[0], key->keyid[1]);
    }
    // What the provider cannot compute, or the library cannot check by, is set aside, not held
    // against the file.
    PELLAX_ERROR_CODE rc = PELLAX_ERR_CRYPT_ALGO;
    if (key->unsupported == 0) {
        rc = pellax_verifier_start_kept(funcs, key, sig, &check->vrf);
    }
    if (rc == PELLAX_ERR_CRYPT_ALGO) {
        PX_LOG_INFO(plt, PELLAX_OK, "Signature by %08x %08x (%s) set aside: not supported.",
                    key->keyid[0], key->keyid[1], pellax_key_kind(key).text);
    } else if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Initialize crypt context error.");
    }
    if (rc != PELLAX_OK) {
        check->uncomputable = rc;
        check->cause = PELLAX_CAUSE_UNSUPPORTED;
    }
    return PELLAX_OK;
}

// A piece of the file into a text-mode check: every line end becomes CR LF, as the signer's
// program made it before hashing.
PELLAX_ERROR_CODE feed_text(const PELLAX_CALLBACK_FUNCS *funcs, Check *check, const PX_BYTE *piece,
                            PX_UINT32 length) {
    static const PX_BYTE kCrLf[2] = {'\r', '\n'};
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    PX_UINT32 from = 0;
    for (PX_UINT32 i = 0; i < length && rc == PELLAX_OK; ++i) {
        const bool after_cr = i > 0 ? piece[i - 1] == '\r' : check->after_cr;
        if (piece[i] != '\n' || after_cr) {
            continue;
        }
        if (i > from) {
            rc = pellax_verifier_update(funcs, &check->vrf, piece + from, i - from);
        }
        if (rc == PELLAX_OK) {
            rc = pellax_verifier_update(funcs, &check->vrf, kCrLf, sizeof kCrLf);
        }
        from = i + 1;
    }
    if (rc == PELLAX_OK && length > from) {
        rc = pellax_verifier_update(funcs, &check->vrf, piece + from, length - from);
    }
    if (length != 0) {
        check->after_cr = piece[length - 1] == '\r';
    }
    return rc;
}

// The source stream once, into every started check.
PELLAX_ERROR_CODE hash_source(const PELLAX_CALLBACK_FUNCS *funcs, Checks *checks,
                              PELLAX_IOBUF *source) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    const PELLAX_ERROR_CODE rc = pellax_feed_stream(
        plt, kModule, source,
        [&](const PX_BYTE *piece, PX_UINT32 got) {
            for (PX_UINT32 i = 0; i < checks->count; ++i) {
                Check *check = &checks->items[i];
                if (check->vrf.ctx == nullptr) {
                    continue;
                }
                const PELLAX_ERROR_CODE fed =
                    check->sig->signature_class == SIG_CLASS_TEXT
                        ? feed_text(funcs, check, piece, got)
                        : pellax_verifier_update(funcs, &check->vrf, piece, got);
                if (fed != PELLAX_OK) {
                    PX_LOG_ERROR(plt, fed, "Update data error.");
                    return fed;
                }
            }
            return static_cast<PELLAX_ERROR_CODE>(PELLAX_OK);
        },
        nullptr);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "update_verify_byfiledata error.");
    }
    return rc;
}

// The signature's trailer and the provider's verdict.
PELLAX_ERROR_CODE finish(const PELLAX_CALLBACK_FUNCS *funcs, Check *check) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    PELLAX_ERROR_CODE rc = update_crypto_by_signature_extra_data(funcs, &check->vrf, check->sig);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "update_verify_byexdata error.");
        return rc;
    }
    int said = 0;
    rc = pellax_verifier_finish(funcs, &check->vrf, check->signer.key, check->sig, &said);
    pellax_verifier_keep(funcs, check->signer.key, &check->vrf);
    PX_LOG_INFO(plt, PELLAX_OK, "pellax_crypto_vrf_final result: %d.", said);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "Verify signature error.");
        return rc;
    }
    // Only the provider's explicit yes counts as good.
    if (said != 1) {
        check->cause = PELLAX_CAUSE_BAD_SIGNATURE;
    }
    return PELLAX_OK;
}

// Fills the report's key, dates and detail for a cause found on key.
void describe(PELLAX_SIGNATURE_REPORT *report, int cause, const PELLAX_PUBLIC_KEY *key,
              PX_UINT32 when) {
    report->cause = cause;
    report->keyid[0] = key->keyid[0];
    report->keyid[1] = key->keyid[1];
    report->when = when;
    report->detail = cause == PELLAX_CAUSE_KEY_REVOKED ? key->revocation_reason : 0;
}

// A good value counts only for a signature made while its keys were valid: they existed, had
// not expired and were not revoked for that date; and the signature itself is neither dated
// in the future nor expired. Returns the cause, with the report's details filled.
int check_dates(const PELLAX_SIGNATURE *sig, const Signer &signer, int64_t now,
                PELLAX_SIGNATURE_REPORT *report) {
    const PX_UINT32 made = sig->timestamp;
    if (static_cast<int64_t>(made) > now) {
        describe(report, PELLAX_CAUSE_SIG_FUTURE, signer.key, made);
        return report->cause;
    }
    if (sig->expired != 0 ||
        (sig->sig_expire_time != 0 && now >= static_cast<int64_t>(sig->sig_expire_time))) {
        describe(report, PELLAX_CAUSE_SIG_EXPIRED, signer.key, sig->sig_expire_time);
        return report->cause;
    }
    const PELLAX_PUBLIC_KEY *keys[2] = {signer.key, signer.primary};
    for (const PELLAX_PUBLIC_KEY *key : keys) {
        if (key->timestamp > made) {
            describe(report, PELLAX_CAUSE_KEY_NEWER, key, key->timestamp);
        } else if (key->expire_time != 0 && made >= key->expire_time) {
            describe(report, PELLAX_CAUSE_KEY_EXPIRED, key, key->expire_time);
        } else if (key->is_revoked != 0 &&
                   (pellax_revocation_is_hard(key->revocation_reason) || made >= key->revoked_at)) {
            describe(report, PELLAX_CAUSE_KEY_REVOKED, key, key->revoked_at);
        } else {
            continue;
        }
        return report->cause;
    }
    return PELLAX_CAUSE_NONE;
}

// Whether a signature by this primary key counts: every key does without pins.
bool is_pinned(const PELLAX_SYS_API *sys, const PELLAX_SIGNER_POLICY *policy,
               const PELLAX_PUBLIC_KEY *primary) {
    if (policy == nullptr || policy->pin_count == 0) {
        return true;
    }
    for (PX_ULONG i = 0; i < policy->pin_count; ++i) {
        const PELLAX_PINNED_SIGNER &pin = policy->pins[i];
        if (pin.length == primary->fingerprint_len &&
            pellax_memcmp(sys, pin.fingerprint, primary->fingerprint, pin.length) == 0) {
            return true;
        }
    }
    return false;
}

// One check's verdict, as its report gives it.
void judge(const Check *check, int64_t now, bool counted, PELLAX_SIGNATURE_REPORT *report) {
    const PELLAX_SIGNATURE *sig = check->sig;
    const Signer &signer = check->signer;
    *report = PELLAX_SIGNATURE_REPORT{};
    report->counted = counted ? 1 : 0;
    report->fingerprint = signer.primary->fingerprint;
    report->fingerprint_len = signer.primary->fingerprint_len;
    report->key_fingerprint = signer.key->fingerprint;
    report->key_fingerprint_len = signer.key->fingerprint_len;
    report->key_algorithm = signer.key->algorithm;
    report->hash_algorithm = sig->hash_algorithm;
    report->signed_at = sig->timestamp;
    if (check->uncomputable != PELLAX_OK) {
        // A key that cannot be checked here is named by its algorithm; a hash the provider
        // could not start, by the hash.
        const bool key = check->uncomputable == PELLAX_ERR_CRYPT_ALGO;
        describe(report, PELLAX_CAUSE_UNSUPPORTED, signer.key, 0);
        report->detail = key ? signer.key->algorithm : sig->hash_algorithm;
        report->detail_is_hash = key ? 0 : 1;
        return;
    }
    int cause = check->cause;
    if (cause != PELLAX_CAUSE_NONE) {
        describe(report, cause, signer.key, 0);
        report->detail = cause == PELLAX_CAUSE_WEAK_HASH  ? sig->hash_algorithm
                         : cause == PELLAX_CAUSE_CRITICAL ? sig->critical_unknown
                         : cause == PELLAX_CAUSE_WEAK_KEY ? signer.key->weak
                                                          : 0;
        report->detail_is_hash = cause == PELLAX_CAUSE_WEAK_HASH ? 1 : 0;
    } else {
        cause = check_dates(sig, signer, now, report);
    }
    if (cause == PELLAX_CAUSE_NONE) {
        report->result = 1;
        report->keyid[0] = signer.primary->keyid[0];
        report->keyid[1] = signer.primary->keyid[1];
    }
}

// The verdict in the terms of the signature that decided it.
void decided_by(const PELLAX_SIGNATURE_REPORT &report, PELLAX_VERDICT *verdict) {
    verdict->result = report.result;
    verdict->cause = report.cause;
    verdict->keyid[0] = report.keyid[0];
    verdict->keyid[1] = report.keyid[1];
    verdict->signed_at = report.signed_at;
    verdict->when = report.when;
    verdict->detail = report.detail;
    verdict->detail_is_hash = report.detail_is_hash;
    verdict->key_fingerprint = report.key_fingerprint;
    verdict->key_fingerprint_len = report.key_fingerprint_len;
    verdict->key_algorithm = report.key_algorithm;
    verdict->hash_algorithm = report.hash_algorithm;
    if (report.result == 1) {
        verdict->fingerprint = report.fingerprint;
        verdict->fingerprint_len = report.fingerprint_len;
    }
}

// Whether an earlier good counted report has the same primary key: a key and its subkey, or
// two signatures by one key, are one signer.
bool signer_seen(const PELLAX_SYS_API *sys, const PELLAX_VERDICT *verdict, PX_UINT32 upto) {
    const PELLAX_SIGNATURE_REPORT &now = verdict->signatures[upto];
    for (PX_UINT32 i = 0; i < upto; ++i) {
        const PELLAX_SIGNATURE_REPORT &before = verdict->signatures[i];
        if (before.result == 1 && before.counted == 1 &&
            before.fingerprint_len == now.fingerprint_len &&
            pellax_memcmp(sys, before.fingerprint, now.fingerprint, now.fingerprint_len) == 0) {
            return true;
        }
    }
    return false;
}

// The file's verdict. Only signatures by pinned signers count (all without pins); those by
// others are reported and decide only when no counted one is there (not pinned). Among the
// counted ones, one that is not good fails the file with its cause; fewer good distinct signers
// than required fail it as below the threshold; otherwise the first good one passes it. A file
// whose counted signatures all had to be set aside returns the provider's refusal.
PELLAX_ERROR_CODE conclude(const PELLAX_PLT_FUNCS *plt, Checks *checks,
                           const PELLAX_SIGNER_POLICY *policy, int64_t now,
                           PELLAX_VERDICT *verdict) {
    const PELLAX_SYS_API *sys = &plt->sys;
    const PELLAX_SIGNATURE_REPORT *failed = nullptr;
    const PELLAX_SIGNATURE_REPORT *first_good = nullptr;
    // The first signature by a signer not pinned, and the first set aside (count: none).
    PX_UINT32 unpinned = checks->count;
    PX_UINT32 aside = checks->count;
    verdict->signature_count = checks->count;
    for (PX_UINT32 i = 0; i < checks->count; ++i) {
        const Check *check = &checks->items[i];
        const Signer &signer = check->signer;
        PELLAX_SIGNATURE_REPORT *report = &verdict->signatures[i];
        judge(check, now, is_pinned(sys, policy, signer.primary), report);
        if (report->counted == 0) {
            PX_LOG_INFO(plt, PELLAX_OK,
                        "Signature by %08x %08x of key %08x %08x set aside: not a "
                        "pinned signer.",
                        signer.key->keyid[0], signer.key->keyid[1], signer.primary->keyid[0],
                        signer.primary->keyid[1]);
            unpinned = unpinned < i ? unpinned : i;
        } else if (check->uncomputable != PELLAX_OK) {
            aside = aside < i ? aside : i;
        } else if (report->result != 1) {
            PX_LOG_INFO(plt, PELLAX_OK, "Signature by %08x %08x is not good: %s.",
                        signer.key->keyid[0], signer.key->keyid[1],
                        pellax_cause_name(report->cause));
            failed = failed != nullptr ? failed : report;
        } else {
            PX_LOG_INFO(plt, PELLAX_OK, "Good signature by %08x %08x (%s) of key %08x %08x.",
                        signer.key->keyid[0], signer.key->keyid[1],
                        pellax_key_kind(signer.key).text, signer.primary->keyid[0],
                        signer.primary->keyid[1]);
            first_good = first_good != nullptr ? first_good : report;
            verdict->good_signers += signer_seen(sys, verdict, i) ? 0 : 1;
        }
    }
    if (failed != nullptr) {
        decided_by(*failed, verdict);
        return PELLAX_OK;
    }
    if (first_good == nullptr && aside < checks->count) {
        decided_by(verdict->signatures[aside], verdict);
        return checks->items[aside].uncomputable;
    }
    if (first_good == nullptr) {
        // Only signers that are not pinned: the first of them is named.
        const Check *first_unpinned = &checks->items[unpinned];
        decided_by(verdict->signatures[unpinned], verdict);
        verdict->result = 0;
        verdict->cause = PELLAX_CAUSE_NOT_PINNED;
        verdict->keyid[0] = first_unpinned->signer.primary->keyid[0];
        verdict->keyid[1] = first_unpinned->signer.primary->keyid[1];
        verdict->when = 0;
        verdict->detail = 0;
        verdict->detail_is_hash = 0;
        verdict->fingerprint = nullptr;
        verdict->fingerprint_len = 0;
        return PELLAX_OK;
    }
    if (verdict->good_signers < verdict->required) {
        PX_LOG_INFO(plt, PELLAX_OK, "%u of %u required signatures are good.", verdict->good_signers,
                    verdict->required);
        verdict->cause = PELLAX_CAUSE_BELOW_THRESHOLD;
        verdict->signed_at = first_good->signed_at;
        verdict->when = verdict->good_signers;
        verdict->detail = static_cast<int>(verdict->required);
        return PELLAX_OK;
    }
    decided_by(*first_good, verdict);
    return PELLAX_OK;
}

// What reading a signature file found: the signatures by keys of the key ring (in checks),
// every document signature counted, the first issuer without a key, and whether the file holds
// more signatures by ring keys than are checked, or a signature that is not over a document.
struct Gathered {
    PX_UINT32 total = 0;
    PX_UINT32 unknown_id[2] = {0, 0};
    bool too_many = false;
    int not_detached = -1;   // the class of the first signature that is not over a document
    bool malformed = false;  // the file does not read as packets
};

// Releases a signature record the parser made.
void release(const PELLAX_PLT_FUNCS *plt, PELLAX_PACKET *packet) {
    free_packet(plt, packet);
    packet->pkttype = 0;
}

// Takes one document signature: counted, and kept when a key of the key ring made it. Only the
// signatures checked are ever held, so a file of any length needs the same memory.
PELLAX_ERROR_CODE take_signature(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_LIST *keyring,
                                 PELLAX_PACKET *packet, Checks *checks, Gathered *found) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    PELLAX_SIGNATURE *sig = record_of<PELLAX_SIGNATURE>(packet);
    ++found->total;
    const PX_UINT32 id[2] = {sig->keyid[0], sig->keyid[1]};
    PX_LOG_INFO(plt, PELLAX_OK, "Verify detached signature file.Signed public keyid:%08x %08x.",
                id[0], id[1]);
    Signer signer;
    PELLAX_ERROR_CODE rc = find_signer(funcs, keyring, sig, &signer);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "get_public_key_by_id error.");
        return rc;
    }
    if (signer.key == nullptr) {
        PX_LOG_INFO(plt, PELLAX_OK, "No key %08x %08x in the key ring: signature set aside.", id[0],
                    id[1]);
        if ((found->unknown_id[0] | found->unknown_id[1]) == 0) {  // the first one names the cause
            found->unknown_id[0] = id[0];
            found->unknown_id[1] = id[1];
        }
        return PELLAX_OK;
    }
    if (checks->count == PELLAX_MAX_CHECKED_SIGNATURES) {
        found->too_many = true;
        return PELLAX_OK;
    }
    Check *check = &checks->items[checks->count++];
    check->sig = sig;
    check->signer = signer;
    packet->data = nullptr;  // held by the check now
    return PELLAX_OK;
}

// Reads the signature file as a sequence of signature packets, in file order. Markers are
// skipped by the parser; any other packet is read past and released at once: a key that came
// along is never judged as a key block, and its own signatures are not taken for the file's.
// Once the file is decided (too many signatures, or one not over a document) the rest is only
// read, so that a file that does not read to its end still counts as malformed.
PELLAX_ERROR_CODE gather(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_IOBUF *stream,
                         PELLAX_LIST *keyring, Checks *checks, Gathered *found) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    bool in_key_block = false;
    bool any_packet = false;  // a packet a trust packet may speak of
    PELLAX_PACKET packet = {0, nullptr};
    for (;;) {
        int end = 0;
        PELLAX_ERROR_CODE rc = parse_signature_file_packet(plt, stream, &packet, &end);
        if (rc == PELLAX_OK && end == 0 && packet.pkttype == PKT_RING_TRUST && !any_packet) {
            rc = PELLAX_ERR_NODE_NOT_FOUND;  // a trust packet must follow what it speaks of
            PX_LOG_ERROR(plt, rc, "pellax_list_get_tail error.");
        }
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "Parse packet error.");
            release(plt, &packet);
            found->malformed = true;
            return rc;
        }
        if (end != 0) {
            break;
        }
        any_packet = any_packet || packet.pkttype != PKT_RING_TRUST;
        if (packet.pkttype == PKT_PUBLIC_KEY) {
            in_key_block = true;
        }
        const bool undecided = !found->too_many && found->not_detached < 0;
        if (packet.pkttype == PKT_SIGNATURE && undecided) {
            const PELLAX_SIGNATURE *sig = record_of<PELLAX_SIGNATURE>(&packet);
            // A key's certifications and bindings hash other material than a document: taken
            // as a detached signature, one would pass for a file that merely holds that
            // material. After a key they are that key's own, and set aside.
            if (is_document_signature(sig)) {
                rc = take_signature(funcs, keyring, &packet, checks, found);
            } else if (!in_key_block) {
                found->not_detached = sig->signature_class;
            }
        }
        release(plt, &packet);
        if (rc != PELLAX_OK) {
            return rc;
        }
    }
    if (found->not_detached >= 0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_NOT_DETACHED,
                     "Signature class is not a document signature, class: 0x%02x.",
                     static_cast<unsigned>(found->not_detached));
        return PELLAX_ERR_NOT_DETACHED;
    }
    return PELLAX_OK;
}

}  // namespace

PELLAX_ERROR_CODE verify_detach_signature(const PELLAX_CALLBACK_FUNCS *funcs,
                                          PELLAX_IOBUF *signatures, PELLAX_IOBUF *source,
                                          PELLAX_LIST *keyring, const PELLAX_SIGNER_POLICY *policy,
                                          PELLAX_VERDICT *verdict) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    pellax_verdict_reset(verdict);
    verdict->required = pellax_policy_required(policy);
    Checks checks(funcs);
    Gathered found;
    PELLAX_ERROR_CODE rc = gather(funcs, signatures, keyring, &checks, &found);
    if (found.malformed) {
        verdict->cause = PELLAX_CAUSE_MALFORMED;
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    const int64_t now = pellax_get_utc_time(&plt->sys);
    if (now == 0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_TIME, "pellax_get_utc_time error.");
        return PELLAX_ERR_TIME;
    }
    if (found.total == 0 || found.too_many || checks.count == 0) {
        verdict->cause = found.total == 0 ? PELLAX_CAUSE_NO_SIGNATURE
                         : found.too_many ? PELLAX_CAUSE_TOO_MANY
                                          : PELLAX_CAUSE_NO_KEY;
        verdict->keyid[0] = found.unknown_id[0];
        verdict->keyid[1] = found.unknown_id[1];
        PX_LOG_INFO(plt, PELLAX_OK, "No signature to check: %s.",
                    pellax_cause_name(verdict->cause));
        return PELLAX_OK;
    }
    for (PX_UINT32 i = 0; i < checks.count; ++i) {
        if ((rc = start(funcs, &checks.items[i])) != PELLAX_OK) {
            return rc;
        }
    }
    if ((rc = hash_source(funcs, &checks, source)) != PELLAX_OK) {
        return rc;
    }
    for (PX_UINT32 i = 0; i < checks.count; ++i) {
        if (checks.items[i].vrf.ctx != nullptr &&
            (rc = finish(funcs, &checks.items[i])) != PELLAX_OK) {
            return rc;
        }
    }
    return conclude(plt, &checks, policy, now, verdict);
}

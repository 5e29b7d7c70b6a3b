#include "mainproc.h"

#include "free_packet.h"
#include "packet_walk.h"
#include "parse.h"
#include "pellax_log.h"

namespace {

const char kModule[] = "mainproc";

bool same_keyid(const PX_UINT32 a[2], const PX_UINT32 b[2]) {
    return a[0] == b[0] && a[1] == b[1];
}

/* ---- key signature checks --------------------------------------------------------------- */

// The first packet of the key block, which must be the primary key.
PELLAX_ERROR_CODE get_public_key_from_key_chain(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *key_block,
                                                PELLAX_PUBLIC_KEY **key) {
    PacketWalk walk(plt);
    PELLAX_ERROR_CODE rc = walk.start(key_block);
    PELLAX_PACKET *first = rc == PELLAX_OK ? walk.next(&rc) : nullptr;
    if (rc == PELLAX_OK &&
        (first == nullptr || first->pkttype != PKT_PUBLIC_KEY || first->data == nullptr)) {
        rc = PELLAX_ERR_FULL;
        PX_LOG_ERROR(plt, rc, "First packet is not public key.");
    }
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "get_public_key_from_key_chain error.");
        return rc;
    }
    *key = record_of<PELLAX_PUBLIC_KEY>(first);
    return PELLAX_OK;
}

// The bytes a key signature covers after the key: 0xB4 and the user id, or 0xD1 and the
// attribute body (RFC 4880, 5.2.4), each with a four-octet length.
PELLAX_ERROR_CODE hash_uid_node(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_VERIFIER *verifier,
                                const PELLAX_USER_ID *uid) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    // Only attributes keep a copy of their body. An empty attribute keeps none and is hashed as
    // its description text, which no certification of a real attribute covers.
    const bool attribute = uid->attribute_data != nullptr;
    const PX_BYTE *body =
        attribute ? uid->attribute_data : reinterpret_cast<const PX_BYTE *>(uid->name);
    const PX_UINT32 length =
        attribute ? static_cast<PX_UINT32>(uid->attribute_length) : uid->length;
    const PX_BYTE prefix[5] = {static_cast<PX_BYTE>(attribute ? 0xD1 : 0xB4),
                               static_cast<PX_BYTE>(length >> 24),
                               static_cast<PX_BYTE>(length >> 16),
                               static_cast<PX_BYTE>(length >> 8), static_cast<PX_BYTE>(length)};
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    for (PX_BYTE octet : prefix) {
        if ((rc = pellax_verifier_put(funcs, verifier, octet)) != PELLAX_OK) {
            break;
        }
    }
    // An empty user id adds nothing after its prefix; providers refuse empty updates.
    if (rc == PELLAX_OK && length != 0) {
        rc = pellax_verifier_update(funcs, verifier, body, length);
    }
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc,
                     attribute ? "pellax_crypto_vrf_update error." : "Crypt update data error.");
    }
    return rc;
}

// What a kind of key signature logs when a shared step fails: starting the check with the
// signer, hashing the key, hashing what follows it; then the lines each kind adds after a
// hashing or a checking failure (null for none).
struct KeySigTexts {
    const char *init;
    const char *key;
    const char *extra;
    const char *after_hash;
    const char *after_check;
};
constexpr KeySigTexts kRevocationTexts = {"init_verify_ctx_by_pubkey_material error.",
                                          "Hash public key error.", nullptr, nullptr, nullptr};
constexpr KeySigTexts kSubkeyTexts = {"Initialize crypt context error.",
                                      "update_by_public_key error.", "Hash public key error.",
                                      nullptr, nullptr};
constexpr KeySigTexts kDirectKeyTexts = {"pellax_crypto_vrf_init error.",
                                         "update_by_public_key error.", nullptr, nullptr, nullptr};
constexpr KeySigTexts kUserIdTexts = {
    "init_vrf_ctx_by_pubkey_material error.", "update_by_public_key error.", "Hash uid node error.",
    "update_check_public_key_ctx_data error.", "check_public_packet_signature error."};

// Keys weaker than today's advice still verify; the log says so.
void note_weak(const PELLAX_PLT_FUNCS *plt, const PELLAX_PUBLIC_KEY *key) {
    const PX_UINT32 bits = pellax_key_weak_bits(key);
    if (bits != 0) {
        PX_LOG_WARN(plt, PELLAX_OK, "Key %08x %08x (%s of %u bits) is weak; it still verifies.",
                    key->keyid[0], key->keyid[1], pellax_key_kind(key).text, bits);
    }
}

// A signature with a critical subpacket the library does not understand never counts, whatever
// a trust packet cached for it; true when sig is one (its verdict is then cached as not good).
bool refuse_critical(const PELLAX_PLT_FUNCS *plt, PELLAX_SIGNATURE *sig) {
    if (sig->critical_unknown == 0) {
        return false;
    }
    PX_LOG_INFO(plt, PELLAX_OK,
                "Key signature by %08x %08x does not count: critical subpacket of type %d not "
                "understood.",
                sig->keyid[0], sig->keyid[1], sig->critical_unknown);
    sig->verify_done = 1;
    sig->verify_ok = 0;
    return true;
}

PELLAX_ERROR_CODE do_check_at(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key,
                              const PELLAX_SIGNATURE *sig, const PELLAX_VERIFIER *verifier,
                              int64_t now, int *verdict);

// Checks a signature over the primary key and what follows it (a subkey, a user id or
// attribute, or nothing) and caches the verdict in the signature, as at now (0: the clock's
// reading). Every kind of key signature comes here; they differ only in what they cover after
// the key and, for a subkey's back-signature, in the signer (null: the primary key).
PELLAX_ERROR_CODE check_signature_over_key(const PELLAX_CALLBACK_FUNCS *funcs,
                                           PELLAX_PUBLIC_KEY *key, PELLAX_SIGNATURE *sig,
                                           PELLAX_PUBLIC_KEY *subkey, const PELLAX_USER_ID *uid,
                                           const KeySigTexts &texts, int64_t now,
                                           const PELLAX_PUBLIC_KEY *signer = nullptr) {
    if (signer == nullptr) {
        signer = key;
    }
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    if (refuse_critical(plt, sig)) {
        return PELLAX_OK;
    }
    const auto fail = [&](PELLAX_ERROR_CODE rc, const char *text, const char *then) {
        PX_LOG_ERROR(plt, rc, "%s", text);
        if (then != nullptr) {
            PX_LOG_ERROR(plt, rc, "%s", then);
        }
        return rc;
    };
    VerifierGuard ctx(funcs);
    PELLAX_ERROR_CODE rc = pellax_verifier_start_signature(funcs, signer, sig, ctx.get());
    if (rc == PELLAX_ERR_CRYPT_ALGO) {
        // Not a failure to read the key block: the signer is one the library cannot check.
        PX_LOG_INFO(plt, rc, "%s", texts.init);
        return rc;
    }
    if (rc != PELLAX_OK) {
        return fail(rc, texts.init, nullptr);
    }
    if ((rc = update_by_public_key(funcs, ctx.get(), key)) != PELLAX_OK) {
        return fail(rc, texts.key, texts.after_hash);
    }
    if (subkey != nullptr && (rc = update_by_public_key(funcs, ctx.get(), subkey)) != PELLAX_OK) {
        return fail(rc, texts.extra, texts.after_hash);
    }
    if (uid != nullptr && (rc = hash_uid_node(funcs, ctx.get(), uid)) != PELLAX_OK) {
        return fail(rc, texts.extra, texts.after_hash);
    }
    int verdict = 0;
    if ((rc = do_check_at(funcs, signer, sig, ctx.get(), now, &verdict)) != PELLAX_OK) {
        return fail(rc, "do_check error.", texts.after_check);
    }
    cache_sig_result(sig, verdict);
    return PELLAX_OK;
}

// Whether the signature's issuer is the primary key; false with *rc set when its id cannot be
// computed (logged with the caller's texts).
bool made_by(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_PUBLIC_KEY *key,
             const PELLAX_SIGNATURE *sig, PELLAX_ERROR_CODE *rc, const char *failed,
             const char *then) {
    PX_UINT32 keyid[2] = {0, 0};
    if ((*rc = keyid_from_pk(funcs, key, keyid)) != PELLAX_OK) {
        PX_LOG_ERROR(&funcs->plt, *rc, "%s", failed);
        if (then != nullptr) {
            PX_LOG_ERROR(&funcs->plt, *rc, "%s", then);
        }
        return false;
    }
    return same_keyid(sig->keyid, keyid);
}

// Key revocation: only the primary key's own revocation counts.
PELLAX_ERROR_CODE check_key_revocation(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_PUBLIC_KEY *key,
                                       PELLAX_SIGNATURE *sig, int64_t now) {
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    if (!made_by(funcs, key, sig, &rc, "keyid_from_pk error.", nullptr)) {
        return rc;
    }
    return check_signature_over_key(funcs, key, sig, nullptr, nullptr, kRevocationTexts, now);
}

// What stands nearest before a key signature in its block: the subkey and the user id (either
// may be absent). A walk over the block keeps them as it goes, so no signature looks back.
struct Nearest {
    PELLAX_PUBLIC_KEY *subkey = nullptr;
    PELLAX_PACKET *uid = nullptr;

    void pass(PELLAX_PACKET *packet) {
        if (packet->pkttype == PKT_PUBLIC_SUBKEY) {
            subkey = record_of<PELLAX_PUBLIC_KEY>(packet);
        } else if (packet->pkttype == PKT_USER_ID) {
            uid = packet;
        }
    }
};

// The nearest packet of this type before the one under cursor, for a caller that holds only a
// cursor; null when there is none. 0, or the code of a cursor that cannot be copied.
PELLAX_ERROR_CODE look_back(const PELLAX_PLT_FUNCS *plt, const PELLAX_LIST_CURSOR *cursor,
                            PX_UINT32 pkttype, const char *failed, PELLAX_PACKET **found) {
    PacketWalk back(plt);
    const PELLAX_ERROR_CODE rc = back.start_at(cursor, failed);
    *found = rc == PELLAX_OK ? back.find_prev(pkttype) : nullptr;
    return rc;
}

// Subkey binding or revocation: the primary key signs itself followed by the subkey.
PELLAX_ERROR_CODE check_subkey_signature(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_PUBLIC_KEY *key,
                                         PELLAX_SIGNATURE *sig, PELLAX_PUBLIC_KEY *subkey,
                                         int64_t now) {
    if (subkey == nullptr) {
        PX_LOG_ERROR(&funcs->plt, PELLAX_OK, "find_prev_packet error,.");
        return PELLAX_OK;
    }
    return check_signature_over_key(funcs, key, sig, subkey, nullptr, kSubkeyTexts, now);
}

// Direct-key signature: the primary key alone.
PELLAX_ERROR_CODE check_direct_key_signature(const PELLAX_CALLBACK_FUNCS *funcs,
                                             PELLAX_PUBLIC_KEY *key, PELLAX_SIGNATURE *sig,
                                             int64_t now) {
    if (sig->signature_value[0].len == 0) {
        PX_LOG_ERROR(&funcs->plt, PELLAX_ERR_ARMOR_TAG,
                     "Signature information is invalid, Length is 0.");
        return PELLAX_ERR_ARMOR_TAG;
    }
    return check_signature_over_key(funcs, key, sig, nullptr, nullptr, kDirectKeyTexts, now);
}

// The user id (or attribute) nearest before a certification; found is its packet, or null.
PELLAX_ERROR_CODE uid_record(const PELLAX_PLT_FUNCS *plt, const PELLAX_PACKET *found,
                             const PELLAX_USER_ID **uid) {
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    if (found == nullptr || found->data == nullptr) {
        rc = PELLAX_ERR_FILE_FORMAT;
        PX_LOG_ERROR(plt, rc, "Can't find uid node before signature data. Bad public key format.");
        PX_LOG_ERROR(plt, rc, "find_prev_uid_pkt error.");
        return rc;
    }
    *uid = static_cast<const PELLAX_USER_ID *>(found->data);
    return rc;
}

// User id certification (and every class not handled above): the primary key, then the user id.
PELLAX_ERROR_CODE check_public_packet_signature(const PELLAX_CALLBACK_FUNCS *funcs,
                                                PELLAX_PUBLIC_KEY *key, PELLAX_SIGNATURE *sig,
                                                const PELLAX_PACKET *uid_packet, int64_t now) {
    const PELLAX_USER_ID *uid = nullptr;
    PELLAX_ERROR_CODE rc = uid_record(&funcs->plt, uid_packet, &uid);
    if (rc != PELLAX_OK) {
        return rc;
    }
    if (!made_by(funcs, key, sig, &rc, "Get public key id error.",
                 "check_public_packet_signature error.")) {
        if (rc == PELLAX_OK) {
            cache_sig_result(sig, 0);  // another key's certification is never taken as good here
        }
        return rc;
    }
    return check_signature_over_key(funcs, key, sig, nullptr, uid, kUserIdTexts, now);
}

// do_check_message as at now (0: the clock's reading).
PELLAX_ERROR_CODE do_check_message_at(const PELLAX_PLT_FUNCS *plt, const PELLAX_PUBLIC_KEY *key,
                                      const PELLAX_SIGNATURE *sig, int64_t now, int *expired,
                                      int *revoked) {
    if (expired != nullptr) {
        *expired = 0;
    }
    if (revoked != nullptr) {
        *revoked = 0;
    }
    if (key->timestamp > sig->timestamp) {
        PX_LOG_ERROR(plt, PELLAX_ERR_TIMESTAMP,
                     "Public expired date is newer than signature, Public key timestamp: 0x%08x, "
                     "signature timestamp: 0x%08x.",
                     key->timestamp, sig->timestamp);
        return PELLAX_ERR_TIMESTAMP;
    }
    if (now == 0 && (now = pellax_get_utc_time(&plt->sys)) == 0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_TIME, "pellax_get_utc_time error.");
        return PELLAX_ERR_TIME;
    }
    if (now < static_cast<int64_t>(key->timestamp)) {
        PX_LOG_ERROR(plt, PELLAX_ERR_TIMESTAMP,
                     "Public key was created after now, public key timestamp: 0x%08x, tm: 0x%x.",
                     key->timestamp, static_cast<unsigned>(now));
        return PELLAX_ERR_TIMESTAMP;
    }
    if (key->has_expired != 0 ||
        (key->expire_time != 0 && now > static_cast<int64_t>(key->expire_time))) {
        PX_LOG_INFO(plt, PELLAX_OK, "Public key is expired, expire time: 0x%08x.",
                    key->expire_time);
        if (expired != nullptr) {
            *expired = 1;
        }
    }
    if (key->is_revoked != 0) {
        PX_LOG_INFO(plt, PELLAX_OK, "Public key is revoked.");
        if (revoked != nullptr) {
            *revoked = 1;
        }
    }
    return PELLAX_OK;
}

PELLAX_ERROR_CODE do_check_at(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key,
                              const PELLAX_SIGNATURE *sig, const PELLAX_VERIFIER *verifier,
                              int64_t now, int *verdict) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    *verdict = 0;
    PELLAX_ERROR_CODE rc = do_check_message_at(plt, key, sig, now, nullptr, nullptr);
    if (rc == PELLAX_ERR_TIMESTAMP) {
        return PELLAX_OK;  // made before its key existed: never good, and no reason to stop
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    rc = update_crypto_by_signature_extra_data(funcs, verifier, sig);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "update_verify_byexdata error.");
        return rc;
    }
    return pellax_verifier_finish(funcs, verifier, key, sig, verdict);
}

}  // namespace

PELLAX_ERROR_CODE do_check_message(const PELLAX_PLT_FUNCS *plt, const PELLAX_PUBLIC_KEY *key,
                                   const PELLAX_SIGNATURE *sig, int *expired, int *revoked) {
    return do_check_message_at(plt, key, sig, 0, expired, revoked);
}

PELLAX_ERROR_CODE update_crypto_by_signature_extra_data(const PELLAX_CALLBACK_FUNCS *funcs,
                                                        const PELLAX_VERIFIER *verifier,
                                                        const PELLAX_SIGNATURE *sig) {
    if (sig->version == 3) {
        // A version 3 signature hashes its class and creation time, nothing more.
        const PX_BYTE trailer[5] = {
            sig->signature_class, static_cast<PX_BYTE>(sig->timestamp >> 24),
            static_cast<PX_BYTE>(sig->timestamp >> 16), static_cast<PX_BYTE>(sig->timestamp >> 8),
            static_cast<PX_BYTE>(sig->timestamp)};
        const PELLAX_ERROR_CODE rc = pellax_verifier_update(funcs, verifier, trailer, 5);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(&funcs->plt, rc, "pellax_crypto_verify_put error.");
        }
        return rc;
    }
    // The hash trailer of a version 4 or 6 signature: its head with the area's count (two
    // octets, or four for version 6), the area, then the version, 0xFF and the head's length.
    const PELLAX_SUBPKT_AREA *area = sig->hashed_area;
    const PX_UINT32 area_length = area != nullptr ? static_cast<PX_UINT32>(area->length) : 0;
    const PX_UINT32 count_octets = sig->version == 6 ? 4 : 2;
    const PX_UINT32 hashed = area_length + 4 + count_octets;
    PX_BYTE head[8] = {sig->version, sig->signature_class, sig->key_algorithm, sig->hash_algorithm};
    for (PX_UINT32 i = 0; i < count_octets; ++i) {
        head[4 + i] = static_cast<PX_BYTE>(area_length >> (8 * (count_octets - 1 - i)));
    }
    const PX_BYTE tail[6] = {sig->version,
                             0xFF,
                             static_cast<PX_BYTE>(hashed >> 24),
                             static_cast<PX_BYTE>(hashed >> 16),
                             static_cast<PX_BYTE>(hashed >> 8),
                             static_cast<PX_BYTE>(hashed)};
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    for (PX_UINT32 i = 0; i < 4 + count_octets; ++i) {
        if ((rc = pellax_verifier_put(funcs, verifier, head[i])) != PELLAX_OK) {
            break;
        }
    }
    if (rc == PELLAX_OK && area_length != 0) {
        rc = pellax_verifier_update(funcs, verifier, area->octets, area_length);
    }
    for (PX_UINT32 i = 0; rc == PELLAX_OK && i < sizeof tail; ++i) {
        rc = pellax_verifier_put(funcs, verifier, tail[i]);
    }
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(&funcs->plt, rc, "pellax_crypto_verify_put error.");
    }
    return rc;
}

void cache_sig_result(PELLAX_SIGNATURE *sig, int verdict) {
    sig->verify_done = 1;
    sig->verify_ok = verdict != 0 ? 1 : 0;
}

PELLAX_PACKET *find_prev_packet(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST_CURSOR *cursor,
                                PX_UINT32 pkttype) {
    return packet_before(plt, cursor, pkttype);
}

PELLAX_ERROR_CODE do_check(const PELLAX_CALLBACK_FUNCS *funcs, const PELLAX_PUBLIC_KEY *key,
                           const PELLAX_SIGNATURE *sig, const PELLAX_VERIFIER *verifier,
                           int *verdict) {
    return do_check_at(funcs, key, sig, verifier, 0, verdict);
}

namespace {

// check_key_signature with what stands before the signature: given by a walk that kept it
// (near), or looked up from cursor when near is null; as at now (0: the clock's reading).
PELLAX_ERROR_CODE check_key_signature_near(const PELLAX_CALLBACK_FUNCS *funcs,
                                           PELLAX_LIST *key_block, PELLAX_SIGNATURE *sig,
                                           const PELLAX_LIST_CURSOR *cursor, const Nearest *near,
                                           int64_t now) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    PELLAX_PUBLIC_KEY *key = nullptr;
    PELLAX_ERROR_CODE rc = get_public_key_from_key_chain(plt, key_block, &key);
    if (rc != PELLAX_OK) {
        return rc;
    }
    if (refuse_critical(plt, sig)) {
        return PELLAX_OK;
    }
    if (sig->verify_done == 1) {
        // A cached result (a trust packet) stands; only the times are checked.
        rc = do_check_message_at(plt, key, sig, now, nullptr, nullptr);
        if (rc == PELLAX_ERR_TIMESTAMP) {
            cache_sig_result(sig, 0);
            return PELLAX_OK;
        }
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "do_check_message error.");
        }
        return rc;
    }
    PELLAX_PACKET *found = nullptr;
    switch (sig->signature_class) {
        case SIG_CLASS_KEY_REVOCATION:
            return check_key_revocation(funcs, key, sig, now);
        case SIG_CLASS_SUBKEY_BINDING:
        case SIG_CLASS_SUBKEY_REVOCATION:
            if (near != nullptr) {
                return check_subkey_signature(funcs, key, sig, near->subkey, now);
            }
            if ((rc = look_back(plt, cursor, PKT_PUBLIC_SUBKEY, "pellax_list_cursor_copy error.",
                                &found)) != PELLAX_OK) {
                return rc;
            }
            return check_subkey_signature(
                funcs, key, sig, found != nullptr ? record_of<PELLAX_PUBLIC_KEY>(found) : nullptr,
                now);
        case SIG_CLASS_DIRECT_KEY:
            return check_direct_key_signature(funcs, key, sig, now);
        default:
            if (near != nullptr) {
                return check_public_packet_signature(funcs, key, sig, near->uid, now);
            }
            if ((rc = look_back(plt, cursor, PKT_USER_ID, "Copy cursor error.", &found)) !=
                PELLAX_OK) {
                PX_LOG_ERROR(plt, rc, "find_prev_uid_pkt error.");
                return rc;
            }
            return check_public_packet_signature(funcs, key, sig, found, now);
    }
}

}  // namespace

PELLAX_ERROR_CODE check_key_signature(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_LIST *key_block,
                                      PELLAX_SIGNATURE *sig, const PELLAX_LIST_CURSOR *cursor) {
    return check_key_signature_near(funcs, key_block, sig, cursor, nullptr, 0);
}

/* ---- judging a key block ---------------------------------------------------------------- */

namespace {

bool is_certification(PX_BYTE signature_class) {
    return (signature_class >= SIG_CLASS_CERT_GENERIC &&
            signature_class <= SIG_CLASS_CERT_POSITIVE) ||
           signature_class == SIG_CLASS_CERT_REVOCATION;
}

bool verified_good(const PELLAX_SIGNATURE *sig) {
    return sig->verify_done == 1 && sig->verify_ok == 1;
}

// What the verified revocations of one key say: the hardest one wins (a revocation that counts
// for all time over one that counts from its date), and among soft ones the earliest.
struct Revocation {
    bool any = false;
    bool hard = false;
    PX_UINT32 at = 0;
    PX_BYTE reason = PELLAX_REVOCATION_NO_REASON;

    void note(const PELLAX_SIGNATURE *sig) {
        const bool is_hard = pellax_revocation_is_hard(sig->revocation_reason);
        if (any && (hard || (!is_hard && at <= sig->timestamp))) {
            return;
        }
        any = true;
        hard = is_hard;
        at = sig->timestamp;
        reason = sig->revocation_reason;
    }
    void apply(PELLAX_PUBLIC_KEY *key) const {
        key->is_revoked = any ? 1 : 0;
        key->revoked_at = at;
        key->revocation_reason = reason;
    }
};

// Removes the packet under cursor and every one after it up to the next primary key: what is left
// of a key block from there (a block may stand anywhere in its list).
void remove_rest(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST_CURSOR *cursor) {
    while (cursor->current != nullptr && !starts_key_block(cursor->current)) {
        pellax_list_cursor_remove_current_node(plt, cursor);
    }
}

// Removes the key block whose primary key stands under cursor.
void remove_from(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST_CURSOR *cursor) {
    if (cursor->current != nullptr) {
        pellax_list_cursor_remove_current_node(plt, cursor);
        remove_rest(plt, cursor);
    }
}

void log_left_out(const PELLAX_PLT_FUNCS *plt, const PX_UINT32 keyid[2], const char *why) {
    PX_LOG_INFO(plt, PELLAX_OK, "Check public key failed, public key id: 0x%08x, 0x%08x.", keyid[0],
                keyid[1]);
    PX_LOG_INFO(plt, PELLAX_OK, "Key %08x %08x left out of the key ring: %s.", keyid[0], keyid[1],
                why);
}

// One key block under judgement: a primary key of a packet list and what follows it up to the
// next primary key; by default the list's last one. Judged as at now (0: the clock's reading).
class KeyBlockJudge {
  public:
    KeyBlockJudge(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_LIST *list,
                  PELLAX_LIST_NODE *key_node = nullptr, int64_t now = 0)
        : funcs_(funcs),
          plt_(&funcs->plt),
          list_(list),
          key_node_(key_node),
          now_(now),
          block_(plt_),
          at_key_(plt_) {}

    PELLAX_ERROR_CODE run();
    // After run: what is left of the block (PELLAX_BLOCK_*).
    int left() const {
        return dropped_ ? PELLAX_BLOCK_REMOVED
               : alone_ ? PELLAX_BLOCK_PRIMARY_KEY
                        : PELLAX_BLOCK_KEYS;
    }

  private:
    PELLAX_ERROR_CODE collect_key_block(bool *found);
    PELLAX_ERROR_CODE get_main_public_key_and_key_createtime_and_keyid();
    PELLAX_ERROR_CODE check_public_key_latest_signature();
    PELLAX_ERROR_CODE check_public_key_uid_signature();
    PELLAX_ERROR_CODE set_main_key_usage_and_get_uid_date();
    PELLAX_ERROR_CODE set_public_key_expire_data();
    PELLAX_ERROR_CODE get_main_public_key();
    PELLAX_ERROR_CODE judge_subkeys();
    PELLAX_ERROR_CODE finish_subkey(PELLAX_PUBLIC_KEY *subkey, PELLAX_SIGNATURE *binding,
                                    const Revocation &revocation);
    PELLAX_ERROR_CODE check_back_signature(PELLAX_PUBLIC_KEY *subkey,
                                           const PELLAX_SIGNATURE *binding, bool *good);
    void check_public_key();
    void drop_key_block(const char *why);
    void keep_unsupported_key();
    void keep_unsupported_subkey(PELLAX_PUBLIC_KEY *subkey);
    void keep_only_keys();

    PELLAX_ERROR_CODE walk_from_key(PacketWalk &walk, PELLAX_PACKET **key_packet);
    PELLAX_ERROR_CODE latest_uid(bool by_expiry, const PELLAX_USER_ID **uid);
    PELLAX_ERROR_CODE failed(PELLAX_ERROR_CODE rc, const char *step);
    PELLAX_ERROR_CODE failed_late(PELLAX_ERROR_CODE rc, const char *step);

    const PELLAX_CALLBACK_FUNCS *funcs_;
    const PELLAX_PLT_FUNCS *plt_;
    PELLAX_LIST *list_;
    PELLAX_LIST_NODE *key_node_;  // the primary key's node; null: the list's last primary key
    int64_t now_;
    bool dropped_ = false;
    bool alone_ = false;     // the primary key stays without its block
    PellaxListGuard block_;  // the key block's envelopes, not owned
    PacketWalk at_key_;      // on list_, standing on the primary key
    PELLAX_PUBLIC_KEY *key_ = nullptr;
    PX_UINT32 keyid_[2] = {0, 0};
    PX_UINT32 created_ = 0;
    Revocation revocation_;
    bool signing_subkey_ = false;      // a subkey may sign for the key
    bool unsupported_subkey_ = false;  // a bound signing subkey cannot be checked here
    bool direct_key_ = false;          // a valid direct-key self-signature decides usage and expiry
    PX_UINT32 direct_usage_ = 0;
    bool has_direct_expiry_ = false;
    PX_UINT32 direct_expiry_ = 0;
};

// The common tail of every failure while judging.
PELLAX_ERROR_CODE KeyBlockJudge::failed(PELLAX_ERROR_CODE rc, const char *step) {
    PX_LOG_ERROR(plt_, rc, "%s", step);
    PX_LOG_ERROR(plt_, rc, "Merge self sign key error.");
    return failed_late(rc, nullptr);
}

PELLAX_ERROR_CODE KeyBlockJudge::failed_late(PELLAX_ERROR_CODE rc, const char *step) {
    if (step != nullptr) {
        PX_LOG_ERROR(plt_, rc, "%s", step);
    }
    PX_LOG_ERROR(plt_, rc, "check_selfsigs error.");
    PX_LOG_ERROR(plt_, rc, "check_public_key error.");
    return rc;
}

PELLAX_ERROR_CODE KeyBlockJudge::collect_key_block(bool *found) {
    *found = false;
    PELLAX_ERROR_CODE rc = pellax_list_create(plt_, nullptr, block_.out());
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt_, rc, "Error in creating new key list.");
        return rc;
    }
    if ((rc = at_key_.start(list_)) != PELLAX_OK) {
        return rc;
    }
    PELLAX_PACKET *packet = nullptr;
    if (key_node_ != nullptr) {
        at_key_.cursor()->current = key_node_;
        packet = static_cast<PELLAX_PACKET *>(key_node_->data);
    } else {
        while ((packet = at_key_.prev(&rc)) != nullptr && packet->pkttype != PKT_PUBLIC_KEY) {
        }
    }
    if (packet == nullptr) {
        return rc;
    }
    *found = true;
    rc = pellax_list_add(plt_, block_.get(), packet);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt_, rc, "Add public key data to new list error.");
        return rc;
    }
    PacketWalk rest(plt_);
    if ((rc = rest.start_at(at_key_.cursor())) != PELLAX_OK) {
        return rc;
    }
    while ((packet = rest.next(&rc)) != nullptr && packet->pkttype != PKT_PUBLIC_KEY) {
        if ((rc = pellax_list_add(plt_, block_.get(), packet)) != PELLAX_OK) {
            PX_LOG_ERROR(plt_, rc, "pellax_list_add error.");
            return rc;
        }
    }
    return rc;
}

// A walk over the key block standing on its first packet, the primary key.
PELLAX_ERROR_CODE KeyBlockJudge::walk_from_key(PacketWalk &walk, PELLAX_PACKET **key_packet) {
    PELLAX_ERROR_CODE rc = walk.start(block_.get());
    if (rc != PELLAX_OK) {
        return rc;
    }
    *key_packet = walk.next(&rc);
    if (*key_packet == nullptr && rc == PELLAX_OK) {
        rc = PELLAX_ERR_FULL;
        PX_LOG_ERROR(plt_, rc, "pellax_list_cursor_move_next error.");
    }
    return rc;
}

PELLAX_ERROR_CODE KeyBlockJudge::get_main_public_key_and_key_createtime_and_keyid() {
    PacketWalk walk(plt_);
    PELLAX_PACKET *packet = nullptr;
    PELLAX_ERROR_CODE rc = walk_from_key(walk, &packet);
    if (rc == PELLAX_OK) {
        key_ = record_of<PELLAX_PUBLIC_KEY>(packet);
        created_ = key_->timestamp;
        if ((rc = keyid_from_pk(funcs_, key_, keyid_)) != PELLAX_OK) {
            PX_LOG_ERROR(plt_, rc, "keyid_from_pk error.");
        }
    }
    return rc == PELLAX_OK ? rc
                           : failed(rc, "get_main_public_key_and_key_createtime_and_keyid error.");
}

// Signatures between the primary key and its first user id: revocations and direct-key
// signatures. The last one decides whether a direct-key signature gives usage and expiry.
PELLAX_ERROR_CODE KeyBlockJudge::check_public_key_latest_signature() {
    const char kStep[] = "check_public_key_latest_signature error.";
    PacketWalk walk(plt_);
    PELLAX_PACKET *packet = nullptr;
    PELLAX_ERROR_CODE rc = walk_from_key(walk, &packet);
    if (rc != PELLAX_OK) {
        return failed(rc, kStep);
    }
    const PELLAX_SIGNATURE *candidate = nullptr;
    PX_UINT32 latest = 0;
    Nearest near;
    for (;;) {
        if ((packet = walk.next(&rc)) == nullptr) {
            if (rc != PELLAX_OK) {
                return failed(rc, kStep);
            }
            PX_LOG_ERROR(plt_, PELLAX_OK, "Move next over.");
            break;
        }
        near.pass(packet);
        if (packet->pkttype == PKT_USER_ID) {
            break;
        }
        if (packet->pkttype != PKT_SIGNATURE) {
            continue;
        }
        PELLAX_SIGNATURE *sig = record_of<PELLAX_SIGNATURE>(packet);
        if (!same_keyid(sig->keyid, keyid_)) {
            candidate = nullptr;
            continue;
        }
        if ((rc = check_key_signature_near(funcs_, block_.get(), sig, walk.cursor(), &near,
                                           now_)) != PELLAX_OK) {
            PX_LOG_ERROR(plt_, rc, "check_key_signature error.");
            PX_LOG_ERROR(plt_, rc, "check_latest_self_signature error.");
            return failed(rc, kStep);
        }
        if (!verified_good(sig)) {
            candidate = nullptr;
        } else if (sig->signature_class == SIG_CLASS_KEY_REVOCATION) {
            revocation_.note(sig);
            candidate = nullptr;
        } else if (sig->signature_class == SIG_CLASS_DIRECT_KEY && sig->timestamp >= latest &&
                   sig->expired == 0) {
            latest = sig->timestamp;
            candidate = sig;
        } else {
            candidate = nullptr;
        }
    }
    if (candidate == nullptr) {
        return PELLAX_OK;
    }
    if ((rc = parse_key_usage(plt_, candidate, &direct_usage_)) != PELLAX_OK) {
        PX_LOG_ERROR(plt_, rc, "parse_key_usage error.");
        return failed(rc, kStep);
    }
    PX_UINT32 expire = 0;
    if ((rc = parse_key_expire(plt_, candidate, &expire)) != PELLAX_OK) {
        PX_LOG_ERROR(plt_, rc, "parse_key_expire error.");
        return failed(rc, kStep);
    }
    if (expire != 0) {
        has_direct_expiry_ = true;
        direct_expiry_ = created_ + expire;  // unsigned 32-bit, as every OpenPGP time
    }
    key_->is_valid = 1;
    key_->selfsig_time =
        candidate->timestamp > key_->selfsig_time ? candidate->timestamp : key_->selfsig_time;
    direct_key_ = true;
    return PELLAX_OK;
}

// User ids and their self-certifications up to the first subkey. The latest time is shared by
// all user ids: a user id certified earlier than a previous one's choice gets none.
PELLAX_ERROR_CODE KeyBlockJudge::check_public_key_uid_signature() {
    const char kStep[] = "check_public_key_uid_signature error.";
    PacketWalk walk(plt_);
    PELLAX_ERROR_CODE rc = walk.start(block_.get());
    if (rc != PELLAX_OK) {
        return failed(rc, kStep);
    }
    PELLAX_USER_ID *uid = nullptr;
    const PELLAX_SIGNATURE *chosen = nullptr;
    PX_UINT32 latest = 0;
    const auto take_chosen = [&]() -> PELLAX_ERROR_CODE {
        if (uid == nullptr || chosen == nullptr) {
            return PELLAX_OK;
        }
        PELLAX_ERROR_CODE fixed = fixup_uidnode(plt_, uid, chosen, created_);
        if (fixed != PELLAX_OK) {
            PX_LOG_ERROR(plt_, fixed, "fixup_uidnode error.");
            return fixed;
        }
        key_->is_valid = 1;
        key_->selfsig_time =
            chosen->timestamp > key_->selfsig_time ? chosen->timestamp : key_->selfsig_time;
        return PELLAX_OK;
    };
    Nearest near;
    PELLAX_PACKET *packet = nullptr;
    while ((packet = walk.next(&rc)) != nullptr) {
        near.pass(packet);
        if (packet->pkttype == PKT_PUBLIC_SUBKEY) {
            break;
        }
        if (packet->pkttype == PKT_USER_ID) {
            if ((rc = take_chosen()) != PELLAX_OK) {
                return failed(rc, kStep);
            }
            uid = record_of<PELLAX_USER_ID>(packet);
            chosen = nullptr;
            continue;
        }
        if (packet->pkttype != PKT_SIGNATURE || uid == nullptr) {
            continue;
        }
        PELLAX_SIGNATURE *sig = record_of<PELLAX_SIGNATURE>(packet);
        if (!same_keyid(sig->keyid, keyid_)) {
            continue;
        }
        if ((rc = check_key_signature_near(funcs_, block_.get(), sig, walk.cursor(), &near,
                                           now_)) != PELLAX_OK) {
            PX_LOG_ERROR(plt_, rc, "check_key_signature error.");
            PX_LOG_ERROR(plt_, rc, "get_uid_valid_latest_signature_and_date error.");
            return failed(rc, kStep);
        }
        if (verified_good(sig) && is_certification(sig->signature_class) &&
            sig->timestamp >= latest) {
            chosen = sig;
            latest = sig->timestamp;
        }
    }
    if (rc != PELLAX_OK || (rc = take_chosen()) != PELLAX_OK) {
        return failed(rc, kStep);
    }
    return PELLAX_OK;
}

// Among the user ids before the first subkey: the one with the newest self-certification that
// carries usage flags (by_expiry false) or a key expiry (by_expiry true). Ties keep the first.
PELLAX_ERROR_CODE KeyBlockJudge::latest_uid(bool by_expiry, const PELLAX_USER_ID **found) {
    *found = nullptr;
    PacketWalk walk(plt_);
    PELLAX_ERROR_CODE rc = walk.start(block_.get());
    if (rc != PELLAX_OK) {
        return rc;
    }
    PELLAX_PACKET *packet = nullptr;
    while ((packet = walk.next(&rc)) != nullptr) {
        if (packet->pkttype == PKT_PUBLIC_SUBKEY) {
            break;
        }
        if (packet->pkttype != PKT_USER_ID) {
            continue;
        }
        const PELLAX_USER_ID *uid = record_of<PELLAX_USER_ID>(packet);
        const bool carries = by_expiry ? uid->key_expire_time != 0 : uid->key_usage != 0;
        if (carries && (*found == nullptr || uid->selfsig_time > (*found)->selfsig_time)) {
            *found = uid;
        }
    }
    return rc;
}

PELLAX_ERROR_CODE KeyBlockJudge::set_main_key_usage_and_get_uid_date() {
    // Usage found at all always includes certification; no flags anywhere allow everything.
    PX_UINT32 usage = direct_usage_;
    if (usage == 0) {
        const PELLAX_USER_ID *uid = nullptr;
        PELLAX_ERROR_CODE rc = latest_uid(false, &uid);
        if (rc != PELLAX_OK) {
            return failed(rc, "set_main_key_usage_and_get_uid_date error.");
        }
        usage = uid != nullptr ? uid->key_usage : 0;
    }
    key_->key_usage = static_cast<PX_BYTE>(usage != 0 ? (usage & 0x0F) | PX_USAGE_CERTIFY
                                                      : PX_USAGE_SIGN | PX_USAGE_ENCRYPT |
                                                            PX_USAGE_CERTIFY | PX_USAGE_AUTH);
    return PELLAX_OK;
}

PELLAX_ERROR_CODE KeyBlockJudge::set_public_key_expire_data() {
    const char kStep[] = "set_public_key_expire_data error.";
    PX_UINT32 expiry = direct_expiry_;
    if (!has_direct_expiry_) {
        const PELLAX_USER_ID *uid = nullptr;
        PELLAX_ERROR_CODE rc = latest_uid(true, &uid);
        if (rc != PELLAX_OK) {
            return failed(rc, kStep);
        }
        expiry = uid != nullptr ? uid->key_expire_time : 0;
    }
    key_->expire_time = expiry;
    key_->has_expired = expiry != 0 && now_ > static_cast<int64_t>(expiry) ? expiry : 0;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE KeyBlockJudge::get_main_public_key() {
    PacketWalk walk(plt_);
    PELLAX_PACKET *packet = nullptr;
    const PELLAX_ERROR_CODE rc = walk_from_key(walk, &packet);
    if (rc != PELLAX_OK) {
        return failed_late(rc, "get_main_public_key error.");
    }
    revocation_.apply(record_of<PELLAX_PUBLIC_KEY>(packet));
    return PELLAX_OK;
}

// Every subkey with the signatures after it: the newest binding by the primary key that
// verifies gives the subkey's usage and expiry, a verified revocation revokes it.
PELLAX_ERROR_CODE KeyBlockJudge::judge_subkeys() {
    PacketWalk walk(plt_);
    PELLAX_ERROR_CODE rc = walk.start(block_.get());
    if (rc != PELLAX_OK) {
        return rc;
    }
    PELLAX_PUBLIC_KEY *subkey = nullptr;
    PELLAX_SIGNATURE *binding = nullptr;
    Revocation revocation;
    Nearest near;
    PELLAX_PACKET *packet = nullptr;
    while ((packet = walk.next(&rc)) != nullptr) {
        near.pass(packet);
        if (packet->pkttype == PKT_PUBLIC_SUBKEY) {
            if (subkey != nullptr &&
                (rc = finish_subkey(subkey, binding, revocation)) != PELLAX_OK) {
                return rc;
            }
            subkey = record_of<PELLAX_PUBLIC_KEY>(packet);
            binding = nullptr;
            revocation = Revocation();
            continue;
        }
        if (subkey == nullptr || packet->pkttype != PKT_SIGNATURE) {
            continue;
        }
        PELLAX_SIGNATURE *sig = record_of<PELLAX_SIGNATURE>(packet);
        if ((sig->signature_class != SIG_CLASS_SUBKEY_BINDING &&
             sig->signature_class != SIG_CLASS_SUBKEY_REVOCATION) ||
            !same_keyid(sig->keyid, keyid_)) {
            continue;
        }
        if ((rc = check_key_signature_near(funcs_, block_.get(), sig, walk.cursor(), &near,
                                           now_)) != PELLAX_OK) {
            PX_LOG_ERROR(plt_, rc, "check_key_signature error.");
            return rc;
        }
        // A binding dated before its subkey speaks of another key.
        if (!verified_good(sig) || sig->timestamp < subkey->timestamp) {
            continue;
        }
        if (sig->signature_class == SIG_CLASS_SUBKEY_REVOCATION) {
            revocation.note(sig);
        } else if (binding == nullptr || sig->timestamp >= binding->timestamp) {
            binding = sig;
        }
    }
    if (rc == PELLAX_OK && subkey != nullptr) {
        rc = finish_subkey(subkey, binding, revocation);
    }
    return rc;
}

PELLAX_ERROR_CODE KeyBlockJudge::finish_subkey(PELLAX_PUBLIC_KEY *subkey, PELLAX_SIGNATURE *binding,
                                               const Revocation &revocation) {
    const PX_UINT32 hi = subkey->keyid[0];
    const PX_UINT32 lo = subkey->keyid[1];
    subkey->is_valid = 0;
    subkey->key_usage = 0;
    subkey->selfsig_time = binding != nullptr ? binding->timestamp : 0;
    revocation.apply(subkey);
    if (binding == nullptr) {
        PX_LOG_INFO(plt_, PELLAX_OK, "Subkey %08x %08x has no valid binding signature.", hi, lo);
        return PELLAX_OK;
    }
    PX_UINT32 usage = 0;
    PX_UINT32 expire = 0;
    PELLAX_ERROR_CODE rc = parse_key_usage(plt_, binding, &usage);
    if (rc == PELLAX_OK) {
        rc = parse_key_expire(plt_, binding, &expire);
    }
    if (rc != PELLAX_OK) {
        PX_LOG_INFO(plt_, rc, "Subkey %08x %08x has a binding that does not parse.", hi, lo);
        return PELLAX_OK;
    }
    subkey->expire_time = expire != 0 ? subkey->timestamp + expire : 0;
    // Without flags a subkey is taken for what its algorithm allows.
    subkey->key_usage = static_cast<PX_BYTE>(
        usage != 0 ? usage & 0x0F : PX_USAGE_SIGN | PX_USAGE_ENCRYPT | PX_USAGE_AUTH);
    subkey->is_valid = 1;
    if ((subkey->key_usage & PX_USAGE_SIGN) == 0) {
        return PELLAX_OK;
    }
    // A subkey signs for the key only when it says so itself: otherwise anyone could bind
    // someone else's key to theirs and claim its signatures. One whose back-signature cannot
    // be checked here stays, marked, to name a signature by it as not supported.
    bool backed = false;
    if (pellax_key_usable(funcs_, subkey) == 0) {
        keep_unsupported_subkey(subkey);
        return PELLAX_OK;
    }
    rc = check_back_signature(subkey, binding, &backed);
    if (rc == PELLAX_ERR_CRYPT_ALGO) {  // the provider refused the subkey
        keep_unsupported_subkey(subkey);
        return PELLAX_OK;
    }
    if (rc != PELLAX_OK) {
        return rc;
    }
    if (!backed) {
        subkey->key_usage = static_cast<PX_BYTE>(subkey->key_usage & ~PX_USAGE_SIGN);
        PX_LOG_INFO(plt_, PELLAX_OK,
                    "Signing subkey %08x %08x has no valid primary key binding signature.", hi, lo);
        return PELLAX_OK;
    }
    PX_LOG_INFO(plt_, PELLAX_OK, "Signing subkey %08x %08x (%s) of key %08x %08x.", hi, lo,
                pellax_key_kind(subkey).text, keyid_[0], keyid_[1]);
    note_weak(plt_, subkey);
    signing_subkey_ = true;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE KeyBlockJudge::check_back_signature(PELLAX_PUBLIC_KEY *subkey,
                                                      const PELLAX_SIGNATURE *binding, bool *good) {
    *good = false;
    PELLAX_SIGNATURE *back = binding->embedded;
    if (back == nullptr || back->signature_class != SIG_CLASS_PRIMARY_KEY_BINDING ||
        ((back->keyid[0] | back->keyid[1]) != 0 && !same_keyid(back->keyid, subkey->keyid))) {
        return PELLAX_OK;
    }
    if (back->verify_done != 1) {
        const PELLAX_ERROR_CODE rc = check_signature_over_key(funcs_, key_, back, subkey, nullptr,
                                                              kSubkeyTexts, now_, subkey);
        if (rc != PELLAX_OK) {
            return rc;
        }
    }
    *good = verified_good(back);
    return PELLAX_OK;
}

// Logs the key's state and drops the whole key block when the key can never verify: without a
// valid self-signature, or when neither it nor a subkey may sign. An expired or revoked key
// stays: a signature it made before that still counts.
void KeyBlockJudge::check_public_key() {
    const PX_UINT32 hi = keyid_[0];
    const PX_UINT32 lo = keyid_[1];
    PX_LOG_INFO(plt_, PELLAX_OK, "Check public key:%08x %08x.", hi, lo);
    PX_LOG_INFO(plt_, PELLAX_OK, "Public key %08x %08x is %s.", hi, lo, pellax_key_kind(key_).text);
    note_weak(plt_, key_);
    if (key_->is_revoked != 0) {
        PX_LOG_INFO(plt_, PELLAX_OK, "Public key %08x %08x has bean revoked.", hi, lo);
    }
    if (key_->has_expired != 0) {
        PX_LOG_INFO(plt_, PELLAX_OK, "Public key %08x %08x has expired.", hi, lo);
    }
    if (key_->is_valid == 0) {
        PX_LOG_INFO(plt_, PELLAX_OK, "Public key %08x %08x is not valid.", hi, lo);
        drop_key_block("no valid self-signature");
        return;
    }
    // A version 6 key says what it is in its direct-key signature; user ids are optional.
    if (key_->version == 6 && !direct_key_) {
        drop_key_block("a version 6 key needs a valid direct-key self-signature");
        return;
    }
    // A signing subkey that cannot be checked here keeps the key, to name its signatures.
    if ((key_->key_usage & PX_USAGE_SIGN) == 0 && !signing_subkey_ && !unsupported_subkey_) {
        PX_LOG_INFO(plt_, PELLAX_OK, "Public key %08x %08x is invalid, key usage: 0x%08x.", hi, lo,
                    static_cast<unsigned>(key_->key_usage));
        drop_key_block("it may not sign and has no signing subkey");
    }
}

// A primary key the library cannot check signatures by stays alone in the list, marked, so
// that a signature by it is named as not supported rather than as made by no key of the file.
// It never signs: nothing of its block was checked.
void KeyBlockJudge::keep_unsupported_key() {
    PX_LOG_INFO(plt_, PELLAX_OK,
                "Key %08x %08x (%s) kept only to name it: its signatures cannot be checked here.",
                keyid_[0], keyid_[1], pellax_key_kind(key_).text);
    key_->unsupported = 1;
    key_->weak = static_cast<PX_BYTE>(pellax_rsa_weakness(key_));
    key_->is_valid = 0;
    key_->key_usage = 0;
    key_ = nullptr;
    alone_ = true;
    if (pellax_list_cursor_move_next(plt_, at_key_.cursor()) != 0) {
        remove_rest(plt_, at_key_.cursor());
    }
}

// A signing subkey under a verified binding whose own signatures cannot be checked here.
void KeyBlockJudge::keep_unsupported_subkey(PELLAX_PUBLIC_KEY *subkey) {
    PX_LOG_INFO(plt_, PELLAX_OK,
                "Signing subkey %08x %08x (%s) of key %08x %08x kept only to name it: its "
                "signatures cannot be checked here.",
                subkey->keyid[0], subkey->keyid[1], pellax_key_kind(subkey).text, keyid_[0],
                keyid_[1]);
    subkey->unsupported = 1;
    subkey->weak = static_cast<PX_BYTE>(pellax_rsa_weakness(subkey));
    subkey->key_usage = static_cast<PX_BYTE>(subkey->key_usage & ~PX_USAGE_SIGN);
    unsupported_subkey_ = true;
}

void KeyBlockJudge::drop_key_block(const char *why) {
    log_left_out(plt_, keyid_, why);
    key_ = nullptr;
    dropped_ = true;
    remove_from(plt_, at_key_.cursor());
}

// A kept key is judged for good: its user ids and signatures have said what they had to say, so
// only the key and its subkeys stay for verifying.
void KeyBlockJudge::keep_only_keys() {
    PELLAX_LIST_CURSOR *cursor = at_key_.cursor();
    if (pellax_list_cursor_move_next(plt_, cursor) == 0) {
        return;  // the key is the last packet
    }
    while (cursor->current != nullptr && !starts_key_block(cursor->current)) {
        const PELLAX_PACKET *packet = static_cast<const PELLAX_PACKET *>(cursor->current->data);
        if (packet->pkttype == PKT_PUBLIC_SUBKEY) {
            if (pellax_list_cursor_move_next(plt_, cursor) == 0) {
                return;
            }
        } else {
            pellax_list_cursor_remove_current_node(plt_, cursor);
        }
    }
}

PELLAX_ERROR_CODE KeyBlockJudge::run() {
    bool found = false;
    PELLAX_ERROR_CODE rc = collect_key_block(&found);
    if (rc != PELLAX_OK || !found) {
        return rc;
    }
    if ((rc = get_main_public_key_and_key_createtime_and_keyid()) != PELLAX_OK) {
        return rc;
    }
    if (now_ == 0 && (now_ = pellax_get_utc_time(&plt_->sys)) == 0) {
        PX_LOG_ERROR(plt_, PELLAX_ERR_TIME, "Get current time error.");
        return PELLAX_ERR_TIME;
    }
    if (static_cast<int64_t>(created_) > now_) {
        drop_key_block("it was created after now");
        return PELLAX_OK;
    }
    if (pellax_key_usable(funcs_, key_) == 0) {
        keep_unsupported_key();
        return PELLAX_OK;
    }
    if ((rc = check_public_key_latest_signature()) != PELLAX_OK ||
        (rc = check_public_key_uid_signature()) != PELLAX_OK ||
        (rc = set_main_key_usage_and_get_uid_date()) != PELLAX_OK ||
        (rc = set_public_key_expire_data()) != PELLAX_OK ||
        (rc = get_main_public_key()) != PELLAX_OK || (rc = judge_subkeys()) != PELLAX_OK) {
        // One key that cannot be judged leaves the others standing; only a lack of memory or
        // of a clock ends the whole file.
        if (rc == PELLAX_ERR_ALLOC || rc == PELLAX_ERR_TIME) {
            return rc;
        }
        if (rc == PELLAX_ERR_CRYPT_ALGO) {  // the provider refused the primary key
            keep_unsupported_key();
            return PELLAX_OK;
        }
        drop_key_block("its signatures could not be checked");
        return PELLAX_OK;
    }
    check_public_key();
    if (key_ != nullptr) {
        keep_only_keys();
    }
    return PELLAX_OK;
}

/* ---- reading packets -------------------------------------------------------------------- */

PELLAX_PACKET *new_envelope(const PELLAX_PLT_FUNCS *plt) {
    return static_cast<PELLAX_PACKET *>(pellax_malloc_zeroed(&plt->sys, sizeof(PELLAX_PACKET)));
}

// A trust packet may carry a cached verdict for the signature right before it.
PELLAX_ERROR_CODE apply_trust(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *packets,
                              const PELLAX_PACKET *trust_packet) {
    void *data = nullptr;
    const PELLAX_ERROR_CODE rc = pellax_list_get_tail(plt, packets, &data);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_list_get_tail error.");
        return rc;
    }
    PELLAX_PACKET *last = static_cast<PELLAX_PACKET *>(data);
    const PELLAX_TRUST *trust = static_cast<const PELLAX_TRUST *>(trust_packet->data);
    if (last->pkttype == PKT_SIGNATURE && trust != nullptr &&
        (trust->cache_flags & TRUST_CACHE_DONE) != 0) {
        PELLAX_SIGNATURE *sig = record_of<PELLAX_SIGNATURE>(last);
        sig->verify_done = 1;
        sig->verify_ok = (trust->cache_flags & TRUST_CACHE_GOOD) != 0 ? 1 : 0;
    }
    return PELLAX_OK;
}

// What a record holds in memory, near enough to bound a key block by.
uint64_t held_octets(const PELLAX_PACKET *packet) {
    if (packet->pkttype == PKT_SIGNATURE) {
        uint64_t octets = 0;
        for (const PELLAX_SIGNATURE *sig = static_cast<const PELLAX_SIGNATURE *>(packet->data);
             sig != nullptr; sig = sig->embedded) {
            octets += sizeof(PELLAX_SIGNATURE);
            const PELLAX_SUBPKT_AREA *areas[2] = {sig->hashed_area, sig->unhashed_area};
            for (const PELLAX_SUBPKT_AREA *area : areas) {
                octets += area != nullptr ? sizeof(PELLAX_SUBPKT_AREA) + area->capacity : 0;
            }
        }
        return octets;
    }
    if (packet->pkttype == PKT_USER_ID) {
        const PELLAX_USER_ID *uid = static_cast<const PELLAX_USER_ID *>(packet->data);
        return sizeof(PELLAX_USER_ID) + uid->length + uid->attribute_length +
               uid->attribute_count * sizeof(PELLAX_ATTRIB_SUBPKT);
    }
    return sizeof(PELLAX_PUBLIC_KEY) +
           static_cast<const PELLAX_PUBLIC_KEY *>(packet->data)->body_length;
}

PELLAX_PACKET *tail_of(const PELLAX_LIST *list) {
    return list->tail != nullptr ? static_cast<PELLAX_PACKET *>(list->tail->data) : nullptr;
}

// Where a packet of the open key block goes: after the others, in place of the last one (a user
// id right after another leaves that one with nothing certifying it), or nowhere, when it cannot
// count when the block is judged.
enum class Place { kAppend, kReplaceTail, kLeaveOut };

Place place_of(PELLAX_MAINPROC_CTX *ctx, const PELLAX_PACKET *packet) {
    const PELLAX_PACKET *tail = tail_of(ctx->packets);
    if (packet->pkttype == PKT_USER_ID) {
        ctx->block_has_uid = 1;
        if (tail != nullptr && tail->pkttype == PKT_USER_ID) {
            ctx->block_octets -= held_octets(tail);
            return Place::kReplaceTail;
        }
        return Place::kAppend;
    }
    if (packet->pkttype != PKT_SIGNATURE ||
        same_keyid(static_cast<const PELLAX_SIGNATURE *>(packet->data)->keyid, ctx->block_keyid)) {
        return Place::kAppend;
    }
    // Another key's signature never counts. Before the first user id it still ends a run of the
    // primary key's own signatures, and one of a run of them does that as well as all.
    if (ctx->block_has_uid != 0 ||
        (tail != nullptr && tail->pkttype == PKT_SIGNATURE &&
         !same_keyid(static_cast<const PELLAX_SIGNATURE *>(tail->data)->keyid, ctx->block_keyid))) {
        return Place::kLeaveOut;
    }
    return Place::kAppend;
}

// The open block grew past its budget: it is left out whole, and what follows of it with it.
void leave_out_block(const PELLAX_PLT_FUNCS *plt, PELLAX_MAINPROC_CTX *ctx) {
    log_left_out(plt, ctx->block_keyid, "its key block is larger than 4 MiB");
    PacketWalk at(plt);
    if (at.start(ctx->packets) == PELLAX_OK) {
        const PELLAX_PACKET *packet = nullptr;
        while ((packet = at.prev()) != nullptr && packet->pkttype != PKT_PUBLIC_KEY) {
        }
        remove_from(plt, at.cursor());
    }
    ctx->block_open = 0;
}

// One parsed packet: into the list (*kept true: the list owns the envelope), or applied (a
// trust packet) or left out (*kept false: the caller releases it).
PELLAX_ERROR_CODE take_packet(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_MAINPROC_CTX *ctx,
                              PELLAX_PACKET *packet, bool *kept) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    *kept = false;
    PELLAX_ERROR_CODE rc = PELLAX_OK;
    Place place = Place::kAppend;
    switch (packet->pkttype) {
        case PKT_RING_TRUST:
            // It caches the verdict of the packet before it; nothing when that was left out.
            if (ctx->last_left_out != 0) {
                return PELLAX_OK;
            }
            return apply_trust(plt, ctx->packets, packet);
        case PKT_PUBLIC_KEY:
            // A new primary key completes the key block before it.
            rc = do_with_last_pubkey(funcs, ctx);
            if (rc != PELLAX_OK) {
                PX_LOG_ERROR(plt, rc, "do_with_last_pubkey error.");
                return rc;
            }
            break;
        case PKT_SIGNATURE:
        case PKT_USER_ID:
        case PKT_PUBLIC_SUBKEY:
            if (ctx->block_open == 0 || (place = place_of(ctx, packet)) == Place::kLeaveOut) {
                ctx->last_left_out = 1;
                return PELLAX_OK;
            }
            break;
        default:
            return PELLAX_OK;  // the parser returns no other type
    }
    if (packet->pkttype == PKT_PUBLIC_KEY || packet->pkttype == PKT_PUBLIC_SUBKEY) {
        PELLAX_PUBLIC_KEY *key = record_of<PELLAX_PUBLIC_KEY>(packet);
        if ((rc = keyid_from_pk(funcs, key, nullptr)) != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "keyid_from_pk error.");
            return rc;
        }
        if (packet->pkttype == PKT_PUBLIC_KEY) {
            ctx->block_keyid[0] = key->keyid[0];
            ctx->block_keyid[1] = key->keyid[1];
            ctx->block_octets = 0;
            ctx->block_key_octets = 0;
            ctx->block_key = key;
            ctx->block_has_uid = 0;
            ctx->block_open = 1;
        }
        ctx->block_key_octets += held_octets(packet);
    }
    rc = place == Place::kReplaceTail ? pellax_list_replace_tail(plt, ctx->packets, packet)
                                      : add_packet_normally(plt, ctx->packets, packet);
    if (rc != PELLAX_OK) {
        return rc;
    }
    *kept = true;
    ctx->last_left_out = 0;
    ctx->block_octets += held_octets(packet);
    if (ctx->block_octets > PELLAX_KEY_BLOCK_BUDGET) {
        leave_out_block(plt, ctx);
    }
    return PELLAX_OK;
}

// Lets the complete key block wait to be judged, unless the waiting ones hold their budget
// already (*waits false: it is judged now).
PELLAX_ERROR_CODE let_block_wait(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_MAINPROC_CTX *ctx,
                                 bool *waits) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    *waits = false;
    const uint64_t evidence = ctx->block_octets - ctx->block_key_octets;
    if (ctx->deferred_octets + evidence > PELLAX_DEFERRED_BUDGET) {
        return PELLAX_OK;
    }
    // The block is judged as at this moment, as it would have been now.
    const int64_t now = pellax_get_utc_time(&plt->sys);
    if (now == 0) {
        PX_LOG_ERROR(plt, PELLAX_ERR_TIME, "Get current time error.");
        return PELLAX_ERR_TIME;
    }
    if (ctx->deferral == nullptr &&
        (ctx->deferral = pellax_key_deferral_create(funcs)) == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%x.",
                     static_cast<unsigned>(sizeof(PELLAX_KEY_DEFERRAL)));
        return PELLAX_ERR_ALLOC;
    }
    ++ctx->deferral->holds;
    ctx->block_key->deferred = ctx->deferral;
    ctx->block_key->read_at = now;
    ctx->deferred_octets += evidence;
    *waits = true;
    return PELLAX_OK;
}

}  // namespace

PELLAX_ERROR_CODE do_with_last_pubkey(const PELLAX_CALLBACK_FUNCS *funcs,
                                      PELLAX_MAINPROC_CTX *ctx) {
    if (ctx->block_open == 0) {
        return PELLAX_OK;  // judged already, or left out
    }
    ctx->block_open = 0;
    if (ctx->defer != 0) {
        bool waits = false;
        const PELLAX_ERROR_CODE rc = let_block_wait(funcs, ctx, &waits);
        if (rc != PELLAX_OK || waits) {
            return rc;
        }
    }
    KeyBlockJudge judge(funcs, ctx->packets);
    return judge.run();
}

PELLAX_ERROR_CODE judge_deferred_block(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list,
                                       PELLAX_LIST_NODE *node, int *left) {
    *left = PELLAX_BLOCK_KEYS;
    PELLAX_PUBLIC_KEY *key =
        static_cast<PELLAX_PUBLIC_KEY *>(static_cast<PELLAX_PACKET *>(node->data)->data);
    if (key->deferred == nullptr) {
        return PELLAX_OK;
    }
    // The table is copied out: the record may go with the key.
    const PELLAX_CALLBACK_FUNCS funcs = key->deferred->funcs;
    pellax_key_deferral_release(plt, key->deferred);
    key->deferred = nullptr;
    KeyBlockJudge judge(&funcs, list, node, key->read_at);
    const PELLAX_ERROR_CODE rc = judge.run();
    if (rc != PELLAX_OK) {
        // Half judged, the block could pass for what it is not: it goes. A cursor of its own
        // would need memory, which may be what failed.
        PELLAX_LIST_CURSOR at = {PX_CURSOR_NAME, list, node};
        remove_from(plt, &at);
        *left = PELLAX_BLOCK_REMOVED;
        return rc;
    }
    *left = judge.left();
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_mainproc_is_publickey_exist(const PELLAX_PLT_FUNCS *plt,
                                                     PELLAX_LIST *packets, int *exist) {
    *exist = 0;
    PacketWalk walk(plt);
    PELLAX_ERROR_CODE rc = walk.start(packets);
    if (rc != PELLAX_OK) {
        return rc;
    }
    for (PELLAX_PACKET *packet = walk.next(&rc); packet != nullptr; packet = walk.next(&rc)) {
        if (packet->pkttype == PKT_PUBLIC_KEY) {
            *exist = 1;
            return PELLAX_OK;
        }
    }
    return rc;
}

PELLAX_ERROR_CODE add_packet_normally(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *list,
                                      PELLAX_PACKET *packet) {
    const PELLAX_ERROR_CODE rc = pellax_list_add(plt, list, packet);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_list_add error");
    }
    return rc;
}

PELLAX_ERROR_CODE mainproc_ctx_create(const PELLAX_PLT_FUNCS *plt, PELLAX_MAINPROC_CTX **ctx) {
    PELLAX_MAINPROC_CTX *created = static_cast<PELLAX_MAINPROC_CTX *>(
        pellax_malloc_zeroed(&plt->sys, sizeof(PELLAX_MAINPROC_CTX)));
    if (created == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "pellax_malloc error, alloc size: 0x%x.",
                     static_cast<unsigned>(sizeof(PELLAX_MAINPROC_CTX)));
        return PELLAX_ERR_ALLOC;
    }
    const PELLAX_ERROR_CODE rc = pellax_list_create(plt, free_packet_v, &created->packets);
    if (rc != PELLAX_OK) {
        PX_LOG_ERROR(plt, rc, "pellax_list_create error.");
        pellax_free(&plt->sys, created);
        *ctx = nullptr;
        return rc;
    }
    *ctx = created;
    return PELLAX_OK;
}

void mainproc_ctx_free(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_MAINPROC_CTX *ctx) {
    if (ctx == nullptr) {
        return;
    }
    if (ctx->packets != nullptr) {
        pellax_list_free(&funcs->plt, ctx->packets);
        ctx->packets = nullptr;
    }
    pellax_key_deferral_release(&funcs->plt, ctx->deferral);
    pellax_free(&funcs->plt.sys, ctx);
}

PELLAX_ERROR_CODE proc_packets(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_MAINPROC_CTX *ctx,
                               PELLAX_IOBUF *stream) {
    const PELLAX_PLT_FUNCS *plt = &funcs->plt;
    ctx->stream = stream;
    PELLAX_PACKET *packet = new_envelope(plt);
    if (packet == nullptr) {
        PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error, alloc size: 0x%x.",
                     static_cast<unsigned>(sizeof(PELLAX_PACKET)));
        return PELLAX_ERR_ALLOC;
    }
    for (;;) {
        int end = 0;
        PELLAX_ERROR_CODE rc = parse_packet(plt, stream, packet, &end);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "Parse packet error.");
            free_packet_v(plt, packet);
            return rc;
        }
        if (end != 0) {
            free_packet_v(plt, packet);
            rc = do_with_last_pubkey(funcs, ctx);
            if (rc != PELLAX_OK) {
                PX_LOG_ERROR(plt, rc, "Check last public key data error.");
            }
            return rc;
        }
        bool kept = false;
        rc = take_packet(funcs, ctx, packet, &kept);
        if (rc != PELLAX_OK) {
            PX_LOG_ERROR(plt, rc, "Process packets error.");
            free_packet_v(plt, packet);
            return rc;
        }
        if (!kept) {
            free_packet_v(plt, packet);
        }
        packet = new_envelope(plt);
        if (packet == nullptr) {
            PX_LOG_ERROR(plt, PELLAX_ERR_ALLOC, "Alloc memory error.");
            return PELLAX_ERR_ALLOC;
        }
    }
}

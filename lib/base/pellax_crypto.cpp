/*
 * Keeps the host's crypto callbacks in the global table s_kitCallbackFuncs and forwards calls to
 * them. The setters fill five-slot groups (digest, RSA verification and a second public-key set)
 * once the table carries the full size tag. The wrappers call one slot of a given table without
 * checking it, and the verifier functions choose the second set or the RSA set from the verifier's
 * set field. The validity checks test the size tag first, then the digest slots, then the
 * verification slots, and accept the second set only when it is wholly filled or wholly empty.
 */
#include "pellax_crypto.h"

#include "pellax_log.h"
#include "pellax_plt_st_check.h"

namespace {

const char kModule[] = "pellax_crypto";

// Two sizes are accepted: the full layout and the shorter RSA-only one. Any other size fails, and
// so does a null table, with no slot read.
bool table_tagged(const PELLAX_CALLBACK_FUNCS *funcs) {
    return funcs != nullptr && (funcs->size == sizeof(PELLAX_CALLBACK_FUNCS) ||
                                funcs->size == PELLAX_CALLBACK_FUNCS_RSA_SIZE);
}

// How many of the second set's slots are filled; a table without them has none.
int pk_slots_set(const PELLAX_CALLBACK_FUNCS *funcs) {
    // Only a table tagged with the full size is read beyond the RSA slots, so an RSA-sized table
    // counts as having no second set.
    if (funcs->size != sizeof(PELLAX_CALLBACK_FUNCS)) {
        return 0;
    }
    // Each non-null slot adds 1 through the bool-to-int conversion, giving 0 to 5; for example,
    // only create and init set gives 2.
    return (funcs->crypto_pk_ctx_create != nullptr) + (funcs->crypto_pk_init != nullptr) +
           (funcs->crypto_pk_update != nullptr) + (funcs->crypto_pk_final != nullptr) +
           (funcs->crypto_pk_ctx_destory != nullptr);
}
// The count a complete second set must reach; pellax_crypto_pk_present and
// pellax_crypto_alg_api_valid compare against it.
constexpr int kPkSlots = 5;

// A single null slot fails the whole digest group.
bool md_slots_set(const PELLAX_CALLBACK_FUNCS *funcs) {
    return funcs->crypto_md_ctx_create != nullptr && funcs->crypto_md_init != nullptr &&
           funcs->crypto_md_update != nullptr && funcs->crypto_md_final != nullptr &&
           funcs->crypto_md_ctx_destory != nullptr;
}

bool vrf_slots_set(const PELLAX_CALLBACK_FUNCS *funcs) {
    return funcs->crypto_vrf_ctx_create != nullptr && funcs->crypto_vrf_init != nullptr &&
           funcs->crypto_vrf_update != nullptr && funcs->crypto_vrf_final != nullptr &&
           funcs->crypto_vrf_ctx_destory != nullptr;
}

// Checks digest slots and logs the one line a failed check owes.
bool md_slots_valid(const PELLAX_CALLBACK_FUNCS *funcs) {
    // Logs through the table's own plt, so the host's log callback in that table receives the
    // line.
    if (!md_slots_set(funcs)) {
        PX_LOG_ERROR(&funcs->plt, PELLAX_ERR_MD_CALLBACK,
                     "Message digest functions are not valid.");
        return false;
    }
    return true;
}

}  // namespace

PELLAX_ERROR_CODE pellax_set_md_callback(PELLAX_MD_CTX_CREATE ctx_create, PELLAX_MD_INIT init,
                                         PELLAX_MD_UPDATE update, PELLAX_MD_FINAL final_,
                                         PELLAX_MD_CTX_DESTORY ctx_destory) {
    // Nothing is stored unless the global table already carries the full size tag.
    if (s_kitCallbackFuncs.size != sizeof(PELLAX_CALLBACK_FUNCS)) {
        return PELLAX_ERR_NOT_INITIALIZED;
    }
    // The five slots are replaced together, so a second call swaps the whole group.
    s_kitCallbackFuncs.crypto_md_ctx_create = ctx_create;
    s_kitCallbackFuncs.crypto_md_init = init;
    s_kitCallbackFuncs.crypto_md_update = update;
    s_kitCallbackFuncs.crypto_md_final = final_;
    s_kitCallbackFuncs.crypto_md_ctx_destory = ctx_destory;
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_set_vrf_callback(PELLAX_VRF_CTX_CREATE ctx_create, PELLAX_VRF_INIT init,
                                          PELLAX_VRF_UPDATE update, PELLAX_VRF_FINAL final_,
                                          PELLAX_VRF_CTX_DESTORY ctx_destory) {
    if (s_kitCallbackFuncs.size != sizeof(PELLAX_CALLBACK_FUNCS)) {
        return PELLAX_ERR_NOT_INITIALIZED;
    }
    s_kitCallbackFuncs.crypto_vrf_ctx_create = ctx_create;
    s_kitCallbackFuncs.crypto_vrf_init = init;
    s_kitCallbackFuncs.crypto_vrf_update = update;
    s_kitCallbackFuncs.crypto_vrf_final = final_;
    s_kitCallbackFuncs.crypto_vrf_ctx_destory = ctx_destory;
    return PELLAX_OK;
}

// pellax_crypto_pk_present reports 1 only after all five of these are non-null.
PELLAX_ERROR_CODE pellax_set_pk_callback(PELLAX_PK_CTX_CREATE ctx_create, PELLAX_PK_INIT init,
                                         PELLAX_PK_UPDATE update, PELLAX_PK_FINAL final_,
                                         PELLAX_PK_CTX_DESTORY ctx_destory) {
    if (s_kitCallbackFuncs.size != sizeof(PELLAX_CALLBACK_FUNCS)) {
        return PELLAX_ERR_NOT_INITIALIZED;
    }
    s_kitCallbackFuncs.crypto_pk_ctx_create = ctx_create;
    s_kitCallbackFuncs.crypto_pk_init = init;
    s_kitCallbackFuncs.crypto_pk_update = update;
    s_kitCallbackFuncs.crypto_pk_final = final_;
    s_kitCallbackFuncs.crypto_pk_ctx_destory = ctx_destory;
    return PELLAX_OK;
}

// No tag check here: the write lands in plt whatever state the table is in.
void pellax_set_log_callback(PELLAX_LOG_CALLBACK log_callback) {
    s_kitCallbackFuncs.plt.log_callback = log_callback;
}

void pellax_set_user_def_msg_callback(PELLAX_USER_DEF_MSG_CALLBACK callback) {
    s_kitCallbackFuncs.plt.user_def_msg_callback = callback;
}

PELLAX_ERROR_CODE pellax_crypto_md_ctx_create(const PELLAX_CALLBACK_FUNCS *funcs, void **ctx) {
    // The provider's code is returned unchanged, and ctx receives whatever the slot creates.
    return funcs->crypto_md_ctx_create(ctx);
}

PELLAX_ERROR_CODE pellax_crypto_md_init(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                        int algorithm) {
    return funcs->crypto_md_init(ctx, algorithm);
}

PELLAX_ERROR_CODE pellax_crypto_md_update(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                          const PX_BYTE *data, PX_UINT32 length) {
    return funcs->crypto_md_update(ctx, data, length);
}

PELLAX_ERROR_CODE pellax_crypto_md_put(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx, int value) {
    // Only the low 8 bits survive; for example, value 0x1A3 feeds the single byte 0xA3, and -1
    // feeds 0xFF.
    const PX_BYTE byte = static_cast<PX_BYTE>(value & 0xFF);
    return funcs->crypto_md_update(ctx, &byte, 1);
}

PELLAX_ERROR_CODE pellax_crypto_md_final(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                         PX_BYTE *output, PX_UINT32 *length) {
    return funcs->crypto_md_final(ctx, output, length);
}

PELLAX_ERROR_CODE pellax_crypto_md_ctx_destory(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx) {
    // The slot's outcome is not passed on: this always reports PELLAX_OK.
    funcs->crypto_md_ctx_destory(ctx);
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_crypto_vrf_ctx_create(const PELLAX_CALLBACK_FUNCS *funcs, void **ctx) {
    return funcs->crypto_vrf_ctx_create(ctx);
}

PELLAX_ERROR_CODE pellax_crypto_vrf_init(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                         const PELLAX_BIGINT *e, const PELLAX_BIGINT *n,
                                         int algorithm) {
    return funcs->crypto_vrf_init(ctx, e, n, algorithm);
}

PELLAX_ERROR_CODE pellax_crypto_vrf_update(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                           const PX_BYTE *data, PX_UINT32 length) {
    return funcs->crypto_vrf_update(ctx, data, length);
}

PELLAX_ERROR_CODE pellax_crypto_vrf_put(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx, int value) {
    const PX_BYTE byte = static_cast<PX_BYTE>(value & 0xFF);
    return funcs->crypto_vrf_update(ctx, &byte, 1);
}

PELLAX_ERROR_CODE pellax_crypto_vrf_final(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                          const PX_BYTE *signature, PX_UINT32 length,
                                          int *verdict) {
    // The signature bytes are handed over only here, after the signed data has gone through
    // update.
    return funcs->crypto_vrf_final(ctx, signature, length, verdict);
}

PELLAX_ERROR_CODE pellax_crypto_vrf_ctx_destory(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx) {
    funcs->crypto_vrf_ctx_destory(ctx);
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_crypto_pk_ctx_create(const PELLAX_CALLBACK_FUNCS *funcs, void **ctx) {
    return funcs->crypto_pk_ctx_create(ctx);
}

PELLAX_ERROR_CODE pellax_crypto_pk_init(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                        const PELLAX_PK_KEY *key, int algorithm) {
    return funcs->crypto_pk_init(ctx, key, algorithm);
}

PELLAX_ERROR_CODE pellax_crypto_pk_update(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                          const PX_BYTE *data, PX_UINT32 length) {
    return funcs->crypto_pk_update(ctx, data, length);
}

PELLAX_ERROR_CODE pellax_crypto_pk_final(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx,
                                         const PX_BYTE *r, PX_UINT32 r_len, const PX_BYTE *s,
                                         PX_UINT32 s_len, int *verdict) {
    // The second set takes the signature as two parts, r and s, each with its own length, unlike
    // the single block of the RSA final.
    return funcs->crypto_pk_final(ctx, r, r_len, s, s_len, verdict);
}

PELLAX_ERROR_CODE pellax_crypto_pk_ctx_destory(const PELLAX_CALLBACK_FUNCS *funcs, void *ctx) {
    funcs->crypto_pk_ctx_destory(ctx);
    return PELLAX_OK;
}

PELLAX_ERROR_CODE pellax_verifier_create(const PELLAX_CALLBACK_FUNCS *funcs, int set,
                                         PELLAX_VERIFIER *verifier) {
    // The verifier is emptied first, so a failed create leaves it holding no context.
    verifier->set = PELLAX_VERIFIER_NONE;
    verifier->ctx = nullptr;
    void *ctx = nullptr;
    // Any set other than PELLAX_VERIFIER_PK uses the RSA verification slots.
    const PELLAX_ERROR_CODE rc = set == PELLAX_VERIFIER_PK
                                     ? pellax_crypto_pk_ctx_create(funcs, &ctx)
                                     : pellax_crypto_vrf_ctx_create(funcs, &ctx);
    // The set and context are recorded only on success.
    if (rc == PELLAX_OK) {
        verifier->set = set;
        verifier->ctx = ctx;
    }
    return rc;
}

PELLAX_ERROR_CODE pellax_verifier_update(const PELLAX_CALLBACK_FUNCS *funcs,
                                         const PELLAX_VERIFIER *verifier, const PX_BYTE *data,
                                         PX_UINT32 length) {
    // No init passes through the verifier: its context must already be initialized with the
    // matching set's init wrapper.
    return verifier->set == PELLAX_VERIFIER_PK
               ? pellax_crypto_pk_update(funcs, verifier->ctx, data, length)
               : pellax_crypto_vrf_update(funcs, verifier->ctx, data, length);
}

PELLAX_ERROR_CODE pellax_verifier_put(const PELLAX_CALLBACK_FUNCS *funcs,
                                      const PELLAX_VERIFIER *verifier, int value) {
    const PX_BYTE byte = static_cast<PX_BYTE>(value & 0xFF);
    return pellax_verifier_update(funcs, verifier, &byte, 1);
}

void pellax_verifier_release(const PELLAX_CALLBACK_FUNCS *funcs, PELLAX_VERIFIER *verifier) {
    // A null ctx is skipped, so a second release finds nothing to destroy and only clears the
    // fields again.
    if (verifier->ctx != nullptr) {
        if (verifier->set == PELLAX_VERIFIER_PK) {
            pellax_crypto_pk_ctx_destory(funcs, verifier->ctx);
        } else {
            pellax_crypto_vrf_ctx_destory(funcs, verifier->ctx);
        }
    }
    verifier->set = PELLAX_VERIFIER_NONE;
    verifier->ctx = nullptr;
}

int pellax_crypto_table_tagged(const PELLAX_CALLBACK_FUNCS *funcs) {
    return table_tagged(funcs) ? 1 : 0;
}

int pellax_crypto_pk_present(const PELLAX_CALLBACK_FUNCS *funcs) {
    // An RSA-sized table fails through pk_slots_set returning 0, even before the count is
    // compared.
    return table_tagged(funcs) && pk_slots_set(funcs) == kPkSlots ? 1 : 0;
}

int pellax_crypto_md_api_valid(const PELLAX_CALLBACK_FUNCS *funcs) {
    // A bad tag returns 0 with no log line.
    if (!table_tagged(funcs)) {
        return 0;
    }
    return md_slots_valid(funcs) ? 1 : 0;
}

int pellax_crypto_alg_api_valid(const PELLAX_CALLBACK_FUNCS *funcs) {
    // The digest check runs first and returns on failure, so one call logs at most one error.
    if (!table_tagged(funcs) || !md_slots_valid(funcs)) {
        return 0;
    }
    // For example, three second-set slots filled gives 3, which is neither 0 nor 5, so the check
    // logs and returns 0. An RSA-sized table gives 0 and passes on its RSA slots alone.
    const int pk_slots = pk_slots_set(funcs);
    // Half a second set would be called through its empty slots.
    if (!vrf_slots_set(funcs) || (pk_slots != 0 && pk_slots != kPkSlots)) {
        PX_LOG_ERROR(&funcs->plt, PELLAX_ERR_VRF_CALLBACK,
                     "Signature verification functions are not valid.");
        return 0;
    }
    return 1;
}

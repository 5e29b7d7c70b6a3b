/*
 * Creates the shared deferral record and counts the holds on it; the record is freed when the last
 * hold is given up.
 */
#include "key_deferral.h"

PELLAX_KEY_DEFERRAL *pellax_key_deferral_create(const PELLAX_CALLBACK_FUNCS *funcs) {
    PELLAX_KEY_DEFERRAL *made = static_cast<PELLAX_KEY_DEFERRAL *>(
        pellax_malloc_zeroed(&funcs->plt.sys, sizeof(PELLAX_KEY_DEFERRAL)));
    if (made != nullptr) {
        made->holds = 1;
        made->funcs = *funcs;
        // The copy's log callback is cleared, so the deferred judgment writes no log lines.
        made->funcs.plt.log_callback = nullptr;
    }
    return made;
}

void pellax_key_deferral_release(const PELLAX_PLT_FUNCS *plt, PELLAX_KEY_DEFERRAL *deferral) {
    if (deferral != nullptr && --deferral->holds == 0) {
        pellax_free(&plt->sys, deferral);
    }
}

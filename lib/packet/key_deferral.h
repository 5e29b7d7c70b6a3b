/* What judging a key block later needs from the load that read it: that load's callback table,
 * without its log callback, since no line is written for a block whose file was read without one.
 * One record serves every waiting block of a key file; each block holds it once. */
#ifndef PELLAX_KEY_DEFERRAL_H
#define PELLAX_KEY_DEFERRAL_H

#include "pellax_packet.h"
#include "pellax_sys.h"

PELLAX_EXTERN_C_BEGIN

typedef struct PELLAX_KEY_DEFERRAL {
    PX_UINT32 holds;
    PELLAX_CALLBACK_FUNCS funcs;
} PELLAX_KEY_DEFERRAL;

/* A record over a copy of funcs with one hold (the caller's); null without memory. */
PELLAX_KEY_DEFERRAL *pellax_key_deferral_create(const PELLAX_CALLBACK_FUNCS *funcs);

/* Gives up one hold; the last one releases the record. Null does nothing. */
void pellax_key_deferral_release(const PELLAX_PLT_FUNCS *plt, PELLAX_KEY_DEFERRAL *deferral);

PELLAX_EXTERN_C_END

#endif

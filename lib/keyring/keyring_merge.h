/* Joining the keys of another key file to a key ring. Logs under the module name
 * "keyring_merge". */
#ifndef PELLAX_KEYRING_MERGE_H
#define PELLAX_KEYRING_MERGE_H

#include "pellax_list.h"

PELLAX_EXTERN_C_BEGIN

/* Moves the key blocks of added (a key ring as pellax_load_key leaves it: judged blocks hold
 * their keys only, waiting ones everything) into ring. A primary key ring already holds (the same
 * fingerprint) is one key: a revocation of either copy counts (one that counts for all time over
 * one that counts from its date, else the earlier), the copy with the newer self-signature gives
 * usage, expiry and validity, and its subkeys join those of ring's copy by the same rules. The
 * copies of such a key that wait are judged first (ring's until one stands, then added's), and
 * one that judging removes takes no part, as if it had never been read; every other block keeps
 * waiting. A key twice in added joins too. Time grows with the number of keys times its
 * logarithm. What was moved leaves added with an empty node; the caller frees added. 0, or 1
 * without memory (the keys moved so far stay in ring). */
PELLAX_ERROR_CODE pellax_keyring_merge(const PELLAX_PLT_FUNCS *plt, PELLAX_LIST *ring,
                                       PELLAX_LIST *added);

PELLAX_EXTERN_C_END

#endif

/* What a provider context's key object was built from: a context started again with the same
 * key keeps its object (and what OpenSSL derived from it on the first check) instead of building
 * it anew, which is most of a signature's cost besides the check itself. */
#ifndef NOTARIX_OPENSSL_KEY_MEMO_H
#define NOTARIX_OPENSSL_KEY_MEMO_H

#include <stddef.h>

/* One value of a key, read only. */
typedef struct OpensslKeyPart {
    const unsigned char *data;
    size_t len;
} OpensslKeyPart;

/* The values, each with its length, in one block of the C library's malloc; empty: null. */
typedef struct OpensslKeyMemo {
    unsigned char *bytes;
    size_t len;
} OpensslKeyMemo;

/* 1 when the memo holds exactly these values, in this order. */
int openssl_key_memo_matches(const OpensslKeyMemo *memo, const OpensslKeyPart *parts, size_t count);
/* Holds these values in place of the old ones; 0 without memory (the memo is then empty, and
 * matches nothing). */
int openssl_key_memo_remember(OpensslKeyMemo *memo, const OpensslKeyPart *parts, size_t count);
/* Empties the memo. */
void openssl_key_memo_forget(OpensslKeyMemo *memo);

#endif

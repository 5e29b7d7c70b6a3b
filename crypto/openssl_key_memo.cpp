/*
 * Flattens a list of key values into one block, each value written as its size_t length and then
 * its bytes, and compares a new list against that block in the same layout. written_length sizes
 * the block, write_parts fills it, remember replaces the old block, and matches walks the same
 * layout.
 */
#include "openssl_key_memo.h"

#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include "memcpy_s.h"
#endif

namespace {

// Every value as its length (the bytes of a size_t) and its octets: no two lists of values
// write the same bytes.
size_t written_length(const OpensslKeyPart *parts, size_t count) {
    // For example, on a 64-bit build, parts of 8 and 3 bytes give 8+8+8+3 = 27.
    size_t len = 0;
    for (size_t i = 0; i < count; ++i) {
        len += sizeof(size_t) + parts[i].len;
    }
    return len;
}

void write_parts(unsigned char *out, size_t room, const OpensslKeyPart *parts, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        memcpy_s(out, room, &parts[i].len, sizeof(size_t));
        out += sizeof(size_t);
        room -= sizeof(size_t);
        if (parts[i].len != 0) {
            memcpy_s(out, room, parts[i].data, parts[i].len);
            out += parts[i].len;
            room -= parts[i].len;
        }
    }
}

}  // namespace

int openssl_key_memo_matches(const OpensslKeyMemo *memo, const OpensslKeyPart *parts,
                             size_t count) {
    // The totals are compared first, so the walk below never reads past the block.
    if (memo->bytes == nullptr || memo->len != written_length(parts, count)) {
        return 0;
    }
    const unsigned char *at = memo->bytes;
    for (size_t i = 0; i < count; ++i) {
        if (memcmp(at, &parts[i].len, sizeof(size_t)) != 0) {
            return 0;
        }
        at += sizeof(size_t);
        // A value with a length but no data never matches.
        if (parts[i].len != 0 && parts[i].data == nullptr) {
            return 0;
        }
        if (parts[i].len != 0 && memcmp(at, parts[i].data, parts[i].len) != 0) {
            return 0;
        }
        at += parts[i].len;
    }
    return 1;
}

int openssl_key_memo_remember(OpensslKeyMemo *memo, const OpensslKeyPart *parts, size_t count) {
    // The old block is freed first, so after a failed malloc the memo is empty.
    openssl_key_memo_forget(memo);
    const size_t len = written_length(parts, count);
    // An empty list still gets a one-byte block, so it is told apart from an empty memo.
    unsigned char *bytes = static_cast<unsigned char *>(malloc(len > 0 ? len : 1));
    if (bytes == nullptr) {
        return 0;
    }
    write_parts(bytes, len, parts, count);
    memo->bytes = bytes;
    memo->len = len;
    return 1;
}

void openssl_key_memo_forget(OpensslKeyMemo *memo) {
    free(memo->bytes);
    memo->bytes = nullptr;
    memo->len = 0;
}

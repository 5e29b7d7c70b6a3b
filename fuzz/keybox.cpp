// Keybox files: the keybox filter over a fuzzed file read to its end, which may hand out no more
// than the file holds; then the whole key-file path with the key-ring checks of load_key (the
// library tells the keybox by its first octet).
#include "fuzz_host.h"
#include "keybox_filter.h"
#include "targets.h"

int fuzz_keybox(const uint8_t *data, size_t size) {
    fuzz::begin_input();
    const PELLAX_PLT_FUNCS *plt = fuzz::plt();
    {
        // Small pieces from the source cross the blob and length boundaries everywhere.
        fuzz::MemStream source(data, size, size % 2 == 0 ? PELLAX_IOBUF_CAPACITY : 5);
        PELLAX_IOBUF *stream = nullptr;
        fuzz::check(pellax_open_keybox_filter(plt, source.get(), &stream) == PELLAX_OK,
                    "keybox filter did not open");
        size_t out = 0;
        for (;;) {
            PX_BYTE piece[512];
            PX_UINT32 n = sizeof piece;
            if (fips_pellax_iobuf_read_noalloc(plt, stream, piece, 0, &n) != PELLAX_OK || n == 0) {
                break;
            }
            out += n;
        }
        fuzz::check(out <= size, "the keybox handed out more octets than the file holds");
        fips_pellax_iobuf_free(plt, stream);
    }
    fuzz::end_input();
    return fuzz_load_key(data, size);
}

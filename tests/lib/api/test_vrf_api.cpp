// The front door: entry points called in the wrong state, the context check, code folding, key
// ring replacement and argument checks.
#include <gtest/gtest.h>

#include "keyring_support.h"
#include "notarix_version.h"
#include "openssl_callback.h"
#include "pellax_vrf_inner.h"
#include "pellax_vrf_old.h"

namespace {

// The four paths are built once at namespace scope. kMissing names a file these tests expect to be
// absent, so every open of it returns 3.
const std::string kKeys = fixture_path("rsa2048.pgp");
const std::string kData = fixture_path("data.bin");
const std::string kSig = fixture_path("data.rsa2048-sha256.sig");
const std::string kMissing = fixture_path("no-such-file");

// Fills a zeroed front-end table. If pellax_initialize_verify_funcs returns nonzero, the failure
// is recorded but the test keeps going. The table is returned by value, so each test works on its
// own copy.
PELLAX_VERIFY_FUNCS table() {
    PELLAX_VERIFY_FUNCS t{};
    EXPECT_EQ(pellax_initialize_verify_funcs(&t), 0u);
    return t;
}

// Drives one table through three stages: before host.install() succeeds, after install with no
// crypto callbacks, and with both callback sets registered.
TEST(VerifyApi, EntryPointsBeforeTheLibraryIsReady) {
    TestHost host;
    PELLAX_VERIFY_FUNCS t = table();
    const char *text = nullptr;
    // Before install, the lookup and every context entry point return 214. The one exception is
    // vrf_ctx_create, which returns 206.
    EXPECT_EQ(t.get_error_string_from_error_code(1, &text), 214u);
    PELLAX_VRF_CTX *ctx = nullptr;
    EXPECT_EQ(t.vrf_ctx_create(&ctx), 206u);  // creation needs the services only
    // This zeroed context was never made by vrf_ctx_create. Each call below must refuse it with
    // 214, and result must still be -1 afterwards, so a refused call writes nothing through its
    // out-pointer.
    PELLAX_VRF_CTX fake{};
    int result = -1;
    EXPECT_EQ(t.verify_initialize(&fake, kKeys.c_str()), 214u);
    EXPECT_EQ(
        t.verify_detach_signature(&fake, kData.c_str(), kSig.c_str(), &result, nullptr, nullptr),
        214u);
    EXPECT_EQ(t.vrf_ctx_free(&fake), 214u);
    EXPECT_EQ(t.verify_digest_file("d", "b", "/", 8, &result), 214u);
    EXPECT_EQ(result, -1);

    // The log callback is attached only after install succeeds. That is why the 207 and 208 lines
    // below are recorded through TestHost::record_log.
    ASSERT_EQ(host.install(), 0u);
    t.set_log_callback(&TestHost::record_log);
    ASSERT_EQ(t.vrf_ctx_create(&ctx), 0u);
    // No crypto callbacks yet: every context operation refuses, and free keeps the context.
    EXPECT_EQ(t.verify_initialize(ctx, kKeys.c_str()), 208u);
    // The call returns 208, yet the logged line carries 207 and the digest text. With no callbacks
    // at all, the digest set is the gap that gets reported.
    EXPECT_TRUE(host.logged(207, "Message digest functions are not valid."));
    EXPECT_EQ(t.vrf_ctx_free(ctx), 208u);
    // live_blocks stays at 1 because a refused vrf_ctx_free leaves the context's block allocated.
    EXPECT_EQ(host.live_blocks, 1);
    ASSERT_EQ(t.set_md_callback(openssl_md_ctx_create, openssl_md_init, openssl_md_update,
                                openssl_md_final, openssl_md_ctx_destory),
              0u);
    // With only the digest set registered, free still refuses with 208. The log now names the
    // missing verification set.
    EXPECT_EQ(t.vrf_ctx_free(ctx), 208u);
    EXPECT_TRUE(host.logged(208, "Signature verification functions are not valid."));
    // The digest-file check asks the five digest callbacks first, the inner level all ten.
    EXPECT_EQ(t.verify_digest_file("d", "b", "/", 8, &result), 209u);
    // Registered after the context was made, the callbacks reach it at its next call.
    ASSERT_EQ(t.set_vrf_callback(openssl_vrf_ctx_create, openssl_vrf_init, openssl_vrf_update,
                                 openssl_vrf_final, openssl_vrf_ctx_destory),
              0u);
    host.clock = kFixtureNow;
    EXPECT_EQ(t.verify_initialize(ctx, kKeys.c_str()), 0u);
    EXPECT_EQ(t.vrf_ctx_free(ctx), 0u);
    // Zero blocks after a successful free shows that vrf_ctx_free released both the context and
    // the key ring loaded into it.
    EXPECT_EQ(host.live_blocks, 0);
}

// With no key ring loaded, both verify paths return 10. The stream path logs its refusal under
// code 30 with its own text.
TEST_F(FrontDoorTest, VerifyingWithoutAKeyRing) {
    const PELLAX_VERIFY_FUNCS &t = door.t;
    PELLAX_VRF_CTX *ctx = door.ctx;
    int result = -1;
    EXPECT_EQ(
        t.verify_detach_signature(ctx, kData.c_str(), kSig.c_str(), &result, nullptr, nullptr),
        10u);
    EXPECT_TRUE(lib.logged(10, "Pellax verify context havn't bean initialized successfully."));
    {
        // Both streams are built over lib.funcs.plt from the same fixture bytes the file path
        // uses. Only the entry point differs between the two checks.
        ByteStream data(&lib.funcs.plt, fixture("data.bin"));
        ByteStream sig(&lib.funcs.plt, fixture("data.rsa2048-sha256.sig"));
        EXPECT_EQ(t.verify_detach_signature_by_stream(ctx, data.stream, sig.stream, &result,
                                                      nullptr, nullptr),
                  10u);
        EXPECT_TRUE(
            lib.logged(30, "Pellax verify context have not bean initialized successfully."));
    }
    // A key file without a usable key leaves the context without a key ring.
    EXPECT_EQ(t.verify_initialize(ctx, fixture_path("keyflags-cert.pgp").c_str()), 123u);
    EXPECT_TRUE(lib.logged(123, "No valid public key to use."));
    // After the 123 load, verifying still returns 10 and result stays -1. The failed load leaves
    // the context as unusable as before.
    EXPECT_EQ(
        t.verify_detach_signature(ctx, kData.c_str(), kSig.c_str(), &result, nullptr, nullptr),
        10u);
    EXPECT_EQ(result, -1);
}

TEST_F(FrontDoorTest, ArgumentsAndFiles) {
    const PELLAX_VERIFY_FUNCS &t = door.t;
    PELLAX_VRF_CTX *ctx = door.ctx;
    // Null out-pointers, null paths and null streams are all refused with 201.
    EXPECT_EQ(t.vrf_ctx_create(nullptr), 201u);
    EXPECT_EQ(t.verify_initialize(ctx, nullptr), 201u);
    EXPECT_EQ(t.verify_initialize_by_stream(ctx, nullptr), 201u);
    EXPECT_EQ(t.verify_initialize(ctx, kMissing.c_str()), 3u);
    EXPECT_TRUE(lib.logged(3, "Open public key ring file error."));
    // A successful load logs code 0 with the key path embedded in the text, which is matched
    // against the concatenated string.
    ASSERT_EQ(t.verify_initialize(ctx, kKeys.c_str()), 0u);
    EXPECT_TRUE(lib.logged(0, "Load key file: " + kKeys + "."));

    int result = -1;
    const PX_BYTE *fp = nullptr;
    PX_ULONG fp_len = 0;
    // Each row holds the arguments, the code verify_detach_signature must return, and the text
    // that must be logged under that code.
    const struct {
        const char *name;
        const char *source;
        const char *sig;
        int *result;
        const PX_BYTE **fp;
        PX_ULONG *fp_len;
        PELLAX_ERROR_CODE code;
        const char *log;
    } cases[] = {
        {"no source", nullptr, kSig.c_str(), &result, &fp, &fp_len, 201, "Parameter error."},
        {"no signature", kData.c_str(), nullptr, &result, &fp, &fp_len, 201, "Parameter error."},
        {"no result", kData.c_str(), kSig.c_str(), nullptr, &fp, &fp_len, 201, "Parameter error."},
        // Refused before any file is opened: both paths are missing.
        {"fingerprint without length", kMissing.c_str(), kMissing.c_str(), &result, &fp, nullptr,
         201, "finger_print_len can't be null."},
        {"source missing", kMissing.c_str(), kSig.c_str(), &result, &fp, &fp_len, 3,
         "Open source file error."},
        {"signature missing", kData.c_str(), kMissing.c_str(), &result, &fp, &fp_len, 3,
         "Open signature file error."},
    };
    // Logs are cleared before each row so lib.logged sees only this call's line. result must stay
    // -1 and fp must stay nullptr, so no refused or failed call writes its outputs.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lib.host.logs.clear();
        EXPECT_EQ(t.verify_detach_signature(ctx, c.source, c.sig, c.result, c.fp, c.fp_len),
                  c.code);
        EXPECT_TRUE(lib.logged(c.code, c.log));
        EXPECT_EQ(result, -1);
        EXPECT_EQ(fp, nullptr);
    }

    // A good signature with neither fingerprint pointer: only the result is written.
    EXPECT_EQ(
        t.verify_detach_signature(ctx, kData.c_str(), kSig.c_str(), &result, nullptr, nullptr), 0u);
    // Result 1 marks a signature that matched a key in the loaded ring.
    EXPECT_EQ(result, 1);
    // A malformed signature file (a data-format code inside) is a plain "no".
    result = -1;
    // data.bin is passed as its own signature. Both fingerprint pointers are supplied, yet fp is
    // left nullptr: a rejected signature yields no fingerprint.
    EXPECT_EQ(t.verify_detach_signature(ctx, kData.c_str(), kData.c_str(), &result, &fp, &fp_len),
              0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fp, nullptr);
}

TEST_F(FrontDoorTest, FingerprintWithoutLengthOpensNothing) {
    const PELLAX_VERIFY_FUNCS &t = door.t;
    PELLAX_VRF_CTX *ctx = door.ctx;
    ASSERT_EQ(t.verify_initialize(ctx, kKeys.c_str()), 0u);
    int result = -1;
    const PX_BYTE *fp = nullptr;
    lib.host.logs.clear();
    // The counter is sampled just before the call, so the difference counts only this call's
    // allocations. Both files exist, so the 201 shows the fp-without-length check runs before
    // either file is opened.
    const long mallocs = lib.host.malloc_calls;
    EXPECT_EQ(t.verify_detach_signature(ctx, kData.c_str(), kSig.c_str(), &result, &fp, nullptr),
              201u);
    EXPECT_EQ(lib.host.logs.size(), 1u);
    EXPECT_EQ(lib.host.malloc_calls - mallocs, 1);  // the log line's buffer, no stream
}

// A later initialization replaces the key ring and releases the old one.
TEST_F(FrontDoorTest, ReinitializationReplacesTheKeyRing) {
    const PELLAX_VERIFY_FUNCS &t = door.t;
    PELLAX_VRF_CTX *ctx = door.ctx;
    ASSERT_EQ(t.verify_initialize(ctx, kKeys.c_str()), 0u);
    // one_key is the live-block count with only the rsa2048 ring loaded. It is the baseline for
    // checking that later loads release what they replace.
    const long one_key = lib.host.live_blocks;
    ASSERT_EQ(t.verify_initialize(ctx, fixture_path("multi.pgp").c_str()), 0u);
    EXPECT_GT(lib.host.live_blocks, one_key);
    const std::string by3072 = fixture_path("data.rsa3072-sha256.sig");
    int result = -1;
    ASSERT_EQ(
        t.verify_detach_signature(ctx, kData.c_str(), by3072.c_str(), &result, nullptr, nullptr),
        0u);
    // With multi.pgp loaded, the rsa3072 signature verifies with result 1.
    EXPECT_EQ(result, 1);
    ASSERT_EQ(t.verify_initialize(ctx, kKeys.c_str()), 0u);
    // Reloading rsa2048 brings the count back to one_key, so the multi.pgp ring was freed. The
    // rsa3072 signature then gives result 0 with code 0.
    EXPECT_EQ(lib.host.live_blocks, one_key);
    ASSERT_EQ(
        t.verify_detach_signature(ctx, kData.c_str(), by3072.c_str(), &result, nullptr, nullptr),
        0u);
    EXPECT_EQ(result, 0);
    // A failed load keeps the key ring; a load without usable keys empties it.
    EXPECT_EQ(t.verify_initialize(ctx, kMissing.c_str()), 3u);
    EXPECT_EQ(lib.host.live_blocks, one_key);
    EXPECT_EQ(t.verify_initialize(ctx, fixture_path("keyflags-cert.pgp").c_str()), 123u);
    // One block is left, the same count the first test shows for a context holding no key ring.
    EXPECT_EQ(lib.host.live_blocks, 1);
}

TEST(VerifyApi, ContextCheck) {
    Library lib;
    PELLAX_VRF_CTX *good = nullptr;
    ASSERT_EQ(pellax_vrf_ctx_create(&good), 0u);
    // Size tags are checked along with the slots. A shrunken context size gives 210, a wrong
    // callback-table or services size gives 205, and a wrong platform size gives 215. A null slot
    // gives 209, whether it is a service, a verification callback or a digest callback.
    const struct {
        const char *name;
        void (*damage)(PELLAX_VRF_CTX *);
        PELLAX_ERROR_CODE code;
    } cases[] = {
        {"whole", [](PELLAX_VRF_CTX *) {}, 0},
        {"context size", [](PELLAX_VRF_CTX *c) { c->size -= 1; }, 210},
        {"callback table size", [](PELLAX_VRF_CTX *c) { c->funcs.size = 0; }, 205},
        {"platform table size", [](PELLAX_VRF_CTX *c) { c->funcs.plt.size += 8; }, 215},
        {"services size", [](PELLAX_VRF_CTX *c) { c->funcs.plt.sys.size = 1; }, 205},
        {"a service missing", [](PELLAX_VRF_CTX *c) { c->funcs.plt.sys.strcmp = nullptr; }, 209},
        {"a crypto callback missing",
         [](PELLAX_VRF_CTX *c) { c->funcs.crypto_vrf_final = nullptr; }, 209},
        {"a digest callback missing", [](PELLAX_VRF_CTX *c) { c->funcs.crypto_md_init = nullptr; },
         209},
    };
    // Each row damages a stack copy, so good stays whole for later rows and for the final free.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PELLAX_VRF_CTX copy = *good;
        c.damage(&copy);
        EXPECT_EQ(pellax_check_vrf_context(&copy), c.code);
        int result = -1;
        EXPECT_EQ(fips_pellax_verify_initialize(&copy, kKeys.c_str()), c.code == 0 ? 0u : c.code);
        EXPECT_EQ(fips_pellax_verify_detach_signature(&copy, kData.c_str(), kSig.c_str(), &result,
                                                      nullptr, nullptr),
                  c.code == 0 ? 0u : c.code);  // unfolded, as every context check
        // context_clean and set_log_callback return the check's code unchanged for every row,
        // including 0 for the whole copy.
        EXPECT_EQ(fips_pellax_verify_context_clean(&copy), c.code);
        EXPECT_EQ(fips_pellax_set_log_callback(&copy, nullptr), c.code);
    }
    EXPECT_EQ(pellax_check_vrf_context(nullptr), 201u);
    EXPECT_EQ(pellax_vrf_ctx_free(good), 0u);
    // In the whole row the copy loads a key ring and is then cleaned. Zero blocks after freeing
    // good shows nothing from that load survived.
    EXPECT_EQ(lib.host.live_blocks, 0);
}

TEST(VerifyApi, InnerTable) {
    Library lib;
    PELLAX_FIPS_VERIFY_FUNCS inner{};
    EXPECT_EQ(fips_pellax_initialize_verify_funcs(&lib.funcs, nullptr), 201u);
    EXPECT_EQ(fips_pellax_initialize_verify_funcs(nullptr, &inner), 201u);
    // A zeroed inner table has size 0 and is refused with 205. Once its size is set, a services
    // table missing fread gets 209 and verify_initialize stays null.
    EXPECT_EQ(fips_pellax_initialize_verify_funcs(&lib.funcs, &inner), 205u);
    inner.size = sizeof inner;
    PELLAX_CALLBACK_FUNCS broken = lib.funcs;
    broken.plt.sys.fread = nullptr;
    EXPECT_EQ(fips_pellax_initialize_verify_funcs(&broken, &inner), 209u);
    EXPECT_EQ(inner.verify_initialize, nullptr);
    // On success the entries point at the fips_ functions, the shared pellax_get_err_msg, and a
    // version function returning the project text.
    EXPECT_EQ(fips_pellax_initialize_verify_funcs(&lib.funcs, &inner), 0u);
    EXPECT_EQ(inner.verify_initialize, fips_pellax_verify_initialize);
    EXPECT_EQ(inner.get_err_msg, pellax_get_err_msg);
    EXPECT_STREQ(inner.version(), NOTARIX_VERSION_TEXT);
}

// The log callback set on a context lasts until the next front-end call refreshes the copy.
TEST(VerifyApi, ContextLogCallbackLastsUntilTheNextFrontEndCall) {
    Library lib;
    PELLAX_VRF_CTX *ctx = nullptr;
    ASSERT_EQ(pellax_vrf_ctx_create(&ctx), 0u);
    // With a null log callback set on the context, the inner fips_ call logs nothing.
    ASSERT_EQ(fips_pellax_set_log_callback(ctx, nullptr), 0u);
    ASSERT_EQ(fips_pellax_verify_initialize(ctx, kKeys.c_str()), 0u);
    EXPECT_TRUE(lib.host.logs.empty());
    // The front-end call logs again: its lines reach lib.host.logs even though the context's
    // callback had been set to null.
    ASSERT_EQ(pellax_verify_initialize(ctx, kKeys.c_str()), 0u);
    EXPECT_FALSE(lib.host.logs.empty());
    EXPECT_EQ(pellax_vrf_ctx_free(ctx), 0u);
    EXPECT_EQ(lib.host.live_blocks, 0);
}

// Codes 0 to 99 pass through unchanged, and so do 201 to 399. Codes 100 to 200 and 400 upward fold
// to 0. For example, 120 becomes 0 while 214 stays 214. Both functions agree on every row.
TEST(VerifyApi, Folding) {
    const struct {
        PELLAX_ERROR_CODE in, out;
    } cases[] = {{0, 0},     {1, 1},     {7, 7},   {99, 99},   {100, 0},
                 {102, 0},   {120, 0},   {200, 0}, {201, 201}, {214, 214},
                 {301, 301}, {399, 399}, {400, 0}, {1000, 0},  {0xFFFFFFFFu, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(do_with_signature_verify_return(c.in), c.out) << c.in;
        EXPECT_EQ(do_with_digest_verify_result(c.in), c.out) << c.in;
    }
}

}  // namespace

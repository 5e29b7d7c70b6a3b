// Library frame: error texts, the host table and its checks, logging, the crypto call table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "notarix_version.h"
#include "pellax_crypto.h"
#include "pellax_err.h"
#include "pellax_log.h"
#include "pellax_plt_st_check.h"
#include "test_host.h"

namespace {

// Answers only code 305 and returns nullptr for anything else. The tests use it to tell a provider
// answer apart from a provider silence.
const char *provider_text(PELLAX_ERROR_CODE code) {
    return code == 305 ? "Cache is too short to fill the digest result." : nullptr;
}

// The rows with nullptr text are codes inside the tables that have no message. The lookup still
// returns 0 for them and writes nullptr.
TEST(ErrorTable, TextsByteForByte) {
    TestHost host;
    const struct {
        PELLAX_ERROR_CODE code;
        const char *text;
    } cases[] = {
        {0, "No error."},
        {7, "The is truncate."},
        {18, "Update crypt contest error."},
        {104, "Invalid armor tag"},
        {106, "Crc is invalid"},
        {122, "Packet length item is too long."},
        {207, "Message digest callback function error.Maybe is null."},
        {208, "Crypt callback function error.Maybe is null."},
        {8, nullptr},
        {20, nullptr},
        {21, nullptr},
        {150, nullptr},
        {30, nullptr},
        {123, nullptr},
        {214, nullptr},
    };
    for (const auto &c : cases) {
        // text starts as "untouched", so a nullptr result proves the lookup wrote null rather than
        // leaving the pointer alone.
        const char *text = "untouched";
        ASSERT_EQ(pellax_get_err_msg(&host.plt, c.code, &text), 0u) << c.code;
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr) << c.code;
        } else {
            EXPECT_STREQ(text, c.text) << c.code;
        }
    }
}

TEST(ErrorTable, CodesOutsideTheTables) {
    TestHost host;
    const char *text = "untouched";
    // 400 and the all-ones value lie outside every table. Both get 202, and text is left as it
    // was.
    EXPECT_EQ(pellax_get_err_msg(&host.plt, 400, &text), 202u);
    EXPECT_EQ(pellax_get_err_msg(&host.plt, static_cast<PELLAX_ERROR_CODE>(-1), &text), 202u);
    EXPECT_STREQ(text, "untouched");

    // 305 is resolved only through the user message callback. With none set, the lookup returns
    // 213 and leaves text as it was.
    EXPECT_EQ(pellax_get_err_msg(&host.plt, 305, &text), 213u);  // no message callback yet
    EXPECT_STREQ(text, "untouched");
    host.plt.user_def_msg_callback = provider_text;
    EXPECT_EQ(pellax_get_err_msg(&host.plt, 305, &text), 0u);
    EXPECT_STREQ(text, "Cache is too short to fill the digest result.");
    // 311 goes to the provider too. provider_text answers it with nullptr, so the lookup returns 0
    // with text set to null.
    EXPECT_EQ(pellax_get_err_msg(&host.plt, 311, &text), 0u);
    EXPECT_EQ(text, nullptr);
}

TEST(ErrorTable, GlobalLookupNeedsInitialization) {
    TestHost host;
    const char *text = nullptr;
    // The global lookup refuses with 214 until install succeeds. After that, code 1 comes from the
    // built-in table and 305 from the callback registered globally.
    EXPECT_EQ(pellax_get_error_string_from_error_code(1, &text), 214u);
    ASSERT_EQ(host.install(), 0u);
    EXPECT_EQ(pellax_get_error_string_from_error_code(1, &text), 0u);
    EXPECT_STREQ(text, "Alloc memory error.");
    pellax_set_user_def_msg_callback(provider_text);
    EXPECT_EQ(pellax_get_error_string_from_error_code(305, &text), 0u);
    EXPECT_STREQ(text, "Cache is too short to fill the digest result.");
}

// The library reports the project's version, the one the programs and packages show.
TEST(Version, Text) {
    EXPECT_STREQ(pellax_version(), NOTARIX_VERSION_TEXT);
    EXPECT_STREQ(fips_pellax_version(), NOTARIX_VERSION_TEXT);
}

// Byte offset of every one of the eighteen service slots.
const size_t kSlotOffsets[] = {
    offsetof(PELLAX_SYS_API, malloc),        offsetof(PELLAX_SYS_API, memset_s),
    offsetof(PELLAX_SYS_API, memmove_s),     offsetof(PELLAX_SYS_API, memcpy_s),
    offsetof(PELLAX_SYS_API, free),          offsetof(PELLAX_SYS_API, memcmp),
    offsetof(PELLAX_SYS_API, strncmp),       offsetof(PELLAX_SYS_API, strstr),
    offsetof(PELLAX_SYS_API, strchr),        offsetof(PELLAX_SYS_API, strlen),
    offsetof(PELLAX_SYS_API, strcmp),        offsetof(PELLAX_SYS_API, strcpy_s),
    offsetof(PELLAX_SYS_API, vsnprintf_s),   offsetof(PELLAX_SYS_API, fopen),
    offsetof(PELLAX_SYS_API, fread),         offsetof(PELLAX_SYS_API, fclose),
    offsetof(PELLAX_SYS_API, get_thread_id), offsetof(PELLAX_SYS_API, get_utc_time),
};

TEST(HostTable, EveryEmptySlotIsRefusedAndLeavesTheGlobalTableAlone) {
    TestHost host;
    // The assert pins the list at eighteen entries, so each loop pass tests exactly one slot.
    ASSERT_EQ(sizeof kSlotOffsets / sizeof kSlotOffsets[0], 18u);
    for (size_t offset : kSlotOffsets) {
        PELLAX_SYS_API sys = host.sys;
        // Zeroes exactly one pointer-sized slot at the given offset, leaving the other seventeen
        // intact.
        std::memset(reinterpret_cast<unsigned char *>(&sys) + offset, 0, sizeof(void *));
        EXPECT_EQ(pellax_sys_is_all_sys_api_valid(&sys), 0) << offset;
        EXPECT_EQ(pellax_old_library_initialize(&sys), 206u) << offset;
        // s_kitCallbackFuncs.size staying 0 shows a refused initialization writes nothing into the
        // global table.
        EXPECT_EQ(s_kitCallbackFuncs.size, 0u);
    }
    PELLAX_SYS_API bad_size = host.sys;
    bad_size.size -= 1;
    // A size tag one short is refused with the same 206 as a missing slot. A null table gets 201,
    // and the validity check returns 0 for null input.
    EXPECT_EQ(pellax_old_library_initialize(&bad_size), 206u);
    EXPECT_EQ(pellax_old_library_initialize(nullptr), 201u);
    EXPECT_EQ(pellax_sys_is_all_sys_api_valid(nullptr), 0);
    EXPECT_EQ(pellax_sys_is_all_sys_api_valid(&host.sys), 1);
    EXPECT_EQ(pellax_sys_sub_st_api_valid(nullptr, 8), 0);
}

TEST(HostTable, InitializationCopiesTheTableAndDropsCallbacks) {
    TestHost host;
    ASSERT_EQ(host.install(), 0u);
    // After install, the global table and its platform part are tagged with their own struct
    // sizes. The services are copied byte for byte.
    EXPECT_EQ(s_kitCallbackFuncs.size, sizeof(PELLAX_CALLBACK_FUNCS));
    EXPECT_EQ(s_kitCallbackFuncs.plt.size, sizeof(PELLAX_PLT_FUNCS));
    EXPECT_EQ(std::memcmp(&s_kitCallbackFuncs.plt.sys, &host.sys, sizeof host.sys), 0);

    pellax_set_log_callback(&TestHost::record_log);
    // A non-null value cast to the create type is registered with the other four slots null.
    // Registration returns 0, so it does not check completeness.
    ASSERT_EQ(pellax_set_md_callback(reinterpret_cast<PELLAX_MD_CTX_CREATE>(1), nullptr, nullptr,
                                     nullptr, nullptr),
              0u);
    // A lender is registered too, so the second install can be seen clearing the log callback, the
    // digest slot and the lender together.
    ASSERT_EQ(host.lend_in_pieces(100), 0u);
    EXPECT_NE(pellax_file_lend_slot(), nullptr);
    ASSERT_EQ(host.install(), 0u);  // a second initialization starts over
    EXPECT_EQ(s_kitCallbackFuncs.plt.log_callback, nullptr);
    EXPECT_EQ(s_kitCallbackFuncs.crypto_md_ctx_create, nullptr);
    EXPECT_EQ(pellax_file_lend_slot(), nullptr);
}

// A lender is optional: one of another size or without its slot is refused and leaves the one
// registered; none takes it away.
TEST(HostTable, FileLender) {
    TestHost host;
    ASSERT_EQ(host.install(), 0u);
    ASSERT_EQ(host.lend_in_pieces(100), 0u);
    const PELLAX_FILE_LEND registered = pellax_file_lend_slot();
    ASSERT_NE(registered, nullptr);
    PELLAX_FILE_LENDER lender{};
    lender.size = sizeof lender;
    // A lender with the right size but a null lend slot gets 201. The right slot with a size one
    // too large also gets 201, and the registered lender survives both.
    EXPECT_EQ(pellax_set_file_lender(&lender), 201u);
    lender.lend = registered;
    lender.size = sizeof lender + 1;
    EXPECT_EQ(pellax_set_file_lender(&lender), 201u);
    EXPECT_EQ(pellax_file_lend_slot(), registered);
    // Passing null is accepted and clears the slot.
    EXPECT_EQ(pellax_set_file_lender(nullptr), 0u);
    EXPECT_EQ(pellax_file_lend_slot(), nullptr);
}

TEST(HostTable, PlatformCheck) {
    TestHost host;
    EXPECT_EQ(pellax_plt_check_funcs_valid(nullptr), 201u);
    EXPECT_EQ(pellax_plt_check_funcs_valid(&host.plt), 0u);
    PELLAX_PLT_FUNCS plt = host.plt;
    plt.size = 0;
    // A zero platform size gets 215, and a missing service slot gets 206. The inner-table setup
    // answers the same missing fread with 209.
    EXPECT_EQ(pellax_plt_check_funcs_valid(&plt), 215u);
    plt = host.plt;
    plt.sys.fread = nullptr;
    EXPECT_EQ(pellax_plt_check_funcs_valid(&plt), 206u);
}

TEST(HostTable, WrappersReachTheirSlots) {
    TestHost host;
    const PELLAX_SYS_API *sys = &host.sys;
    char buf[16];
    // "%s-%d" with "a" and 7 produces "a-7", and the wrapper returns 3.
    EXPECT_EQ(pellax_snprintf_s(sys, buf, sizeof buf, sizeof buf - 1, "%s-%d", "a", 7), 3);
    EXPECT_STREQ(buf, "a-7");
    EXPECT_EQ(pellax_strlen(sys, buf), 3u);
    // Copying "abc" into a destination of size 2 does not fit, and the wrapper returns -1.
    EXPECT_EQ(pellax_strcpy_s(sys, buf, 2, "abc"), -1);
    EXPECT_EQ(pellax_get_utc_time(sys), host.clock);
    // live_blocks rises to 1 after malloc and returns to 0 after free, so the wrappers reach the
    // host's counting slots.
    void *p = pellax_malloc(sys, 10);
    EXPECT_EQ(host.live_blocks, 1);
    pellax_free(sys, p);
    EXPECT_EQ(host.live_blocks, 0);
}

const char kLogFile[] = "tester";

TEST(Logging, LineReachesTheCallback) {
    TestHost host;
    // Level, file, line and code arrive as passed. The time comes from host.clock and the message
    // is fully formatted. Zero live blocks afterwards shows the format buffer is freed once the
    // callback returns.
    pellax_log_func(&host.plt, PELLAX_LOG_WARNING, kLogFile, 42, 7, "value %d of %s", 5, "x");
    ASSERT_EQ(host.logs.size(), 1u);
    const LogLine &l = host.logs[0];
    EXPECT_EQ(l.level, PELLAX_LOG_WARNING);
    EXPECT_EQ(l.file, kLogFile);
    EXPECT_EQ(l.line, 42);
    EXPECT_EQ(l.code, 7);
    EXPECT_EQ(l.time, host.clock);
    EXPECT_EQ(l.message, "value 5 of x");
    EXPECT_EQ(host.live_blocks, 0);
}

TEST(Logging, DegradedCases) {
    TestHost host;
    // Exactly 2047 characters still fit; one more does not.
    const std::string fits(2047, 'a');
    pellax_log_func(&host.plt, PELLAX_LOG_INFO, kLogFile, 1, 0, "%s", fits.c_str());
    const std::string too_long(2048, 'b');
    // The 2048-character line is replaced by "Format log data error.", keeping the caller's level,
    // file, line and code. An empty result is replaced the same way.
    pellax_log_func(&host.plt, PELLAX_LOG_INFO, kLogFile, 2, 9, "%s", too_long.c_str());
    pellax_log_func(&host.plt, PELLAX_LOG_INFO, kLogFile, 3, 0, "%s", "");
    ASSERT_EQ(host.logs.size(), 3u);
    EXPECT_EQ(host.logs[0].message, fits);
    EXPECT_EQ(host.logs[1].message, "Format log data error.");
    EXPECT_EQ(host.logs[1].level, PELLAX_LOG_INFO);
    EXPECT_EQ(host.logs[1].file, kLogFile);
    EXPECT_EQ(host.logs[1].line, 2);
    EXPECT_EQ(host.logs[1].code, 9);
    EXPECT_EQ(host.logs[2].message, "Format log data error.");

    host.logs.clear();
    host.clock = 0;
    // With the clock at 0 the message is not expanded. The line becomes "Get current time error."
    // at ERROR level, with time 0 and the caller's code 33.
    pellax_log_func(&host.plt, PELLAX_LOG_INFO, kLogFile, 4, 33, "not %s", "expanded");
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_EQ(host.logs[0].message, "Get current time error.");
    EXPECT_EQ(host.logs[0].level, PELLAX_LOG_ERROR);
    EXPECT_EQ(host.logs[0].time, 0);
    EXPECT_EQ(host.logs[0].code, 33);

    host.logs.clear();
    host.clock = 1;
    // The next allocation fails. The line is dropped without reaching the callback, and nothing
    // leaks.
    host.fail_malloc_at = host.malloc_calls + 1;
    pellax_log_func(&host.plt, PELLAX_LOG_INFO, kLogFile, 5, 0, "lost");
    EXPECT_TRUE(host.logs.empty());
    EXPECT_EQ(host.live_blocks, 0);
}

TEST(Logging, NoCallbackTouchesNothing) {
    TestHost host;
    host.plt.log_callback = nullptr;
    pellax_log_func(&host.plt, PELLAX_LOG_ERROR, kLogFile, 1, 1, "x");
    pellax_log_func(nullptr, PELLAX_LOG_ERROR, kLogFile, 1, 1, "x");
    // With no callback, or with a null platform table, logging allocates nothing.
    EXPECT_EQ(host.malloc_calls, 0);
}

// A fake provider that records what the wrappers hand it.
std::vector<PX_BYTE> g_fed;
// Hands out g_fed's address as the context. Every context in these tests is therefore the same
// vector, and fake_update appends the bytes it is given.
PELLAX_ERROR_CODE fake_create(void **ctx) {
    *ctx = &g_fed;
    return 0;
}
PELLAX_ERROR_CODE fake_md_init(void *, int) {
    return 0;
}
PELLAX_ERROR_CODE fake_update(void *, const PX_BYTE *data, PX_UINT32 length) {
    g_fed.insert(g_fed.end(), data, data + length);
    return 0;
}
PELLAX_ERROR_CODE fake_md_final(void *, PX_BYTE *, PX_UINT32 *) {
    return 0;
}
void fake_destroy(void *) {}
PELLAX_ERROR_CODE fake_vrf_init(void *, const PELLAX_BIGINT *, const PELLAX_BIGINT *, int) {
    return 0;
}
// Always reports verdict 1, so a wrapper's result can be traced to this function.
PELLAX_ERROR_CODE fake_vrf_final(void *, const PX_BYTE *, PX_UINT32, int *verdict) {
    *verdict = 1;
    return 0;
}

TEST(CryptoTable, RegistrationNeedsInitialization) {
    TestHost host;
    // Before install, both registrations return 214 and the global slots stay null.
    EXPECT_EQ(
        pellax_set_md_callback(fake_create, fake_md_init, fake_update, fake_md_final, fake_destroy),
        214u);
    EXPECT_EQ(pellax_set_vrf_callback(fake_create, fake_vrf_init, fake_update, fake_vrf_final,
                                      fake_destroy),
              214u);
    EXPECT_EQ(s_kitCallbackFuncs.crypto_md_ctx_create, nullptr);
    EXPECT_EQ(s_kitCallbackFuncs.crypto_vrf_ctx_create, nullptr);
}

TEST(CryptoTable, CompletenessChecksLogTheFirstGap) {
    TestHost host;
    ASSERT_EQ(host.install(), 0u);
    pellax_set_log_callback(&TestHost::record_log);
    const PELLAX_CALLBACK_FUNCS *g = &s_kitCallbackFuncs;

    // A null table is refused silently, with no log line.
    EXPECT_EQ(pellax_crypto_md_api_valid(nullptr), 0);
    EXPECT_TRUE(host.logs.empty());

    ASSERT_EQ(
        pellax_set_md_callback(fake_create, fake_md_init, nullptr, fake_md_final, fake_destroy),
        0u);
    // With update missing, each of the two checks logs one line. The whole-table check reports the
    // digest gap as 207 and stops there.
    EXPECT_EQ(pellax_crypto_md_api_valid(g), 0);
    EXPECT_EQ(pellax_crypto_alg_api_valid(g), 0);
    ASSERT_EQ(host.logs.size(), 2u);
    EXPECT_EQ(host.logs[1].code, 207);
    EXPECT_EQ(host.logs[1].message, "Message digest functions are not valid.");

    host.logs.clear();
    ASSERT_EQ(
        pellax_set_md_callback(fake_create, fake_md_init, fake_update, fake_md_final, fake_destroy),
        0u);
    EXPECT_EQ(pellax_crypto_md_api_valid(g), 1);
    // Once the digest set is whole, the whole-table check logs a single 208 line at ERROR level
    // for the missing verification set.
    EXPECT_EQ(pellax_crypto_alg_api_valid(g), 0);
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_EQ(host.logs[0].code, 208);
    EXPECT_EQ(host.logs[0].message, "Signature verification functions are not valid.");
    EXPECT_EQ(host.logs[0].level, PELLAX_LOG_ERROR);

    ASSERT_EQ(pellax_set_vrf_callback(fake_create, fake_vrf_init, fake_update, fake_vrf_final,
                                      fake_destroy),
              0u);
    EXPECT_EQ(pellax_crypto_alg_api_valid(g), 1);

    PELLAX_CALLBACK_FUNCS copy = *g;
    copy.size = 1;
    host.logs.clear();
    // A wrong size tag fails the check without logging anything.
    EXPECT_EQ(pellax_crypto_alg_api_valid(&copy), 0);
    EXPECT_TRUE(host.logs.empty());
}

PELLAX_ERROR_CODE fake_pk_init(void *, const PELLAX_PK_KEY *, int) {
    return 0;
}
// Always reports verdict 1, the same as fake_vrf_final.
PELLAX_ERROR_CODE fake_pk_final(void *, const PX_BYTE *, PX_UINT32, const PX_BYTE *, PX_UINT32,
                                int *verdict) {
    *verdict = 1;
    return 0;
}

// The second set: registered beside the first, all five slots or none; a table tagged for RSA
// only is whole without it, and nothing beyond its end is read.
TEST(CryptoTable, SecondSetAndSizeTags) {
    TestHost host;
    // The second set also needs install first and returns 214 before it.
    EXPECT_EQ(
        pellax_set_pk_callback(fake_create, fake_pk_init, fake_update, fake_pk_final, fake_destroy),
        214u);
    ASSERT_EQ(host.install(), 0u);
    pellax_set_log_callback(&TestHost::record_log);
    ASSERT_EQ(
        pellax_set_md_callback(fake_create, fake_md_init, fake_update, fake_md_final, fake_destroy),
        0u);
    ASSERT_EQ(pellax_set_vrf_callback(fake_create, fake_vrf_init, fake_update, fake_vrf_final,
                                      fake_destroy),
              0u);
    const PELLAX_CALLBACK_FUNCS *g = &s_kitCallbackFuncs;
    // Without the second set: whole, and without it.
    EXPECT_EQ(pellax_crypto_alg_api_valid(g), 1);
    EXPECT_EQ(pellax_crypto_pk_present(g), 0);

    // A partial second set breaks the whole-table check with one 208 line. pk_present stays 0
    // until all five slots are set.
    ASSERT_EQ(
        pellax_set_pk_callback(fake_create, fake_pk_init, nullptr, fake_pk_final, fake_destroy),
        0u);
    host.logs.clear();
    EXPECT_EQ(pellax_crypto_alg_api_valid(g), 0);
    EXPECT_EQ(pellax_crypto_pk_present(g), 0);
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_EQ(host.logs[0].code, 208);

    ASSERT_EQ(
        pellax_set_pk_callback(fake_create, fake_pk_init, fake_update, fake_pk_final, fake_destroy),
        0u);
    EXPECT_EQ(pellax_crypto_alg_api_valid(g), 1);
    EXPECT_EQ(pellax_crypto_pk_present(g), 1);

    // A table tagged for RSA only: a copy of the first part alone, with whatever lies after it.
    struct {
        PELLAX_CALLBACK_FUNCS head;
    } old{};
    // Only the first PELLAX_CALLBACK_FUNCS_RSA_SIZE bytes are copied. The tail is filled with a
    // nonzero byte, so its pointers are not null. All checks still pass with pk_present 0, which
    // shows that tail is never used.
    std::memcpy(&old.head, g, PELLAX_CALLBACK_FUNCS_RSA_SIZE);
    std::memset(reinterpret_cast<unsigned char *>(&old.head) + PELLAX_CALLBACK_FUNCS_RSA_SIZE, 0x5C,
                sizeof old.head - PELLAX_CALLBACK_FUNCS_RSA_SIZE);
    old.head.size = PELLAX_CALLBACK_FUNCS_RSA_SIZE;
    EXPECT_EQ(pellax_crypto_table_tagged(&old.head), 1);
    EXPECT_EQ(pellax_crypto_md_api_valid(&old.head), 1);
    EXPECT_EQ(pellax_crypto_alg_api_valid(&old.head), 1);
    EXPECT_EQ(pellax_crypto_pk_present(&old.head), 0);
    // Tags of neither form are refused.
    for (PX_ULONG size : {PX_ULONG{0}, PX_ULONG{PELLAX_CALLBACK_FUNCS_RSA_SIZE - 1},
                          PX_ULONG{PELLAX_CALLBACK_FUNCS_RSA_SIZE + 1},
                          PX_ULONG{sizeof(PELLAX_CALLBACK_FUNCS) + 8}}) {
        PELLAX_CALLBACK_FUNCS other = *g;
        other.size = size;
        EXPECT_EQ(pellax_crypto_table_tagged(&other), 0) << size;
        EXPECT_EQ(pellax_crypto_alg_api_valid(&other), 0) << size;
        EXPECT_EQ(pellax_crypto_pk_present(&other), 0) << size;
    }
    // The full table is the RSA part plus exactly five pointers, the second set's five slots.
    EXPECT_EQ(PELLAX_CALLBACK_FUNCS_RSA_SIZE + 5 * sizeof(void *), sizeof(PELLAX_CALLBACK_FUNCS));
}

// A check runs on the slot set it was made with, and releases its context there.
TEST(CryptoTable, VerifierFollowsItsSet) {
    TestHost host;
    ASSERT_EQ(host.install(), 0u);
    ASSERT_EQ(pellax_set_vrf_callback(fake_create, fake_vrf_init, fake_update, fake_vrf_final,
                                      fake_destroy),
              0u);
    // Only create, update and destroy are filled for the second set, since create, put and release
    // are the only calls made here.
    PELLAX_CALLBACK_FUNCS funcs = s_kitCallbackFuncs;
    funcs.crypto_pk_ctx_create = fake_create;
    funcs.crypto_pk_update = fake_update;
    funcs.crypto_pk_ctx_destory = fake_destroy;
    for (int set : {PELLAX_VERIFIER_RSA, PELLAX_VERIFIER_PK}) {
        PELLAX_VERIFIER v = {PELLAX_VERIFIER_NONE, nullptr};
        ASSERT_EQ(pellax_verifier_create(&funcs, set, &v), 0u);
        EXPECT_EQ(v.set, set);
        g_fed.clear();
        // put feeds only the low byte: 0x17F arrives as the single byte 0x7F.
        EXPECT_EQ(pellax_verifier_put(&funcs, &v, 0x17F), 0u);
        EXPECT_EQ(g_fed, std::vector<PX_BYTE>{0x7F});
        pellax_verifier_release(&funcs, &v);
        // Release resets the verifier to NONE with a null context. That reset is what lets the
        // second release pass without effect.
        EXPECT_EQ(v.set, PELLAX_VERIFIER_NONE);
        EXPECT_EQ(v.ctx, nullptr);
        pellax_verifier_release(&funcs, &v);  // twice is harmless
    }
}

TEST(CryptoTable, WrappersPassThrough) {
    TestHost host;
    ASSERT_EQ(host.install(), 0u);
    ASSERT_EQ(
        pellax_set_md_callback(fake_create, fake_md_init, fake_update, fake_md_final, fake_destroy),
        0u);
    ASSERT_EQ(pellax_set_vrf_callback(fake_create, fake_vrf_init, fake_update, fake_vrf_final,
                                      fake_destroy),
              0u);
    const PELLAX_CALLBACK_FUNCS *g = &s_kitCallbackFuncs;
    g_fed.clear();
    void *ctx = nullptr;
    ASSERT_EQ(pellax_crypto_vrf_ctx_create(g, &ctx), 0u);
    // Each put feeds only the low byte, so 0x1FF and -1 both arrive as 0xFF. All calls share
    // g_fed, so the bytes appear in call order ahead of 1, 2, 3.
    EXPECT_EQ(pellax_crypto_vrf_put(g, ctx, 0x1FF), 0u);
    EXPECT_EQ(pellax_crypto_md_put(g, ctx, -1), 0u);
    const PX_BYTE block[] = {1, 2, 3};
    EXPECT_EQ(pellax_crypto_md_update(g, ctx, block, 3), 0u);
    EXPECT_EQ(g_fed, (std::vector<PX_BYTE>{0xFF, 0xFF, 1, 2, 3}));
    int verdict = 0;
    EXPECT_EQ(pellax_crypto_vrf_final(g, ctx, block, 3, &verdict), 0u);
    EXPECT_EQ(verdict, 1);
    // Both destroy wrappers accept a null context and return 0.
    EXPECT_EQ(pellax_crypto_vrf_ctx_destory(g, nullptr), 0u);
    EXPECT_EQ(pellax_crypto_md_ctx_destory(g, nullptr), 0u);
}

}  // namespace

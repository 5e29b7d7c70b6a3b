// Names, dates and fingerprints as the JSON results carry them.
#include <gtest/gtest.h>

#include <string>

#include "json_names.h"
#include "json_results.h"

namespace {

using report::Json;

// A name goes into a line with JSON's escaping only and comes back out of it unchanged; one that
// is not UTF-8 comes back with U+FFFD per bad byte and its bytes in the _hex field.
TEST(JsonNames, NamesSurviveTheLine) {
    const struct {
        std::string name;
        std::string in_line;  // how the value stands in the ASCII line
        std::string hex;      // "" when the name is valid UTF-8
    } cases[] = {
        {"release-1.0.tar.gz", R"("release-1.0.tar.gz")", ""},
        {"say \"hi\".txt", R"("say \"hi\".txt")", ""},
        {"back\\slash", R"("back\\slash")", ""},
        {"a\nb\r\tc", R"("a\nb\r\tc")", ""},
        {"\x1b[2Jclear\x7f", R"("\u001b[2Jclear\u007f")", ""},
        {std::string("nul\0byte", 8), R"("nul\u0000byte")", ""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91", R"("caf\u00e9 \u20ac \ud83d\udd11")", ""},
        // C1 controls are valid UTF-8: the line carries them escaped, the name keeps them.
        {"\xc2\x9b"
         "31m",
         R"("\u009b31m")", ""},
        // A lone continuation byte, a cut sequence, an overlong slash, a surrogate, a code point
        // above U+10FFFF and a Latin-1 name.
        {"\x80", R"("\ufffd")", "80"},
        {"a\xe2\x82", R"("a\ufffd\ufffd")", "61e282"},
        {"\xc0\xaf", R"("\ufffd\ufffd")", "c0af"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", "eda080"},
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")", "f4908080"},
        {"r\xe9sum\xe9.pdf", R"("r\ufffdsum\ufffd.pdf")", "72e973756de92e706466"},
    };
    for (const auto &c : cases) {
        Json object = Json::object();
        report::PutName(object, "file", c.name);
        const std::string line = report::Line(object);
        SCOPED_TRACE(line);
        for (char ch : line) {
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << static_cast<int>(ch);
        }
        EXPECT_NE(line.find("\"file\":" + c.in_line), std::string::npos);
        const Json back = Json::parse(line);
        if (c.hex.empty()) {
            EXPECT_EQ(back["file"].get<std::string>(), c.name);
            EXPECT_FALSE(back.contains("file_hex"));
        } else {
            EXPECT_EQ(back["file_hex"].get<std::string>(), c.hex);
        }
    }
}

TEST(JsonNames, DatesAndFingerprints) {
    const struct {
        PX_UINT32 seconds;
        const char *text;
    } dates[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},  // the leap day of a year divisible by 400
        {951868799, "2000-02-29T23:59:59Z"},
        {1234567890, "2009-02-13T23:31:30Z"},
        {1735689599, "2024-12-31T23:59:59Z"},
        {4107542399u, "2100-02-28T23:59:59Z"},  // 2100 has no 29 February
        {4107542400u, "2100-03-01T00:00:00Z"},
        {4294967295u, "2106-02-07T06:28:15Z"},  // the last second an OpenPGP time holds
    };
    for (const auto &d : dates) {
        EXPECT_EQ(report::Rfc3339(d.seconds), d.text) << d.seconds;
    }
    const PX_BYTE bytes[] = {0x00, 0x0a, 0xb1, 0xff};
    EXPECT_EQ(report::FingerprintHex(bytes, 4), "000AB1FF");
    EXPECT_EQ(report::FingerprintHex(bytes, 0), "");
    EXPECT_EQ(report::FingerprintHex(nullptr, 20), "");
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NotarixTextList.h"

// Texts come back in their order and whole, across the growing blocks, beside a text longer
// than a block, and after clear.
TEST(TextList, KeepsEveryTextInOrder) {
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        texts.push_back("tree/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".sig");
        if (i == 7000) {
            texts.push_back(std::string(200000, 'x'));  // over 64 KiB
            texts.push_back("");
        }
    }
    TextList list;
    EXPECT_TRUE(list.empty());
    for (int round = 0; round < 2; ++round) {
        for (const std::string &text : texts) {
            list.push_back(text);
        }
        ASSERT_EQ(list.size(), texts.size());
        size_t i = 0;
        for (const char *text : list) {
            ASSERT_EQ(text, texts[i]) << i;
            ASSERT_EQ(list[i], text);
            ++i;
        }
        EXPECT_EQ(i, texts.size());
        list.clear();
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(list.begin() == list.end());
    }
}

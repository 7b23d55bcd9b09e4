// Titles, authors and lengths as modules give them: from the bytes the IT writer makes, and
// from metadata text that a module could carry, however odd.
#include "module_tags.h"

#include <gtest/gtest.h>

#include "it_writer.h"

namespace {

// One silent pattern of `rows` rows at 10 ms a row.
std::vector<uint8_t> Module(const std::string &name, const std::string &message, int rows) {
    modgen::ItModule m;
    m.name = name;
    m.message = message;
    // A tick lasts 2.5 s divided by the tempo, here 2.5 / 250 = 10 ms, and speed 1 makes a row one
    // tick. The 100 rows the tests ask for thus last 1 s.
    m.initialTempo = 250;
    m.initialSpeed = 1;
    m.patterns.push_back(modgen::ItPattern(rows, 1));
    m.orders.push_back(0);
    return modgen::WriteIt(m);
}

// The name and message are written into a real module; the title and author are what must be read
// back.
struct ModuleCase {
    const char *what;
    std::string name, message;
    std::string title, author;
};

TEST(ModuleTags, TitleAndCreditFromTheModule) {
    // The credit is the rest of a line whose first word is "by" in either case, wherever the line
    // stands. "byline" is no credit because the word must end there, and runs of spaces shrink to
    // one.
    const ModuleCase cases[] = {
        {"the playlist's own form", "Aurora Over Ice",
         "Aurora Over Ice\nby Mira Snowhare\n\nComposed and synthesised by modgen, seed 1.",
         "Aurora Over Ice", "Mira Snowhare"},
        {"no message", "Homeward", "", "Homeward", ""},
        {"a message without a credit", "Icicle", "Icicle\nnotes only\nbyline", "Icicle", ""},
        {"a late credit, spaced and in capitals", "Late", "one\ntwo\n   BY   Ona   Brisk  ", "Late",
         "Ona Brisk"},
        {"control characters in the names", "Tab\tName\x01", "by A\x02\x03 B", "Tab Name", "A B"},
        {"no name", "", "by Someone", "", "Someone"},
    };
    for (const ModuleCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = Module(c.name, c.message, 100);
        ModuleTags tags = ReadModuleTags(bytes.data(), bytes.size());
        EXPECT_EQ(tags.title, c.title);
        EXPECT_EQ(tags.author, c.author);
        // The slack of 10,000 microseconds is one row.
        EXPECT_NEAR(tags.lengthMicroseconds, 1000000, 10000);
    }
}

TEST(ModuleTags, NothingFromWhatIsNoModule) {
    std::vector<uint8_t> bytes = Module("Cut short", "by Nobody", 100);
    // The last input keeps only the first 32 bytes of a good module. They hold the signature and
    // the whole name, yet "Cut short" must not come back as a title.
    const std::vector<uint8_t> inputs[] = {{},
                                           {'I', 'M', 'P', 'M'},
                                           std::vector<uint8_t>(4096, 0xFF),
                                           {bytes.begin(), bytes.begin() + 0x20}};
    for (const std::vector<uint8_t> &input : inputs) {
        SCOPED_TRACE(input.size());
        ModuleTags tags = ReadModuleTags(input.data(), input.size());
        EXPECT_EQ(tags.title, "");
        EXPECT_EQ(tags.author, "");
        EXPECT_EQ(tags.lengthMicroseconds, 0);
    }
}

// Here the strings go straight to TagsFromMetadata, so a case can hold text without a module built
// around it.
struct TextCase {
    const char *what;
    std::string title, artist, message;
    std::string wantTitle, wantAuthor;
};

std::string Repeat(const std::string &piece, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += piece;
    return s;
}

TEST(ModuleTags, TextIsBoundedValidAndPlain) {
    // Literals are split after some escapes because a hex escape swallows any hex digit that
    // follows: "\x80B" would be read as one number. C0 AF is an overlong form and ED A0 80 a
    // surrogate, both barred in UTF-8. Dividing MODULE_TAG_BYTES by 2 or 3 rounds down to the
    // whole characters that fit.
    const TextCase cases[] = {
        {"the artist field wins over the message", "T", "Field Artist", "by Message Artist", "T",
         "Field Artist"},
        {"invalid bytes go",
         "\xFF\xFE"
         "A\x80"
         "B",
         "",
         "by \xC0\xAF"
         "C\xED\xA0\x80"
         "D",
         "AB", "CD"},
        {"a cut sequence at the end goes", "Caf\xC3", "", "by Z\xE2\x82", "Caf", "Z"},
        {"C1 controls go, other characters stay",
         "a\xC2\x85"
         "b\xE2\x80\x93"
         "c",
         "", "",
         "a b\xE2\x80\x93"
         "c",
         ""},
        {"long text stops at a whole character within the bound", Repeat("x", 300), "",
         "by " + Repeat("\xC3\xA9", 100), Repeat("x", MODULE_TAG_BYTES),
         Repeat("\xC3\xA9", MODULE_TAG_BYTES / 2)},
        {"three-byte characters stop short of the bound", Repeat("\xE2\x80\x93", 60), "", "",
         Repeat("\xE2\x80\x93", MODULE_TAG_BYTES / 3), ""},
        {"white space only", " \t\r\n ", " ", "by  \t ", "", ""},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.what);
        ModuleTags tags = TagsFromMetadata(c.title, c.artist, c.message);
        EXPECT_EQ(tags.title, c.wantTitle);
        EXPECT_EQ(tags.author, c.wantAuthor);
    }
}

}  // namespace

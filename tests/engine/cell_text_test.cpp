// A value as one cell of a tab-separated line: the escaping, and the copy of stored ASCII
// bytes eight at a time, checked against the plain escaping.

#include "paradox/CellText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string escaped(std::string_view text)
{
    std::string out;
    pdx::appendCell(out, text);
    return out;
}

TEST(CellText, EscapesTabNewlineAndBackslashOnly)
{
    EXPECT_EQ(escaped("a\tb\nc\\d"), "a\\tb\\nc\\\\d");
    EXPECT_EQ(escaped("plain text"), "plain text");
    EXPECT_EQ(escaped(""), "");
    EXPECT_EQ(escaped("\\\\"), "\\\\\\\\");
    std::string buffer(64, '?');
    const std::string_view text = "x\ty\\";
    EXPECT_EQ(std::string(buffer.data(), pdx::writeCell(buffer.data(), text)), escaped(text));
}

// A field of `size` bytes holding `text`, NUL-padded as stored.
std::vector<std::uint8_t> stored(std::string_view text, std::size_t size)
{
    std::vector<std::uint8_t> field(size, 0);
    std::copy(text.begin(), text.end(), field.begin());
    return field;
}

TEST(CellText, StoredAsciiIsCopiedAsItsEscapedText)
{
    struct Case {
        std::string text;
        std::size_t size;
    };
    const Case cases[] = {
        {.text = "", .size = 10},
        {.text = "Miller", .size = 30},
        {.text = "exactly8", .size = 8},          // no NUL: the field's size ends it
        {.text = "sixteen chars!!!", .size = 16}, // two whole words
        {.text = "seventeen chars!!", .size = 20},
        {.text = "tab\tin the first word", .size = 40},
        {.text = "a later word has a \\ in it", .size = 40},
        {.text = "newline at the end\n", .size = 19},
        {.text = "\t\t\t\t\t\t\t\t\t", .size = 9},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> field = stored(c.text, c.size);
        std::string buffer(2 * c.size + 8, '?');
        char* end = pdx::writeAsciiCell(buffer.data(), field.data(), field.size());
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(std::string(buffer.data(), end), escaped(c.text)) << c.text;
    }
}

TEST(CellText, StoredBytesBeyondAsciiAreRefused)
{
    // Wherever the first such byte is: in a whole word, in the tail, after an escape.
    for (const std::string text :
         {"\xe9t\xe9", "twelve bytes\x80", "abcdefgh\xff", "a\tb\xc3\xa9"}) {
        const std::vector<std::uint8_t> field = stored(text, 24);
        std::string buffer(56, '?');
        EXPECT_EQ(pdx::writeAsciiCell(buffer.data(), field.data(), field.size()), nullptr) << text;
    }
    // Bytes after the NUL are not the text's.
    std::vector<std::uint8_t> field = stored("ok", 12);
    field[5] = 0xe9;
    std::string buffer(32, '?');
    char* end = pdx::writeAsciiCell(buffer.data(), field.data(), field.size());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(buffer.data(), end), "ok");
}

} // namespace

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

TEST(CellText, EscapesTabNewlineAndBackslash)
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

// Whatever a host user typed, a cell stays on its line and sends nothing to a terminal: a CR
// (texts stored with CR LF), an ESC sequence that sets a terminal's title or clears it, the
// other C0 bytes, DEL and the C1 controls that a code page's undefined bytes decode to.
TEST(CellText, EscapesEveryControlCharacter)
{
    struct Case {
        std::string text, shown;
        pdx::Text kind = pdx::Text::Utf8;
    };
    const Case cases[] = {
        {.text = "line one\r\nline two", .shown = "line one\\r\\nline two"},
        {.text = "\x1b]0;owned\x07", .shown = "\\x1b]0;owned\\x07"},
        {.text = "\x1b[2J", .shown = "\\x1b[2J"},
        {.text = std::string("nul\0x", 5), .shown = "nul\\x00x"},
        {.text = "\x01\x0b\x0c\x1c\x1f", .shown = "\\x01\\x0b\\x0c\\x1c\\x1f"},
        {.text = "del\x7f", .shown = "del\\x7f"},
        {.text = "c1 \xc2\x81 \xc2\x9b[2J \xc2\x85", .shown = "c1 \\x81 \\x9b[2J \\x85"},
        // Characters next to the C1 block stay as they are.
        {.text = "\xc2\xa0\xc2\xa3 \xc3\xa9 \xe2\x82\xac",
         .shown = "\xc2\xa0\xc2\xa3 \xc3\xa9 \xe2\x82\xac"},
        // A lead byte at the end is no C1 control.
        {.text = "\xc2", .shown = "\xc2"},
        // A code page's own bytes from 0x80 are characters there, not C1 controls.
        {.text = "\xc2\x80\r", .shown = "\xc2\x80\\r", .kind = pdx::Text::Bytes},
    };
    for (const Case& c : cases) {
        std::string out;
        pdx::appendCell(out, c.text, c.kind);
        EXPECT_EQ(out, c.shown) << c.text;
        EXPECT_EQ(out.find_first_of("\r\n\t\x1b\x7f"), std::string::npos) << c.text;
        EXPECT_LE(out.size(), pdx::kCellGrowth * c.text.size()) << "within the room promised";
    }
}

// The copy eight bytes at a time stops at each control character wherever it lies in a word,
// and gives what the plain escaping gives.
TEST(CellText, StoredControlsAreEscapedOnTheFastPath)
{
    for (const char control : {'\r', '\x1b', '\x01', '\x1f', '\x7f', '\x0b'}) {
        for (std::size_t at = 0; at < 17; ++at) {
            std::string text(17, 'a');
            text[at] = control;
            const std::vector<std::uint8_t> field = stored(text, 24);
            std::string buffer(pdx::kCellGrowth * field.size(), '?');
            char* end = pdx::writeAsciiCell(buffer.data(), field.data(), field.size());
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(std::string(buffer.data(), end), escaped(text))
                << int(control) << " at " << at;
        }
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

/*
 * Runs a table of strings through EchoText::quoted and compares each result with the exact text
 * expected. The rows cover the surrounding quotes, the escapes for control and other special
 * characters, and the cut with its note of the full length.
 */
#include "platform/EchoText.h"

#include <gtest/gtest.h>

namespace {

TEST(EchoText, QuotesEscapesAndShortens)
{
    struct Case {
        const char* name;
        QString text;
        // A text of exactly this length is shown whole: ABCDE passes with 5, while ABCDEF is cut
        // to ABCDE and noted as 6 characters. A surrogate pair at the cut is kept whole, so a
        // limit of 1 still shows two units.
        qsizetype maxLength;
        QString shown;
    };
    const QString long100k(100000, u'A');
    const Case cases[] = {
        {.name = "plain", .text = "ZZZ", .maxLength = 60, .shown = R"("ZZZ")"},
        {.name = "empty", .text = "", .maxLength = 60, .shown = R"("")"},
        {.name = "newline", .text = "A\nB", .maxLength = 60, .shown = R"("A\nB")"},
        {.name = "return and tab", .text = "A\r\tB", .maxLength = 60, .shown = R"("A\r\tB")"},
        {.name = "quote and backslash",
         .text = R"(a"b\c)",
         .maxLength = 60,
         .shown = R"("a\"b\\c")"},
        {.name = "terminal escape",
         .text = QString("\x1b[2J"),
         .maxLength = 60,
         .shown = R"("\x1b[2J")"},
        {.name = "delete and C1",
         .text = QString::fromUtf16(u"\u007f\u0085"),
         .maxLength = 60,
         .shown = R"("\x7f\x85")"},
        {.name = "line separator and bidi override",
         .text = QString::fromUtf16(u"a\u2028b\u202ec"),
         .maxLength = 60,
         .shown = R"("a\u{2028}b\u{202e}c")"},
        {.name = "letters beyond ASCII stay",
         .text = QString::fromUtf16(u"Caf\u00e9 \U0001F600"),
         .maxLength = 60,
         .shown = QString::fromUtf16(u"\"Caf\u00e9 \U0001F600\"")},
        {.name = "exactly the length", .text = "ABCDE", .maxLength = 5, .shown = R"("ABCDE")"},
        {.name = "cut", .text = "ABCDEF", .maxLength = 5, .shown = R"("ABCDE"... (6 characters))"},
        {.name = "cut never splits a pair",
         .text = QString::fromUtf16(u"\U0001F600\U0001F601"),
         .maxLength = 1,
         .shown = QString::fromUtf16(u"\"\U0001F600\"... (4 characters)")},
        {.name = "100 KB",
         .text = long100k,
         .maxLength = 60,
         .shown = "\"" + QString(60, u'A') + "\"... (100000 characters)"},
        {.name = "lone surrogate",
         .text = QString(QChar(0xd800)),
         .maxLength = 60,
         .shown = R"("\u{d800}")"},
        // As an argument's bytes that are not UTF-8 are held ("J\xe9").
        {.name = "a byte that is not UTF-8",
         .text = QStringLiteral("J") + QChar(0xdce9),
         .maxLength = 60,
         .shown = R"("J\xe9")"},
    };
    // The case name is added to a failure because the rows share one assertion.
    for (const Case& c : cases)
        EXPECT_EQ(EchoText::quoted(c.text, c.maxLength), c.shown) << c.name;
}

} // namespace

/*
 * Checks how a filter line in parentheses is split into field, operator and value, and which lines
 * are refused with an error instead. Two tables of cases drive the loops: one compares the parts
 * that parse returns, the other feeds raw values to scalarValue, the later step that strips a
 * value for fields without text.
 */
#include "tables/FilterLine.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* line;
    const char* field;
    // Operators of two characters have to be recognised before their first one: "<= A" read as Lt
    // would leave "= A" as the value.
    FilterLine::Op op;
    // One blank after the operator belongs to the line and is dropped, further ones are value: "=
    // AB" gives " AB".
    const char* value;
};

// What each line splits into; the value is kept exactly, blanks and quotes included.
const ParseCase kParses[] = {
    {.line = "(COMPLETED <> \"T\")", .field = "COMPLETED", .op = FilterLine::Ne, .value = "\"T\""},
    {.line = "(WHO = ABC)", .field = "WHO", .op = FilterLine::Eq, .value = "ABC"},
    {.line = "  (WHO = ABC)  ", .field = "WHO", .op = FilterLine::Eq, .value = "ABC"},
    {.line = "( Who=ABC)", .field = "Who", .op = FilterLine::Eq, .value = "ABC"},
    {.line = "(WHO = \"A\")", .field = "WHO", .op = FilterLine::Eq, .value = "\"A\""},
    {.line = "(WHO = \"\")", .field = "WHO", .op = FilterLine::Eq, .value = "\"\""},
    {.line = "(WHO =  AB)", .field = "WHO", .op = FilterLine::Eq, .value = " AB"},
    {.line = "(WHO = AB )", .field = "WHO", .op = FilterLine::Eq, .value = "AB "},
    {.line = "(WHO = )", .field = "WHO", .op = FilterLine::Eq, .value = ""},
    {.line = "(WHO =)", .field = "WHO", .op = FilterLine::Eq, .value = ""},
    {.line = "(WHO = A))", .field = "WHO", .op = FilterLine::Eq, .value = "A)"},
    {.line = "(WHO = ABC) OR (WHO <> ABC)",
     .field = "WHO",
     .op = FilterLine::Eq,
     .value = "ABC) OR (WHO <> ABC"},
    {.line = "(WHO = = A)", .field = "WHO", .op = FilterLine::Eq, .value = "= A"},
    {.line = "(WHO <> A)", .field = "WHO", .op = FilterLine::Ne, .value = "A"},
    {.line = "(WHO < A)", .field = "WHO", .op = FilterLine::Lt, .value = "A"},
    {.line = "(WHO > A)", .field = "WHO", .op = FilterLine::Gt, .value = "A"},
    {.line = "(WHO <= A)", .field = "WHO", .op = FilterLine::Le, .value = "A"},
    {.line = "(WHO >= A)", .field = "WHO", .op = FilterLine::Ge, .value = "A"},
    {.line = "(WHO = A\nB)", .field = "WHO", .op = FilterLine::Eq, .value = "A\nB"},
};

TEST(FilterLineTest, SplitsIntoFieldOperatorAndTheValueAsItStands)
{
    for (const ParseCase& c : kParses) {
        const FilterLine::Parsed p = FilterLine::parse(QString::fromUtf8(c.line));
        // A null error means the line was accepted; the parts are compared only then, and the
        // first refused line ends the test.
        ASSERT_EQ(p.error, nullptr) << c.line;
        EXPECT_EQ(p.line.field, QString::fromUtf8(c.field)) << c.line;
        EXPECT_EQ(p.line.op, c.op) << c.line;
        EXPECT_EQ(p.line.value, QString::fromUtf8(c.value)) << c.line;
    }
}

TEST(FilterLineTest, RefusesLinesOfAnotherShape)
{
    // The closing parenthesis must be the last character but for blanks, so "(WHO = ABC) extra" is
    // refused, while a line that ends in a second group passes with everything between as its
    // value.
    for (const char* line : {"WHO = ABC", "(WHO = ABC", "WHO = ABC)", "(WHO ABC)", "(= ABC)",
                             "(WHO)", "()", "(WHO = ABC) extra", "x(WHO = ABC)"})
        EXPECT_NE(FilterLine::parse(QString::fromUtf8(line)).error, nullptr) << line;
}

struct ScalarCase {
    const char* value;
    const char* scalar;
};

// Values of fields that hold no text lose the blanks around them and one pair of quotes.
const ScalarCase kScalars[] = {
    {.value = "\"T\"", .scalar = "T"},         {.value = " TRUE ", .scalar = "TRUE"},
    {.value = "\"\"", .scalar = ""},           {.value = "\"", .scalar = "\""},
    {.value = "\"\"T\"\"", .scalar = "\"T\""}, {.value = "3/10/26", .scalar = "3/10/26"},
};

TEST(FilterLineTest, ScalarValueDropsBlanksAndOnePairOfQuotes)
{
    // Only the outermost pair goes, so ""T"" keeps its inner quotes, and a lone quote is no pair
    // and stays.
    for (const ScalarCase& c : kScalars) {
        FilterLine line;
        line.value = QString::fromUtf8(c.value);
        EXPECT_EQ(line.scalarValue(), QString::fromUtf8(c.scalar)) << c.value;
    }
}

} // namespace

/*
 * Checks how dates and times are written in the chosen formats, how typed dates are read back, and
 * how a locale's patterns are cleaned before use. The formats are state shared by the whole
 * process: a test calls setFormats first, and formatShortDate, formatLongTime and parseShortDate
 * then follow that choice. An empty format falls back to the environment and then to the locale.
 * Reading also takes the current day, which the tests pass in so that results do not depend on
 * when they run.
 */
#include "platform/DateFormats.h"
#include "support/CaseNames.h"
#include "support/ScopedEnv.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Each test sets the formats it needs and puts the locale's back afterwards.
class DateFormatsTest : public testing::Test {
protected:
    // Runs after the body of each test, also when an ASSERT ended it early, so a chosen format
    // does not leak into the next test. Objects local to the body, such as the ScopedEnv ones, are
    // already destroyed by then, so the fallback is worked out after their destructors have run.
    void TearDown() override { DateFormats::setFormats(QString(), QString()); }
};

// A date and a time are checked together in each row, since setFormats takes both formats in one
// call.
struct FormatCase {
    const char* dateFormat;
    const char* timeFormat;
    QDate date;
    QTime time;
    const char* dateText;
    const char* timeText;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.dateFormat << ' ' << c.timeFormat << " \"" << c.dateText << ' ' << c.timeText << '"';
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base next to the one that DateFormatsTest already has.
class Formatting : public DateFormatsTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(Formatting, WritesDateAndTimeInTheChosenFormat)
{
    const FormatCase& c = GetParam();
    DateFormats::setFormats(QString::fromUtf8(c.dateFormat), QString::fromUtf8(c.timeFormat));
    EXPECT_EQ(DateFormats::formatShortDate(c.date), QString::fromUtf8(c.dateText));
    EXPECT_EQ(DateFormats::formatLongTime(c.time), QString::fromUtf8(c.timeText));
}

// The rows cover the edges of the formats: midnight is 12:00:00 AM on the twelve-hour clock,
// 13:05:09 becomes 1:05:09 PM, the year 2000 is written 00 with two digits, and the same hour 7
// would be padded by HH but not by H.
INSTANTIATE_TEST_SUITE_P(Cases, Formatting,
                         testing::Values(FormatCase{.dateFormat = "M/d/yy",
                                                    .timeFormat = "h:mm:ss AP",
                                                    .date = QDate(2000, 6, 19),
                                                    .time = QTime(13, 5, 9),
                                                    .dateText = "6/19/00",
                                                    .timeText = "1:05:09 PM"},
                                         FormatCase{.dateFormat = "M/d/yy",
                                                    .timeFormat = "h:mm:ss AP",
                                                    .date = QDate(1980, 1, 1),
                                                    .time = QTime(0, 0, 0),
                                                    .dateText = "1/1/80",
                                                    .timeText = "12:00:00 AM"},
                                         FormatCase{.dateFormat = "dd.MM.yyyy",
                                                    .timeFormat = "HH:mm:ss",
                                                    .date = QDate(2000, 6, 19),
                                                    .time = QTime(7, 5, 9),
                                                    .dateText = "19.06.2000",
                                                    .timeText = "07:05:09"},
                                         FormatCase{.dateFormat = "yyyy-MM-dd",
                                                    .timeFormat = "H:mm:ss",
                                                    .date = QDate(2026, 3, 5),
                                                    .time = QTime(23, 59, 59),
                                                    .dateText = "2026-03-05",
                                                    .timeText = "23:59:59"}),
                         testsupport::PrintedCaseName());

// A pattern as a locale may give it, and what must be left once the zone is taken out.
struct PatternCase {
    const char* locale;
    const char* sane;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const PatternCase& c, std::ostream* os)
{
    *os << '"' << c.locale << '"';
}

// Needs no clean-up of the formats: saneTimePattern is given its pattern and the test sets no
// format.
class SaneTimePattern : public testing::TestWithParam<PatternCase> {};

// What goes with the zone letter is the blank beside it, brackets around it and a comma before it:
// "h:mm:ss AP, t" becomes "h:mm:ss AP". A period after quoted text stays, as in "H:mm:ss 'ч'.",
// and a t inside quotes is text, not a zone, so "'at' H:mm:ss" comes back unchanged.
TEST_P(SaneTimePattern, DropsTheTimeZone)
{
    EXPECT_EQ(DateFormats::saneTimePattern(QString::fromUtf8(GetParam().locale)),
              QString::fromUtf8(GetParam().sane));
}

// Patterns as Qt's locales give them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaneTimePattern,
    testing::Values(PatternCase{.locale = "h:mm:ss AP t", .sane = "h:mm:ss AP"},
                    PatternCase{.locale = "HH:mm:ss t", .sane = "HH:mm:ss"},
                    PatternCase{.locale = "H:mm:ss (t)", .sane = "H:mm:ss"},
                    PatternCase{.locale = "APh:mm:ss [t]", .sane = "APh:mm:ss"},
                    PatternCase{.locale = "h:mm:ss AP, t", .sane = "h:mm:ss AP"},
                    PatternCase{.locale = "t HH:mm:ss", .sane = "HH:mm:ss"},
                    PatternCase{.locale = "'kl'. HH:mm:ss t", .sane = "'kl'. HH:mm:ss"},
                    PatternCase{.locale = "H:mm:ss 'ч'. t", .sane = "H:mm:ss 'ч'."},
                    PatternCase{.locale = "'at' H:mm:ss", .sane = "'at' H:mm:ss"}),
    testsupport::PrintedCaseName());

// The marks are invisible characters (U+200F) that would otherwise stand between a field and its
// separator. Both are removed here and the slashes stay; a pattern without marks comes back as it
// was.
TEST(SaneDatePattern, DropsDirectionMarks)
{
    EXPECT_EQ(DateFormats::saneDatePattern(QStringLiteral("d\u200F/M\u200F/yyyy")),
              QStringLiteral("d/M/yyyy"));
    EXPECT_EQ(DateFormats::saneDatePattern(QStringLiteral("dd.MM.yy")), QStringLiteral("dd.MM.yy"));
}

TEST_F(DateFormatsTest, EnvironmentOverridesTheLocale)
{
    // Both variables must be set before setFormats is called with empty formats, since that call
    // is what makes them take effect here.
    const testsupport::ScopedEnv shortDate("VANTREL_SHORT_DATE", "dd/MM/yyyy");
    const testsupport::ScopedEnv longTime("VANTREL_LONG_TIME", "HH.mm.ss");
    DateFormats::setFormats(QString(), QString());
    EXPECT_EQ(DateFormats::shortDateFormat(), QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(DateFormats::longTimeFormat(), QStringLiteral("HH.mm.ss"));
    // setFormats wins over the environment.
    DateFormats::setFormats(QStringLiteral("M/d/yy"), QString());
    // Each format falls back by itself: the date now comes from the call, while the empty time
    // format still takes the variable's HH.mm.ss.
    EXPECT_EQ(DateFormats::shortDateFormat(), QStringLiteral("M/d/yy"));
    EXPECT_EQ(DateFormats::longTimeFormat(), QStringLiteral("HH.mm.ss"));
}

// Relies on neither format variable being set where the tests run, as the environment would win
// over the locale.
TEST_F(DateFormatsTest, BareLocaleActsAsUsEnglish)
{
    // Only the C locale has this special treatment, so on a system with a language of its own the
    // expected texts would not apply.
    if (QLocale::system().language() != QLocale::C)
        GTEST_SKIP() << "the system has a locale of its own";
    DateFormats::setFormats(QString(), QString());
    EXPECT_EQ(DateFormats::shortDateFormat(), QStringLiteral("M/d/yy"));
    EXPECT_EQ(DateFormats::longTimeFormat(), QStringLiteral("h:mm:ss AP"));
}

// A text typed under a date format. The case names show the format and the text, but not the day
// that counts as today.
struct ParseCase {
    const char* format;
    const char* text;
    // Empty means that the text must be refused rather than read as some nearby date.
    std::optional<QDate> expected;
    // Gives the year when the text has none, and places the window for two-digit years: 1976 to
    // 2075 with this default. Rows that test the window at other times set their own day.
    QDate today = QDate(2026, 3, 5);
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.format << " \"" << c.text << '"';
}

class Parsing : public DateFormatsTest, public testing::WithParamInterface<ParseCase> {};

// Format and text are set up alone, as the time format plays no part in reading a date. The
// current day goes in as an argument, so the same row gives the same date in any year.
TEST_P(Parsing, ReadsTheFieldsInTheFormatsOrder)
{
    const ParseCase& c = GetParam();
    DateFormats::setFormats(QString::fromUtf8(c.format), QString());
    const auto got = DateFormats::parseShortDate(QString::fromUtf8(c.text), c.today);
    if (c.expected) {
        // Has to be an ASSERT: the next line reads the value, which must not happen when there is
        // none.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, *c.expected) << qPrintable(got->toString(Qt::ISODate));
    } else {
        // The message is built only when the check fails, and then got does hold a date, so
        // reading it here is allowed.
        EXPECT_FALSE(got.has_value()) << qPrintable(got->toString(Qt::ISODate));
    }
}

// Slash, hyphen, period and blank are interchangeable as separators, whatever the format uses, but
// a colon or two separators in a row are refused. Month and day take at most two digits, so "003"
// fails. A year of one or two digits is placed in the window, so 0 gives 2000, while 999 and 2026
// stand as written; 0000 is refused, and so are five digits. "12/24" takes its year from today and
// becomes 24 December 2026.
INSTANTIATE_TEST_SUITE_P(
    MonthDayYear, Parsing,
    testing::Values(
        ParseCase{.format = "M/d/yy", .text = "01/01/80", .expected = QDate(1980, 1, 1)},
        ParseCase{.format = "M/d/yy", .text = "6/19/00", .expected = QDate(2000, 6, 19)},
        ParseCase{.format = "M/d/yy", .text = "  3/5/26  ", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "M/d/yy", .text = "3-5-26", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "M/d/yy", .text = "3.5.26", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "M/d/yy", .text = "3 5 26", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "M/d/yy", .text = "3 / 5 / 26", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "M/d/yy", .text = "3/5/2026", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "M/d/yy", .text = "3/5/999", .expected = QDate(999, 3, 5)},
        ParseCase{.format = "M/d/yy", .text = "3/5/0", .expected = QDate(2000, 3, 5)},
        ParseCase{.format = "M/d/yy", .text = "12/24", .expected = QDate(2026, 12, 24)},
        ParseCase{.format = "M/d/yy", .text = "2/29/24", .expected = QDate(2024, 2, 29)},
        ParseCase{.format = "M/d/yy", .text = "2/29/25", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "02/31/26", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "13/1/26", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "0/5/26", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "003/5/26", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "3/5/12345", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "3/5/0000", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "1/2/3/4", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "1", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "abc", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "3/5/26x", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "x3/5/26", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "3//5/26", .expected = std::nullopt},
        ParseCase{.format = "M/d/yy", .text = "3:5:26", .expected = std::nullopt}),
    testsupport::PrintedCaseName());

// The order of the format is binding: "12/31/80" is refused, not turned round into a month-first
// date, because 31 is no month. Text that the format has after the last field may be left out, as
// in "5.03.26", but other text in its place, such as "x.", is an error.
INSTANTIATE_TEST_SUITE_P(
    DayMonthYear, Parsing,
    testing::Values(
        ParseCase{.format = "dd/MM/yyyy", .text = "01/01/80", .expected = QDate(1980, 1, 1)},
        ParseCase{.format = "dd/MM/yyyy", .text = "05/03/2026", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "dd/MM/yyyy", .text = "31/12/80", .expected = QDate(1980, 12, 31)},
        ParseCase{.format = "dd/MM/yyyy", .text = "12/31/80", .expected = std::nullopt},
        ParseCase{.format = "dd/MM/yyyy", .text = "5/3", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "dd.MM.yyyy", .text = "19.06.2000", .expected = QDate(2000, 6, 19)},
        ParseCase{.format = "dd.MM.yyyy", .text = "19.6.00", .expected = QDate(2000, 6, 19)},
        ParseCase{.format = "dd.MM.yyyy", .text = "19/06/2000", .expected = QDate(2000, 6, 19)},
        ParseCase{.format = "d.MM.yy 'г'.", .text = "5.03.26 г.", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "d.MM.yy 'г'.", .text = "5.03.26", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "d.MM.yy 'г'.", .text = "5.03.26 x.", .expected = std::nullopt}),
    testsupport::PrintedCaseName());

// With the year in front, a text of two numbers still means month and day, so "06-19" is 19 June
// of today's year and not the year 2006. Three numbers fill year, month and day in that order,
// which makes "00-6-19" a date in 2000. The periods of the last format stand both between and
// after the numbers.
INSTANTIATE_TEST_SUITE_P(
    YearMonthDay, Parsing,
    testing::Values(
        ParseCase{.format = "yyyy-MM-dd", .text = "2000-06-19", .expected = QDate(2000, 6, 19)},
        ParseCase{.format = "yyyy-MM-dd", .text = "00-6-19", .expected = QDate(2000, 6, 19)},
        ParseCase{.format = "yyyy-MM-dd", .text = "06-19", .expected = QDate(2026, 6, 19)},
        ParseCase{.format = "yyyy-MM-dd", .text = "2000-19-06", .expected = std::nullopt},
        ParseCase{
            .format = "yyyy. MM. dd.", .text = "2026. 03. 05.", .expected = QDate(2026, 3, 5)}),
    testsupport::PrintedCaseName());

// Month names as the C locale writes them, in any case; day names only where the format has one.
INSTANTIATE_TEST_SUITE_P(
    MonthNames, Parsing,
    testing::Values(
        ParseCase{.format = "d MMM yyyy", .text = "5 Mar 2026", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "d MMM yyyy", .text = "5 mar 26", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "d MMM yyyy", .text = "5 March 2026", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "d MMM yyyy", .text = "5 3 2026", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "d MMM yyyy", .text = "5 Mar", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "d MMM yyyy", .text = "5 Mrz 2026", .expected = std::nullopt},
        ParseCase{.format = "d MMM yyyy", .text = "5 Mar Apr", .expected = std::nullopt},
        ParseCase{.format = "d MMM yyyy", .text = "31 Feb 2026", .expected = std::nullopt},
        ParseCase{.format = "dd-MMM-yy", .text = "05-Mar-26", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "dd-MMM-yy", .text = "29-Feb-00", .expected = QDate(2000, 2, 29)},
        ParseCase{.format = "dd-MMM-yy", .text = "05--Mar-26", .expected = std::nullopt},
        ParseCase{.format = "ddMMMyyyy", .text = "05Mar2026", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "MMMM d, yyyy", .text = "March 5, 2026", .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "dddd, d MMMM yyyy",
                  .text = "Thursday, 5 March 2026",
                  .expected = QDate(2026, 3, 5)},
        ParseCase{.format = "M/d/yy", .text = "Thu 3/5/26", .expected = std::nullopt}),
    testsupport::PrintedCaseName());

// Two-digit years fall within the 50 years before the current year and the 49 after it.
INSTANTIATE_TEST_SUITE_P(
    CenturyWindow, Parsing,
    testing::Values(ParseCase{.format = "M/d/yy", .text = "1/1/76", .expected = QDate(1976, 1, 1)},
                    ParseCase{
                        .format = "M/d/yy", .text = "12/31/75", .expected = QDate(2075, 12, 31)},
                    ParseCase{.format = "M/d/yy", .text = "1/1/26", .expected = QDate(2026, 1, 1)},
                    ParseCase{.format = "M/d/yy", .text = "1/1/99", .expected = QDate(1999, 1, 1)},
                    ParseCase{.format = "M/d/yy", .text = "1/1/5", .expected = QDate(2005, 1, 1)},
                    ParseCase{.format = "M/d/yy",
                              .text = "1/1/20",
                              .expected = QDate(2020, 1, 1),
                              .today = QDate(2070, 6, 1)},
                    ParseCase{.format = "M/d/yy",
                              .text = "1/1/19",
                              .expected = QDate(2119, 1, 1),
                              .today = QDate(2070, 6, 1)},
                    ParseCase{.format = "M/d/yy",
                              .text = "1/1/50",
                              .expected = QDate(1950, 1, 1),
                              .today = QDate(2000, 12, 31)},
                    ParseCase{.format = "M/d/yy",
                              .text = "1/1/49",
                              .expected = QDate(2049, 1, 1),
                              .today = QDate(2000, 12, 31)}),
    testsupport::PrintedCaseName());

// Writes many dates in each format and reads every one back, so that what the program prints can
// also be typed. The formats include month names without separators and day names, which the
// reader has to get past to reach the numbers.
TEST_F(DateFormatsTest, FormattedDatesReadBack)
{
    // Both ends belong to the range that is tested.
    struct RoundTrip {
        const char* format;
        QDate first;
        QDate last;
    };
    // Fixed so that the two-digit window is 2026 less 50 up to 2026 plus 49, the same 1976 and
    // 2075 that bound the rows with yy. A wider range there would fail, as 1975 is written 75 and
    // read as 2075. Formats with yyyy can go back to year 1, which must return as 1 and not as
    // 2001.
    const QDate today(2026, 3, 5);
    // Two-digit years read back only inside the window around today.
    for (const RoundTrip& r :
         {RoundTrip{"M/d/yy", QDate(1976, 1, 1), QDate(2075, 12, 31)},
          RoundTrip{"dd/MM/yy", QDate(1976, 1, 1), QDate(2075, 12, 31)},
          RoundTrip{"dd.MM.yyyy", QDate(1, 1, 1), QDate(9999, 12, 31)},
          RoundTrip{"yyyy-MM-dd", QDate(1, 1, 1), QDate(9999, 12, 31)},
          RoundTrip{"yyyy. MM. dd.", QDate(1000, 1, 1), QDate(9999, 12, 31)},
          RoundTrip{"d.MM.yy 'г'.", QDate(1976, 1, 1), QDate(2075, 12, 31)},
          RoundTrip{"d MMM yyyy", QDate(1, 1, 1), QDate(9999, 12, 31)},
          RoundTrip{"dd-MMM-yy", QDate(1976, 1, 1), QDate(2075, 12, 31)},
          RoundTrip{"ddMMMyy", QDate(1976, 1, 1), QDate(2075, 12, 31)},
          RoundTrip{"MMMM d, yyyy", QDate(1, 1, 1), QDate(9999, 12, 31)},
          RoundTrip{"ddd d MMMM yyyy", QDate(1, 1, 1), QDate(9999, 12, 31)},
          RoundTrip{"dddd, dd.MM.yy", QDate(1976, 1, 1), QDate(2075, 12, 31)}}) {
        DateFormats::setFormats(QString::fromUtf8(r.format), QString());
        const qint64 span = r.first.daysTo(r.last);
        // Keeps each format to at most 4000 dates, and the added 1 keeps the step from being zero.
        // The hundred years from 1976 span 36524 days, which gives 9 + 1 = 10 days a step; years 1
        // to 9999 give a step of 914.
        const qint64 step = span / 4000 + 1;
        for (QDate d = r.first; d <= r.last; d = d.addDays(step)) {
            const QString text = DateFormats::formatShortDate(d);
            const auto back = DateFormats::parseShortDate(text, today);
            // Stops at the first date that fails, before the value is read, and names the format
            // and the text that was written.
            ASSERT_TRUE(back.has_value()) << r.format << ' ' << qPrintable(text);
            ASSERT_EQ(*back, d) << r.format << ' ' << qPrintable(text);
        }
        // The steps may jump over the last day: 36524 is no multiple of 10, so the loop ends
        // before 31 December 2075. The edge of the window is therefore checked by itself.
        EXPECT_EQ(DateFormats::parseShortDate(DateFormats::formatShortDate(r.last), today), r.last);
    }
}

} // namespace

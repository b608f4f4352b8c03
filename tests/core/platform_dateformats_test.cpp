#include "platform/DateFormats.h"
#include "support/ScopedEnv.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Each test sets the formats it needs and puts the locale's back afterwards.
class DateFormatsTest : public testing::Test {
protected:
    void TearDown() override { DateFormats::setFormats(QString(), QString()); }
};

struct FormatCase {
    const char* dateFormat;
    const char* timeFormat;
    QDate date;
    QTime time;
    const char* dateText;
    const char* timeText;
};

class Formatting : public DateFormatsTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(Formatting, writesDateAndTimeInTheChosenFormat)
{
    const FormatCase& c = GetParam();
    DateFormats::setFormats(QString::fromUtf8(c.dateFormat), QString::fromUtf8(c.timeFormat));
    EXPECT_EQ(DateFormats::formatShortDate(c.date), QString::fromUtf8(c.dateText));
    EXPECT_EQ(DateFormats::formatLongTime(c.time), QString::fromUtf8(c.timeText));
}

INSTANTIATE_TEST_SUITE_P(Cases, Formatting,
                         testing::Values(FormatCase{"M/d/yy", "h:mm:ss AP", QDate(2000, 6, 19),
                                                    QTime(13, 5, 9), "6/19/00", "1:05:09 PM"},
                                         FormatCase{"M/d/yy", "h:mm:ss AP", QDate(1980, 1, 1),
                                                    QTime(0, 0, 0), "1/1/80", "12:00:00 AM"},
                                         FormatCase{"dd.MM.yyyy", "HH:mm:ss", QDate(2000, 6, 19),
                                                    QTime(7, 5, 9), "19.06.2000", "07:05:09"},
                                         FormatCase{"yyyy-MM-dd", "H:mm:ss", QDate(2026, 3, 5),
                                                    QTime(23, 59, 59), "2026-03-05", "23:59:59"}));

struct PatternCase {
    const char* locale;
    const char* sane;
};

class SaneTimePattern : public testing::TestWithParam<PatternCase> {};

TEST_P(SaneTimePattern, dropsTheTimeZone)
{
    EXPECT_EQ(DateFormats::saneTimePattern(QString::fromUtf8(GetParam().locale)),
              QString::fromUtf8(GetParam().sane));
}

// Patterns as Qt's locales give them.
INSTANTIATE_TEST_SUITE_P(Cases, SaneTimePattern,
                         testing::Values(PatternCase{"h:mm:ss AP t", "h:mm:ss AP"},
                                         PatternCase{"HH:mm:ss t", "HH:mm:ss"},
                                         PatternCase{"H:mm:ss (t)", "H:mm:ss"},
                                         PatternCase{"APh:mm:ss [t]", "APh:mm:ss"},
                                         PatternCase{"h:mm:ss AP, t", "h:mm:ss AP"},
                                         PatternCase{"t HH:mm:ss", "HH:mm:ss"},
                                         PatternCase{"'kl'. HH:mm:ss t", "'kl'. HH:mm:ss"},
                                         PatternCase{"H:mm:ss 'ч'. t", "H:mm:ss 'ч'."},
                                         PatternCase{"'at' H:mm:ss", "'at' H:mm:ss"}));

TEST(SaneDatePattern, dropsDirectionMarks)
{
    EXPECT_EQ(DateFormats::saneDatePattern(QStringLiteral("d\u200F/M\u200F/yyyy")),
              QStringLiteral("d/M/yyyy"));
    EXPECT_EQ(DateFormats::saneDatePattern(QStringLiteral("dd.MM.yy")), QStringLiteral("dd.MM.yy"));
}

TEST_F(DateFormatsTest, environmentOverridesTheLocale)
{
    const testsupport::ScopedEnv shortDate("VANTREL_SHORT_DATE", "dd/MM/yyyy");
    const testsupport::ScopedEnv longTime("VANTREL_LONG_TIME", "HH.mm.ss");
    DateFormats::setFormats(QString(), QString());
    EXPECT_EQ(DateFormats::shortDateFormat(), QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(DateFormats::longTimeFormat(), QStringLiteral("HH.mm.ss"));
    // setFormats wins over the environment.
    DateFormats::setFormats(QStringLiteral("M/d/yy"), QString());
    EXPECT_EQ(DateFormats::shortDateFormat(), QStringLiteral("M/d/yy"));
    EXPECT_EQ(DateFormats::longTimeFormat(), QStringLiteral("HH.mm.ss"));
}

TEST_F(DateFormatsTest, bareLocaleActsAsUsEnglish)
{
    if (QLocale::system().language() != QLocale::C)
        GTEST_SKIP() << "the system has a locale of its own";
    DateFormats::setFormats(QString(), QString());
    EXPECT_EQ(DateFormats::shortDateFormat(), QStringLiteral("M/d/yy"));
    EXPECT_EQ(DateFormats::longTimeFormat(), QStringLiteral("h:mm:ss AP"));
}

struct ParseCase {
    const char* format;
    const char* text;
    std::optional<QDate> expected;
    QDate today = QDate(2026, 3, 5);
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.format << " \"" << c.text << '"';
}

class Parsing : public DateFormatsTest, public testing::WithParamInterface<ParseCase> {};

TEST_P(Parsing, readsTheFieldsInTheFormatsOrder)
{
    const ParseCase& c = GetParam();
    DateFormats::setFormats(QString::fromUtf8(c.format), QString());
    const auto got = DateFormats::parseShortDate(QString::fromUtf8(c.text), c.today);
    if (c.expected) {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, *c.expected) << qPrintable(got->toString(Qt::ISODate));
    } else {
        EXPECT_FALSE(got.has_value()) << qPrintable(got->toString(Qt::ISODate));
    }
}

INSTANTIATE_TEST_SUITE_P(
    MonthDayYear, Parsing,
    testing::Values(
        ParseCase{"M/d/yy", "01/01/80", QDate(1980, 1, 1)},
        ParseCase{"M/d/yy", "6/19/00", QDate(2000, 6, 19)},
        ParseCase{"M/d/yy", "  3/5/26  ", QDate(2026, 3, 5)},
        ParseCase{"M/d/yy", "3-5-26", QDate(2026, 3, 5)},
        ParseCase{"M/d/yy", "3.5.26", QDate(2026, 3, 5)},
        ParseCase{"M/d/yy", "3 5 26", QDate(2026, 3, 5)},
        ParseCase{"M/d/yy", "3 / 5 / 26", QDate(2026, 3, 5)},
        ParseCase{"M/d/yy", "3/5/2026", QDate(2026, 3, 5)},
        ParseCase{"M/d/yy", "3/5/999", QDate(999, 3, 5)},
        ParseCase{"M/d/yy", "3/5/0", QDate(2000, 3, 5)},
        ParseCase{"M/d/yy", "12/24", QDate(2026, 12, 24)},
        ParseCase{"M/d/yy", "2/29/24", QDate(2024, 2, 29)},
        ParseCase{"M/d/yy", "2/29/25", std::nullopt}, ParseCase{"M/d/yy", "02/31/26", std::nullopt},
        ParseCase{"M/d/yy", "13/1/26", std::nullopt}, ParseCase{"M/d/yy", "0/5/26", std::nullopt},
        ParseCase{"M/d/yy", "003/5/26", std::nullopt},
        ParseCase{"M/d/yy", "3/5/12345", std::nullopt},
        ParseCase{"M/d/yy", "3/5/0000", std::nullopt}, ParseCase{"M/d/yy", "1/2/3/4", std::nullopt},
        ParseCase{"M/d/yy", "1", std::nullopt}, ParseCase{"M/d/yy", "", std::nullopt},
        ParseCase{"M/d/yy", "abc", std::nullopt}, ParseCase{"M/d/yy", "3/5/26x", std::nullopt},
        ParseCase{"M/d/yy", "x3/5/26", std::nullopt}, ParseCase{"M/d/yy", "3//5/26", std::nullopt},
        ParseCase{"M/d/yy", "3:5:26", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(DayMonthYear, Parsing,
                         testing::Values(ParseCase{"dd/MM/yyyy", "01/01/80", QDate(1980, 1, 1)},
                                         ParseCase{"dd/MM/yyyy", "05/03/2026", QDate(2026, 3, 5)},
                                         ParseCase{"dd/MM/yyyy", "31/12/80", QDate(1980, 12, 31)},
                                         ParseCase{"dd/MM/yyyy", "12/31/80", std::nullopt},
                                         ParseCase{"dd/MM/yyyy", "5/3", QDate(2026, 3, 5)},
                                         ParseCase{"dd.MM.yyyy", "19.06.2000", QDate(2000, 6, 19)},
                                         ParseCase{"dd.MM.yyyy", "19.6.00", QDate(2000, 6, 19)},
                                         ParseCase{"dd.MM.yyyy", "19/06/2000", QDate(2000, 6, 19)},
                                         ParseCase{"d.MM.yy 'г'.", "5.03.26 г.", QDate(2026, 3, 5)},
                                         ParseCase{"d.MM.yy 'г'.", "5.03.26", QDate(2026, 3, 5)},
                                         ParseCase{"d.MM.yy 'г'.", "5.03.26 x.", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(YearMonthDay, Parsing,
                         testing::Values(ParseCase{"yyyy-MM-dd", "2000-06-19", QDate(2000, 6, 19)},
                                         ParseCase{"yyyy-MM-dd", "00-6-19", QDate(2000, 6, 19)},
                                         ParseCase{"yyyy-MM-dd", "06-19", QDate(2026, 6, 19)},
                                         ParseCase{"yyyy-MM-dd", "2000-19-06", std::nullopt},
                                         ParseCase{"yyyy. MM. dd.", "2026. 03. 05.",
                                                   QDate(2026, 3, 5)}));

// Two-digit years fall within the 50 years before the current year and the 49 after it.
INSTANTIATE_TEST_SUITE_P(
    CenturyWindow, Parsing,
    testing::Values(ParseCase{"M/d/yy", "1/1/76", QDate(1976, 1, 1)},
                    ParseCase{"M/d/yy", "12/31/75", QDate(2075, 12, 31)},
                    ParseCase{"M/d/yy", "1/1/26", QDate(2026, 1, 1)},
                    ParseCase{"M/d/yy", "1/1/99", QDate(1999, 1, 1)},
                    ParseCase{"M/d/yy", "1/1/5", QDate(2005, 1, 1)},
                    ParseCase{"M/d/yy", "1/1/20", QDate(2020, 1, 1), QDate(2070, 6, 1)},
                    ParseCase{"M/d/yy", "1/1/19", QDate(2119, 1, 1), QDate(2070, 6, 1)},
                    ParseCase{"M/d/yy", "1/1/50", QDate(1950, 1, 1), QDate(2000, 12, 31)},
                    ParseCase{"M/d/yy", "1/1/49", QDate(2049, 1, 1), QDate(2000, 12, 31)}));

TEST_F(DateFormatsTest, formattedDatesReadBack)
{
    struct RoundTrip {
        const char* format;
        QDate first;
        QDate last;
    };
    const QDate today(2026, 3, 5);
    // Two-digit years read back only inside the window around today.
    for (const RoundTrip& r : {RoundTrip{"M/d/yy", QDate(1976, 1, 1), QDate(2075, 12, 31)},
                               RoundTrip{"dd/MM/yy", QDate(1976, 1, 1), QDate(2075, 12, 31)},
                               RoundTrip{"dd.MM.yyyy", QDate(1, 1, 1), QDate(9999, 12, 31)},
                               RoundTrip{"yyyy-MM-dd", QDate(1, 1, 1), QDate(9999, 12, 31)},
                               RoundTrip{"yyyy. MM. dd.", QDate(1000, 1, 1), QDate(9999, 12, 31)},
                               RoundTrip{"d.MM.yy 'г'.", QDate(1976, 1, 1), QDate(2075, 12, 31)}}) {
        DateFormats::setFormats(QString::fromUtf8(r.format), QString());
        const qint64 span = r.first.daysTo(r.last);
        const qint64 step = span / 4000 + 1;
        for (QDate d = r.first; d <= r.last; d = d.addDays(step)) {
            const QString text = DateFormats::formatShortDate(d);
            const auto back = DateFormats::parseShortDate(text, today);
            ASSERT_TRUE(back.has_value()) << r.format << ' ' << qPrintable(text);
            ASSERT_EQ(*back, d) << r.format << ' ' << qPrintable(text);
        }
        EXPECT_EQ(DateFormats::parseShortDate(DateFormats::formatShortDate(r.last), today), r.last);
    }
}

} // namespace

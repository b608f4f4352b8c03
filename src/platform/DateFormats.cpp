#include "platform/DateFormats.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace DateFormats {
namespace {

struct Formats {
    QString shortDate;
    QString longTime;
};

// Drops what the platform's formats never have: the time zone field with the brackets or comma
// around it, and invisible direction marks (some locales put them between the fields).
enum class PatternOf { Date, Time };

QString sanePattern(const QString& pattern, PatternOf of)
{
    QString p;
    for (const QChar ch : pattern) {
        if (ch.category() != QChar::Other_Format)
            p += ch;
    }
    if (of == PatternOf::Date)
        return p.trimmed();
    QString out;
    bool inQuote = false;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar ch = p[i];
        if (ch == u'\'')
            inQuote = !inQuote;
        if (inQuote || ch != u't') {
            out += ch;
            continue;
        }
        while (i + 1 < p.size() && p[i + 1] == u't')
            ++i;
        while (!out.isEmpty() && QStringLiteral(" ,([").contains(out.back()))
            out.chop(1);
        while (i + 1 < p.size() && QStringLiteral(" )]").contains(p[i + 1]))
            ++i;
        if (!out.isEmpty() && i + 1 < p.size())
            out += u' ';
    }
    return out.trimmed();
}

std::mutex g_mutex;
std::optional<Formats> g_formats;
std::optional<QString> g_refused; // why the configured date pattern was not taken

Formats localeFormats()
{
    QLocale locale = QLocale::system();
    // The bare C locale has month names in its short date; a system without a locale set up is
    // taken as US English, the platform's own default.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    Formats f{saneDatePattern(locale.dateFormat(QLocale::ShortFormat)),
              saneTimePattern(locale.timeFormat(QLocale::LongFormat))};
    const QString envDate = qEnvironmentVariable("VANTREL_SHORT_DATE");
    const QString envTime = qEnvironmentVariable("VANTREL_LONG_TIME");
    if (!envTime.isEmpty())
        f.longTime = envTime;
    // A date is stored (the day's print) and read back: a pattern that cannot give back the
    // date it wrote would make every start look like a new day. Such a pattern is refused and
    // named, and the next that can is taken.
    g_refused.reset();
    const QString localePattern = f.shortDate;
    for (const QString& candidate : {envDate, localePattern, QStringLiteral("M/d/yy")}) {
        if (candidate.isEmpty())
            continue;
        if (roundTrips(candidate)) {
            f.shortDate = candidate;
            break;
        }
        if (!g_refused)
            g_refused =
                QStringLiteral("the date format \"%1\"%2 does not read back the dates it "
                               "writes; the program uses \"%3\"")
                    .arg(candidate, candidate == envDate ? QStringLiteral(" (VANTREL_SHORT_DATE)")
                                                         : QString());
    }
    if (g_refused)
        g_refused = g_refused->arg(f.shortDate);
    return f;
}

Formats current()
{
    std::lock_guard lock(g_mutex);
    if (!g_formats)
        g_formats = localeFormats();
    return *g_formats;
}

// A pattern cut into its fields (runs of d, M or y) and the literal text between them. A day
// name (ddd, dddd) is no field: the text read drops it, and the literals around it join.
struct Pattern {
    std::vector<char> order;       // 'd', 'M', 'y' in the order they appear
    std::vector<QString> literals; // order.size() + 1 pieces: before, between, after
    bool dayName = false;
};

Pattern splitPattern(const QString& pattern)
{
    Pattern p;
    QString literal;
    bool inQuote = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar ch = pattern[i];
        if (ch == u'\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                literal += ch;
                ++i;
            } else {
                inQuote = !inQuote;
            }
            continue;
        }
        if (!inQuote && (ch == u'd' || ch == u'M' || ch == u'y')) {
            qsizetype count = 1;
            while (i + 1 < pattern.size() && pattern[i + 1] == ch) {
                ++i;
                ++count;
            }
            if (ch == u'd' && count >= 3) {
                p.dayName = true;
                continue;
            }
            p.literals.push_back(literal);
            literal.clear();
            p.order.push_back(static_cast<char>(ch.unicode()));
            continue;
        }
        literal += ch;
    }
    p.literals.push_back(literal);
    return p;
}

std::array<char, 3> fieldOrder(const Pattern& p)
{
    std::array<char, 3> order{};
    std::size_t n = 0;
    for (const char f : p.order) {
        if (std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), f) ==
            order.begin() + static_cast<std::ptrdiff_t>(n))
            order[n++] = f;
    }
    // A pattern that lacks a field still reads three numbers, the missing ones month first.
    for (const char f : {'M', 'd', 'y'}) {
        if (std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), f) ==
            order.begin() + static_cast<std::ptrdiff_t>(n))
            order[n++] = f;
    }
    return order;
}

bool isAsciiDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}

// Text between two numbers: blanks, with at most one separator character among them, or the
// pattern's own literal text.
bool isSeparator(const QString& run, const QString& patternChars)
{
    const QString t = run.trimmed();
    if (t.isEmpty())
        return !run.isEmpty();
    if (t.size() == 1)
        return QStringLiteral("/.-").contains(t[0]) || patternChars.contains(t[0]);
    return false;
}

// Month and day names as formatShortDate writes them (the C locale's), matched in any case.
int monthOfName(const QString& word)
{
    const QLocale c = QLocale::c();
    for (int m = 1; m <= 12; ++m) {
        for (const auto form : {QLocale::ShortFormat, QLocale::LongFormat}) {
            if (word.compare(c.monthName(m, form), Qt::CaseInsensitive) == 0)
                return m;
        }
    }
    return 0;
}

bool isDayName(const QString& word)
{
    const QLocale c = QLocale::c();
    for (int d = 1; d <= 7; ++d) {
        for (const auto form : {QLocale::ShortFormat, QLocale::LongFormat}) {
            if (word.compare(c.dayName(d, form), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// A number of the text: its digits, or the month a month name gave.
struct Number {
    QString digits;
    int monthOfName = 0;
};

} // namespace

QString saneDatePattern(const QString& localePattern)
{
    return sanePattern(localePattern, PatternOf::Date);
}

QString saneTimePattern(const QString& localePattern)
{
    return sanePattern(localePattern, PatternOf::Time);
}

QString shortDateFormat()
{
    return current().shortDate;
}

QString longTimeFormat()
{
    return current().longTime;
}

void setFormats(const QString& shortDate, const QString& longTime)
{
    std::lock_guard lock(g_mutex);
    Formats f = localeFormats();
    if (!shortDate.isEmpty())
        f.shortDate = shortDate;
    if (!longTime.isEmpty())
        f.longTime = longTime;
    g_formats = f;
}

// The C locale's names and ASCII digits, whatever the system's language: stored dates must read
// back on any machine that shares the settings file, and AM/PM stays what the pattern says.
QString formatShortDate(const QDate& date)
{
    return QLocale::c().toString(date, shortDateFormat());
}

QString formatLongTime(const QTime& time)
{
    return QLocale::c().toString(time, longTimeFormat());
}

namespace {

std::optional<QDate> parseWithPattern(const QString& text, const QString& format,
                                      const QDate& today)
{
    const Pattern pattern = splitPattern(format);
    const std::array<char, 3> order = fieldOrder(pattern);
    QString patternChars;
    for (std::size_t i = 1; i + 1 < pattern.literals.size(); ++i)
        patternChars += pattern.literals[i].trimmed();

    const QString t = text.trimmed();
    std::vector<Number> numbers;
    std::vector<QString> runs; // text before each number, and after the last
    QString run;
    for (qsizetype i = 0; i < t.size();) {
        const qsizetype start = i;
        if (isAsciiDigit(t[i])) {
            while (i < t.size() && isAsciiDigit(t[i]))
                ++i;
            runs.push_back(run);
            run.clear();
            numbers.push_back({t.mid(start, i - start)});
            continue;
        }
        if (!t[i].isLetter()) {
            run += t[i++];
            continue;
        }
        while (i < t.size() && t[i].isLetter())
            ++i;
        const QString word = t.mid(start, i - start);
        if (const int m = monthOfName(word)) {
            runs.push_back(run);
            run.clear();
            numbers.push_back({QString(), m});
        } else if (!(pattern.dayName && isDayName(word))) {
            run += word;
        }
    }
    runs.push_back(run);

    if (numbers.size() != 2 && numbers.size() != 3)
        return std::nullopt;
    const auto named = std::count_if(numbers.begin(), numbers.end(),
                                     [](const Number& n) { return n.monthOfName != 0; });
    if (named > 1)
        return std::nullopt;
    // Only the pattern's own leading and trailing text (such as "г." or a final full stop) may
    // stand before the first number and after the last.
    const QString lead = pattern.literals.front().trimmed();
    const QString trail = pattern.literals.back().trimmed();
    if (!runs.front().isEmpty() && runs.front().trimmed() != lead)
        return std::nullopt;
    if (!runs.back().isEmpty() && runs.back().trimmed() != trail)
        return std::nullopt;
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        // A name needs nothing between it and a number ("18Dec2026"); two numbers do.
        const bool nextToName = numbers[i - 1].monthOfName || numbers[i].monthOfName;
        if (!(nextToName && runs[i].isEmpty()) && !isSeparator(runs[i], patternChars))
            return std::nullopt;
    }

    int day = 0;
    int month = 0;
    int year = today.year();
    std::vector<const Number*> fill; // the numbers left for the fields, in the text's order
    for (const Number& n : numbers) {
        if (n.monthOfName)
            month = n.monthOfName;
        else
            fill.push_back(&n);
    }
    std::size_t next = 0;
    for (const char field : order) {
        if (field == 'y' && numbers.size() == 2)
            continue;
        if (field == 'M' && named)
            continue;
        const QString& digits = fill[next++]->digits;
        const int value = digits.toInt();
        if (field == 'y') {
            if (digits.size() > 4)
                return std::nullopt;
            year = value;
            if (digits.size() <= 2) {
                // Sliding window: the year with these last two digits that lies within the 50
                // years before the current year and the 49 after it.
                const int low = today.year() - 50;
                year = low - low % 100 + value;
                if (year < low)
                    year += 100;
            }
        } else {
            if (digits.size() > 2)
                return std::nullopt;
            (field == 'd' ? day : month) = value;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

std::optional<QDate> parseShortDate(const QString& text, const QDate& today)
{
    return parseWithPattern(text, shortDateFormat(), today);
}

bool roundTrips(const QString& pattern, const QDate& today)
{
    if (pattern.trimmed().isEmpty())
        return false;
    // Days that tell day from month and reach both ends of a two-digit year's window.
    const std::array<QDate, 5> days = {
        today, QDate(today.year(), 2, 3), QDate(today.year(), 12, 28),
        today.addYears(-45).addDays(-17), today.addYears(45).addDays(17)};
    return std::all_of(days.begin(), days.end(), [&](const QDate& day) {
        return parseWithPattern(QLocale::c().toString(day, pattern), pattern, today) == day;
    });
}

std::optional<QString> refusedPattern()
{
    std::lock_guard lock(g_mutex);
    if (!g_formats)
        g_formats = localeFormats();
    return g_refused;
}

} // namespace DateFormats

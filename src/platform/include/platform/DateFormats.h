#pragma once

// The user's short date and long time formats, used wherever dates and times are shown,
// printed or stored. They come from the locale; VANTREL_SHORT_DATE / VANTREL_LONG_TIME
// (Qt patterns such as "M/d/yy" and "h:mm:ss AP") or setFormats() override them. The bare C
// locale counts as US English. Texts use ASCII digits and the English AM/PM whatever the
// locale, so a stored date reads back on every machine that shares the settings file.

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

namespace DateFormats {

QString shortDateFormat(); // a Qt date pattern
QString longTimeFormat();  // a Qt time pattern
// Overrides for tests and for users who want another format; empty restores the default.
void setFormats(const QString& shortDate, const QString& longTime);

QString formatShortDate(const QDate& date);
QString formatLongTime(const QTime& time);

// A locale's Qt pattern made fit for the program: direction marks dropped, and from the time
// pattern the time zone field (the platform's long time has none).
QString saneDatePattern(const QString& localePattern);
QString saneTimePattern(const QString& localePattern);

// Reads a short-date text back as the original platform did: day, month and year in the
// order of the short date format, any of the usual separators (/ . - and blank) or the format's
// own, one- or two-digit day and month. The month may also be a month name as formatShortDate
// writes it (any letter case), and where the format has a day name the text's is passed over,
// so that what formatShortDate wrote reads back as the same day in every format. A year of one
// or two digits falls in a sliding window from 50 years before the current year to 49 after it
// (in 2026: 1976-2075); three or four digits are the year itself; without a year the current
// year is taken. nullopt when the text is not a date.
std::optional<QDate> parseShortDate(const QString& text, const QDate& today = QDate::currentDate());

// Whether every date written with the pattern reads back as that date (a pattern without a
// day, a month or a year, or with a literal that hides one, does not).
bool roundTrips(const QString& pattern, const QDate& today = QDate::currentDate());
// When the configured short date pattern (VANTREL_SHORT_DATE or the locale's) does not round
// trip: the message naming it and the pattern used instead. A user who stores dates is told.
std::optional<QString> refusedPattern();

} // namespace DateFormats

#pragma once

// The user's short date and long time formats, used wherever dates and times are shown,
// printed or stored. They come from the locale; VANTREL_SHORT_DATE / VANTREL_LONG_TIME
// (Qt patterns such as "M/d/yy" and "h:mm:ss AP") or setFormats() override them.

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

// Reads a short-date text back as the original platform did: day, month and year in the
// order of the short date format, any of the usual separators (/ . - and blank), one- or
// two-digit day and month, two-digit years in a sliding window (the 50 years before and
// after the current year). nullopt when the text is not a date.
// A locale's Qt pattern made fit for the program: direction marks dropped, and from the time
// pattern the time zone field (the platform's long time has none).
QString saneDatePattern(const QString& localePattern);
QString saneTimePattern(const QString& localePattern);

std::optional<QDate> parseShortDate(const QString& text, const QDate& today = QDate::currentDate());

} // namespace DateFormats

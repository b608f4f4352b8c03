#pragma once

// What the calendar layout reads of the event table: a forward walk over the current selection
// with the fields of the current record.

#include <QDate>
#include <QString>
#include <QTime>

namespace EventField {
inline const QString EventDate = QStringLiteral("EventDate");
inline const QString Type = QStringLiteral("Type");
inline const QString FirstName = QStringLiteral("FirstName");
inline const QString LastName = QStringLiteral("LastName");
inline const QString EventTime = QStringLiteral("EventTime");
inline const QString Duration = QStringLiteral("Duration");
inline const QString Company = QStringLiteral("Company");
inline const QString Addr1 = QStringLiteral("Addr1");
inline const QString City = QStringLiteral("City");
inline const QString State = QStringLiteral("State");
inline const QString Zip = QStringLiteral("Zip");
inline const QString Where = QStringLiteral("Where");
inline const QString Phone = QStringLiteral("Phone");
inline const QString Phone2 = QStringLiteral("Phone2");
inline const QString Fax = QStringLiteral("Fax");
inline const QString DB = QStringLiteral("DB");
inline const QString Who = QStringLiteral("Who");
inline const QString Summary = QStringLiteral("Summary");
} // namespace EventField

class CalendarEvents {
public:
    virtual ~CalendarEvents() = default;

    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    // Whether the current event's contact lies in one of the chosen databases; false at the end.
    virtual bool EventIsOkToShow() const = 0;

    virtual bool isNull(const QString& field) const = 0;
    // Dates in the short date format, times in the long time format; empty when null.
    virtual QString text(const QString& field) const = 0;
    virtual QDate date(const QString& field) const = 0;  // invalid when null
    virtual QTime time(const QString& field) const = 0;  // midnight when null
    virtual int integer(const QString& field) const = 0; // 0 when null
};

// The page heading's inputs, read from the window when each page starts.
struct CalendarHeading {
    QString caption;       // the status line naming the period
    int databaseCount = 0; // entries of the database list
    QString userEntry;     // the selected entry of the user list
};

#pragma once

// What the calendar layout reads of the event table: a forward walk over the current selection
// with the fields of the current record.

#include "host/HostSchema.h"

#include <QDate>
#include <QString>
#include <QTime>

// The event table's fields that the calendar prints: its own and the contact's lookup fields.
namespace EventField {
inline const QString EventDate = QLatin1String(host::events::EventDate);
inline const QString Type = QLatin1String(host::events::Type);
inline const QString FirstName = QLatin1String(host::contacts::FirstName);
inline const QString LastName = QLatin1String(host::contacts::LastName);
inline const QString EventTime = QLatin1String(host::events::EventTime);
inline const QString Duration = QLatin1String(host::events::Duration);
inline const QString Company = QLatin1String(host::contacts::Company);
inline const QString Addr1 = QLatin1String(host::contacts::Addr1);
inline const QString City = QLatin1String(host::contacts::City);
inline const QString State = QLatin1String(host::contacts::State);
inline const QString Zip = QLatin1String(host::contacts::Zip);
inline const QString Where = QLatin1String(host::events::Where);
inline const QString Phone = QLatin1String(host::lookups::Phone);
inline const QString Phone2 = QLatin1String(host::contacts::Phone2);
inline const QString Fax = QLatin1String(host::lookups::Fax);
inline const QString DB = QLatin1String(host::contacts::DB);
inline const QString Who = QLatin1String(host::events::Who);
inline const QString Summary = QLatin1String(host::events::Summary);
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
    QString query = {};    // what a run asks beyond the window's choices, after the user
};

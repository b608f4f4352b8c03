/*
 * Serves the fields of the event under a cursor by name, ignoring case. Next() moves the cursor
 * and current() throws a ReportError once it is past the last event, so callers test Eof() before
 * reading. Date, time, duration and place may be missing or are not plain text, so the accessors
 * treat them by name; the remaining fields share the table in textField().
 */
#include "support/EventList.h"

#include "platform/DateFormats.h"
#include "report/ReportSurface.h"

namespace {

const QString* textField(const CalendarEvent& e, const QString& field)
{
    using namespace EventField;
    struct Entry {
        const QString& name;
        const QString CalendarEvent::*member;
    };
    static const Entry entries[] = {
        {Type, &CalendarEvent::type},         {FirstName, &CalendarEvent::firstName},
        {LastName, &CalendarEvent::lastName}, {Company, &CalendarEvent::company},
        {Addr1, &CalendarEvent::addr1},       {City, &CalendarEvent::city},
        {State, &CalendarEvent::state},       {Zip, &CalendarEvent::zip},
        {Phone, &CalendarEvent::phone},       {Phone2, &CalendarEvent::phone2},
        {Fax, &CalendarEvent::fax},           {DB, &CalendarEvent::db},
        {Who, &CalendarEvent::who},           {Summary, &CalendarEvent::summary},
    };
    for (const Entry& entry : entries) {
        if (entry.name.compare(field, Qt::CaseInsensitive) == 0)
            return &(e.*entry.member);
    }
    // An unknown name ends here: isNull() then reports null, while text() throws.
    return nullptr;
}

bool is(const QString& field, const QString& name)
{
    return field.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

void EventList::Next()
{
    // The cursor stops at the size, so further calls leave Eof() true.
    if (m_pos < m_events.size())
        ++m_pos;
}

const CalendarEvent& EventList::current() const
{
    if (Eof())
        throw ReportError("EventList: no current event.");
    return m_events[m_pos];
}

bool EventList::isNull(const QString& field) const
{
    const CalendarEvent& e = current();
    if (is(field, EventField::EventDate))
        return !e.eventDate.isValid();
    if (is(field, EventField::EventTime))
        return !e.eventTime.has_value();
    if (is(field, EventField::Duration))
        return !e.duration.has_value();
    if (is(field, EventField::Where))
        return !e.where.has_value();
    const QString* value = textField(e, field);
    // These fields have no separate null state, so an empty string counts as null.
    return value == nullptr || value->isEmpty();
}

QString EventList::text(const QString& field) const
{
    const CalendarEvent& e = current();
    if (is(field, EventField::EventDate))
        return DateFormats::formatShortDate(e.eventDate);
    if (is(field, EventField::EventTime))
        return e.eventTime ? DateFormats::formatLongTime(*e.eventTime) : QString();
    if (is(field, EventField::Duration))
        return e.duration ? QString::number(*e.duration) : QString();
    if (is(field, EventField::Where))
        return e.where.value_or(QString());
    if (const QString* value = textField(e, field))
        return *value;
    throw ReportError("EventList: no field " + field.toStdString() + ".");
}

QDate EventList::date(const QString& field) const
{
    // Other fields give an invalid date without reaching current(), so only EventDate can throw
    // past the end.
    return is(field, EventField::EventDate) ? current().eventDate : QDate();
}

QTime EventList::time(const QString& field) const
{
    const CalendarEvent& e = current();
    if (is(field, EventField::EventTime) && e.eventTime)
        return *e.eventTime;
    // Midnight also stands for a missing time; isNull() tells it from a real 00:00.
    return QTime(0, 0);
}

int EventList::integer(const QString& field) const
{
    const CalendarEvent& e = current();
    if (is(field, EventField::Duration))
        return e.duration.value_or(0);
    // Text that is not a number gives 0, but an unknown field still throws from text().
    return text(field).toInt();
}

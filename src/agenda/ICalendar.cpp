#include "agenda/ICalendar.h"

#include <QCryptographicHash>
#include <QUrl>

#include <libical/ical.h>

#include <memory>

namespace {

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

icaltimetype floatingDate(const QDate& d)
{
    icaltimetype t = icaltime_null_date();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    return t;
}

icaltimetype floatingTime(const QDate& d, const QTime& time)
{
    icaltimetype t = icaltime_null_time();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    return t;
}

QString joined(std::initializer_list<std::optional<QString>> parts, const QString& separator)
{
    QStringList present;
    for (const auto& p : parts)
        if (p && !p->isEmpty())
            present << *p;
    return present.join(separator);
}

void addText(icalcomponent* event, icalproperty* (*make)(const char*), const QString& text)
{
    if (!text.isEmpty())
        icalcomponent_add_property(event, make(text.toUtf8().constData()));
}

} // namespace

QByteArray agendaICalendar(const AgendaScope& scope, const std::vector<AgendaEvent>& events,
                           const QDateTime& stamp)
{
    std::unique_ptr<icalcomponent, ComponentFree> calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(),
                               icalproperty_new_prodid("-//Vantrel//Vantrel Professional//EN"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));

    // The same event of the same installation keeps its UID from one export to the next.
    const QString domain = QString::fromLatin1(QCryptographicHash::hash(scope.installation.toUtf8(),
                                                                        QCryptographicHash::Sha1)
                                                   .toHex()
                                                   .left(12)) +
                           QStringLiteral(".vantrel");
    const QDateTime utc = stamp.toUTC();
    icaltimetype dtstamp = floatingTime(utc.date(), utc.time());
    dtstamp.zone = icaltimezone_get_utc_timezone();

    for (const AgendaEvent& e : events) {
        if (!e.date)
            continue; // an event without a date cannot be placed in a calendar
        icalcomponent* event = icalcomponent_new_vevent();
        const QByteArray uid = QUrl::toPercentEncoding(e.key, "/:#") + '@' + domain.toLatin1();
        icalcomponent_add_property(event, icalproperty_new_uid(uid.constData()));
        icalcomponent_add_property(event, icalproperty_new_dtstamp(dtstamp));
        if (e.start) {
            icalcomponent_add_property(event,
                                       icalproperty_new_dtstart(floatingTime(*e.date, *e.start)));
            // Without a length the event takes no time (no DTEND), which calendars accept
            // quietly; an end equal to the start draws a warning.
            if (*e.end > *e.start)
                icalcomponent_add_property(event,
                                           icalproperty_new_dtend(floatingTime(*e.date, *e.end)));
        } else {
            icalcomponent_add_property(event, icalproperty_new_dtstart(floatingDate(*e.date)));
        }
        addText(event, icalproperty_new_summary, e.summary.value_or(QString()));
        addText(event, icalproperty_new_location, e.where.value_or(QString()));
        const QString contact = joined({e.firstName, e.lastName}, QStringLiteral(" "));
        const QString address = joined({e.address, e.city, e.state, e.zip}, QStringLiteral(" "));
        QStringList description;
        for (const QString& line :
             {joined({contact, e.company}, QStringLiteral(", ")), address,
              joined(
                  {e.phone1 ? std::optional(QStringLiteral("Phone1: ") + *e.phone1) : std::nullopt,
                   e.phone2 ? std::optional(QStringLiteral("Phone2: ") + *e.phone2) : std::nullopt,
                   e.fax ? std::optional(QStringLiteral("Fax1: ") + *e.fax) : std::nullopt},
                  QStringLiteral("  ")),
              QStringLiteral("Database/Who: ") + e.database.value_or(QString()) + QLatin1Char('/') +
                  e.who.value_or(QStringLiteral("All")),
              e.memo.value_or(QString())})
            if (!line.isEmpty())
                description << line;
        addText(event, icalproperty_new_description, description.join(QLatin1Char('\n')));
        addText(event, icalproperty_new_categories, e.type.value_or(QString()));
        icalcomponent_add_component(calendar.get(), event);
    }
    char* text = icalcomponent_as_ical_string_r(calendar.get());
    QByteArray out(text);
    icalmemory_free_buffer(text);
    return out;
}

#include "agenda/AgendaEvent.h"

#include "host/HostSchema.h"
#include "report/CalendarEvents.h"
#include "report/CalendarLayout.h"

#include <QHash>

namespace {

std::optional<QString> text(const CalendarEvents& e, const QString& field)
{
    if (e.isNull(field))
        return std::nullopt;
    return e.text(field);
}

} // namespace

std::vector<AgendaEvent> collectAgenda(CalendarEvents& events,
                                       const std::function<std::optional<QString>()>& memo)
{
    using namespace EventField;
    std::vector<AgendaEvent> out;
    QHash<QString, int> seen;
    // The page loop's walk: the end test first, then each event that is ok to show.
    for (events.First(); !events.Eof(); events.Next()) {
        if (!events.EventIsOkToShow())
            continue;
        AgendaEvent a;
        a.database = text(events, DB);
        a.who = text(events, Who);
        if (!events.isNull(EventDate))
            a.date = events.date(EventDate);
        if (!events.isNull(Duration))
            a.duration = events.integer(Duration);
        if (!events.isNull(EventTime)) {
            a.start = events.time(EventTime);
            a.end = AddMinutesCapped(a.duration.value_or(0), *a.start);
        }
        a.type = text(events, Type);
        a.company = text(events, Company);
        a.firstName = text(events, FirstName);
        a.lastName = text(events, LastName);
        a.address = text(events, Addr1);
        a.city = text(events, City);
        a.state = text(events, State);
        a.zip = text(events, Zip);
        a.phone1 = text(events, Phone);
        a.phone2 = text(events, Phone2);
        a.fax = text(events, Fax);
        a.where = text(events, Where);
        a.summary = text(events, Summary);
        if (memo)
            a.memo = memo();

        QString key = events.text(QLatin1String(host::events::Recno)) + QLatin1Char('/') +
                      (a.date ? a.date->toString(Qt::ISODate) : QString());
        if (a.start)
            key += QLatin1Char('T') + a.start->toString(QStringLiteral("HH:mm:ss"));
        key += QLatin1Char('/') + a.who.value_or(QString());
        const int repeat = seen[key]++;
        a.key = repeat ? key + QLatin1Char('#') + QString::number(repeat + 1) : key;
        out.push_back(std::move(a));
    }
    return out;
}

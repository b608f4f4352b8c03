#pragma once

// The agenda as an iCalendar (RFC 5545) file, written with libical.
//
// Times are floating local times: the host stores the wall-clock date and time its users typed,
// with no zone, and a shared office table gives no way to know one. A floating time shows at
// the same clock time in every calendar, as the printout does; a VTIMEZONE would claim a zone
// the data does not hold.

#include "agenda/AgendaEvent.h"

#include <QByteArray>
#include <QDateTime>

// One VEVENT per event; `stamp` is the DTSTAMP of every event (the time of the export).
QByteArray agendaICalendar(const AgendaScope& scope, const std::vector<AgendaEvent>& events,
                           const QDateTime& stamp = QDateTime::currentDateTimeUtc());

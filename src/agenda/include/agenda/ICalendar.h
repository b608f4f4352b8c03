#pragma once

// The agenda as an iCalendar (RFC 5545) file, written one event at a time.
//
// Times are floating local times: the host stores the wall-clock date and time its users typed,
// with no zone, and a shared office table gives no way to know one. A floating time shows at
// the same clock time in every calendar, as the printout does; a VTIMEZONE would claim a zone
// the data does not hold.

#include "agenda/AgendaEvent.h"

#include <QByteArray>
#include <QDateTime>

#include <memory>
#include <vector>

// One VEVENT per event with a date: UID (the event's key and the installation), DTSTAMP,
// DTSTART and the true end (DTEND, or DURATION:PT0S for an event that takes no time; an
// all-day DTSTART;VALUE=DATE for one without a time), SUMMARY (always: the summary, else the
// type, else "Event"), LOCATION, DESCRIPTION and CATEGORIES. Texts are TEXT values: line breaks
// (CR LF, CR, LF) become \n in the description and a blank in the one-line properties, and
// control characters, which TEXT forbids, are left out.
// `stamp` is the DTSTAMP of every event (the time of the export).
std::unique_ptr<AgendaFormat>
icalendarFormat(const AgendaScope& scope, const QDateTime& stamp = QDateTime::currentDateTimeUtc());

QByteArray agendaICalendar(const AgendaScope& scope, const std::vector<AgendaEvent>& events,
                           const QDateTime& stamp = QDateTime::currentDateTimeUtc());

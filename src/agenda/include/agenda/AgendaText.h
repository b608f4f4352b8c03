#pragma once

// The agenda as tab-separated text and as JSON.

#include "agenda/AgendaEvent.h"

#include <QByteArray>

// A header row, then a line per event: ISO 8601 dates and times, tab, newline and backslash
// escaped, NULL empty.
QByteArray agendaTsv(const std::vector<AgendaEvent>& events);

// {"period", "user", "databases", "events": [...]}: the same fields, null for NULL, durations
// as ISO 8601 ("PT1H30M").
QByteArray agendaJson(const AgendaScope& scope, const std::vector<AgendaEvent>& events);

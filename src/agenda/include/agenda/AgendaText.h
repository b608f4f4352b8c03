#pragma once

// The agenda as tab-separated text and as JSON, written one event at a time.

#include "agenda/AgendaEvent.h"

#include <QByteArray>

#include <memory>
#include <vector>

// A header row, then a line per event: ISO 8601 dates and times (the end as a date and time,
// since it may fall on a later day), every cell escaped as the listing's (pdx::appendCell: a
// line per event whatever its texts hold), NULL empty.
std::unique_ptr<AgendaFormat> tsvFormat();

// {"period", "user", "databases", "events": [...]}: the same fields in the same order, null
// for NULL, durations as ISO 8601 ("PT1H30M"); every control character escaped.
std::unique_ptr<AgendaFormat> jsonFormat(const AgendaScope& scope);

// A format's whole text for events at hand (the listing streams instead).
QByteArray agendaText(AgendaFormat& format, const std::vector<AgendaEvent>& events);
QByteArray agendaTsv(const std::vector<AgendaEvent>& events);
QByteArray agendaJson(const AgendaScope& scope, const std::vector<AgendaEvent>& events);

#pragma once

// What the calendar and the agenda read of a headless schedule, as the window gives them.

#include "headless/HeadlessSchedule.h"
#include "report/CalendarEvents.h"

#include <functional>

// The window's rule for a walked event: the contact must exist and lie in a chosen database.
std::function<bool()> okToShow(HeadlessSchedule& schedule);

// The calendar's heading: the status line, the number of databases and the user chosen.
CalendarHeading calendarHeading(const HeadlessSchedule& schedule);

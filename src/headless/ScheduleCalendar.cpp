/*
 * Adapts a headless schedule for printing; the returned check holds a reference, so the schedule
 * must outlive it.
 */
#include "headless/ScheduleCalendar.h"

#include <algorithm>

std::function<bool()> okToShow(HeadlessSchedule& s)
{
    return [&s] {
        return EventSelection(s.events, s.contacts).EventIsOkToShow(s.state.databases, s.query);
    };
}

CalendarHeading calendarHeading(const HeadlessSchedule& s)
{
    return {s.rows.caption, static_cast<int>(s.state.databases.size()), s.userEntry(),
            s.query.headingText()};
}

#include "headless/ScheduleCalendar.h"

#include <algorithm>

std::function<bool()> okToShow(HeadlessSchedule& s)
{
    return [&s] { return EventSelection(s.events, s.contacts).EventIsOkToShow(s.state.databases); };
}

CalendarHeading calendarHeading(const HeadlessSchedule& s)
{
    return {s.rows.caption, static_cast<int>(s.state.databases.size()),
            s.userChoices.value(std::max(0, s.state.userIndex))};
}

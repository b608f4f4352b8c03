#pragma once

// Test fixtures of the printing tests: an event with every field set, and the schedule window as
// the print job sees it (events held in memory, the calls the job makes noted in order).

#include "report/PrintJob.h"
#include "support/EventList.h"

#include <QStringList>

// A call of 45 minutes at 9:30 with a contact in every field but Where, for "All" users.
inline CalendarEvent sampleCalendarEvent()
{
    CalendarEvent e;
    e.eventDate = QDate(2025, 3, 4);
    e.type = "CALL";
    e.firstName = "Ann";
    e.lastName = "Lee";
    e.eventTime = QTime(9, 30);
    e.duration = 45;
    e.company = "Acme";
    e.addr1 = "1 Main St";
    e.city = "Springfield";
    e.state = "IL";
    e.zip = "62701";
    e.phone = "555-0101";
    e.phone2 = "555-0102";
    e.fax = "555-0103";
    e.db = "Sales";
    e.summary = "Call back";
    return e;
}

struct TestPrintWindow : PrintJobWindow {
    QString autoPrint = "FALSE";
    int spin = 7;
    EventList events;
    CalendarHeading heading{"Today", 1, "All users"};
    QStringList calls;
    bool closed = false;

    QString AutoPrintValue() const override { return autoPrint; }
    int dayCount() const override { return spin; }
    void turnFilterOn(int days) override
    {
        calls << QString("turnFilterOn %1").arg(days);
        events.Next(); // the new selection leaves the table anywhere; First must follow
    }
    int eventCount() override { return int(events.events().size()); }
    void TblEventsFirst() override
    {
        calls << "First";
        events.First();
    }
    void closeWindow() override { closed = true; }
    CalendarEvents& calendarEvents() override { return events; }
    CalendarHeading calendarHeading() override { return heading; }
};

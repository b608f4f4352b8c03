#pragma once

// The schedule window as the print job sees it, for tests: events held in memory, the calls the
// job makes noted in order.

#include "printing/EventList.h"
#include "printing/PrintJob.h"

#include <QStringList>

struct TestPrintWindow : PrintJobWindow {
    QString autoPrint = "FALSE";
    int spin = 7;
    EventList events;
    CalendarHeading heading{"Today", 1, "All users"};
    QStringList calls;
    bool closed = false;

    QString AutoPrintValue() const override { return autoPrint; }
    int SpinEdit1Value() const override { return spin; }
    void turnFilterOn(int days) override
    {
        calls << QString("turnFilterOn %1").arg(days);
        events.Next(); // the new selection leaves the table anywhere; First must follow
    }
    int TblEventsRecordCount() override { return int(events.events().size()); }
    void TblEventsFirst() override
    {
        calls << "First";
        events.First();
    }
    void closeWindow() override { closed = true; }
    CalendarEvents& calendarEvents() override { return events; }
    CalendarHeading calendarHeading() override { return heading; }
};

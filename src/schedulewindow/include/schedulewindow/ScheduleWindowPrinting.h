#pragma once

// The print job of the schedule window: the window's controls and event table behind the job's
// seams, and the window's printers (the one chosen in the print dialog stays current for the
// window's later jobs). A job that prints to a file leaves no file when it fails.

#include "report/PrintJob.h"
#include "report/TableEvents.h"

#include <memory>

class TFrmCheck;

class FrmCheckPrinting : public PrintJobWindow {
public:
    // Without `printers`, the system's printers with the print dialog owned by the window.
    explicit FrmCheckPrinting(TFrmCheck& window, std::unique_ptr<PrinterAccess> printers = {});
    ~FrmCheckPrinting() override;

    PrintJob& job() { return m_job; }
    void BtnPrintClick() { m_job.BtnPrintClick(); }
    void startupPrint() { m_job.startupPrint(); }

    QString AutoPrintValue() const override;
    int dayCount() const override;
    void turnFilterOn(int days) override;
    int eventCount() override;
    void TblEventsFirst() override;
    void closeWindow() override;
    CalendarEvents& calendarEvents() override { return m_events; }
    CalendarHeading calendarHeading() override;

private:
    TFrmCheck& m_window;
    std::unique_ptr<PrinterAccess> m_printers;
    std::unique_ptr<PrinterAccess> m_wholeFiles; // m_printers, a file written whole or not at all
    TableEvents m_events;
    PrintJob m_job;
};

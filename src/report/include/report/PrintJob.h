#pragma once

// The print job: the Print button, the step before the first page and the once-a-day start-up
// print, driven through what it needs of the schedule window and of the printers.

#include "report/CalendarEvents.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ReportSurface;

// What the print job reads and does of the schedule window.
class PrintJobWindow {
public:
    virtual ~PrintJobWindow() = default;
    virtual QString AutoPrintValue() const = 0; // the AutoPrint setting as read when shown
    virtual int dayCount() const = 0;           // the window: SpinEdit1's value
    virtual void turnFilterOn(int days) = 0;    // selects the events again, refreshing the window
    virtual int eventCount() = 0; // records of the event table (the window: TblEvents)
    virtual void TblEventsFirst() = 0;
    virtual void closeWindow() = 0;
    // The selected events as the page handler walks them, and the heading's inputs.
    virtual CalendarEvents& calendarEvents() = 0;
    virtual CalendarHeading calendarHeading() = 0;
};

// The printers: the current one (the system's default until the operator picks another in the
// print dialog) and the print dialog.
class PrinterAccess {
public:
    virtual ~PrinterAccess() = default;
    // A surface on the current printer; beginning a job on it fails with "No printers are
    // defined, aborting print job." when no printer is installed.
    virtual std::unique_ptr<ReportSurface> currentPrinter() = 0;
    // Shows the print dialog. On OK the chosen printer, with its driver's own settings, becomes
    // the current printer and a surface on it is returned (or on the PDF file chosen there);
    // nullptr on Cancel.
    virtual std::unique_ptr<ReportSurface> choosePrinter() = 0;
};

class PrintJob {
public:
    // The notice of an empty selection, from the Print button and the headless export alike.
    static inline const QString NothingToPrint =
        QStringLiteral("No Mellora Personal events to print.");

    PrintJob(PrintJobWindow& window, PrinterAccess& printers);

    // Prints the selection: at once on the current printer when AutoPrintValue is "TRUE",
    // otherwise through the print dialog; then stamps Today (also after Cancel). An empty
    // selection only shows a message. Errors of the job go to the caller, with no stamp.
    void BtnPrintClick();
    // Before the first page: a new selection, then the first event.
    void ReportPrinter1BeforePrint();
    // The end of the window's show step: prints when nothing was printed today, confirms the
    // day and asks whether to keep running. The day is claimed first (DayClaim): in the
    // settings file, so that copies sharing it print once between them, or when that file
    // cannot be written in the user's state file (said once, as a warning). Errors of the job,
    // a request to stop (SIGTERM, SIGINT, SIGHUP) and a file-size limit go to the caller with
    // the claim given back: no stamp, no question, the window stays open.
    enum class StartupOutcome {
        Off,            // AutoPrint is not "TRUE"
        AlreadyPrinted, // Today holds the current day
        Printed,        // the job ran (or the selection was empty: its message was shown)
        CannotClaim,    // no file could record the day: nothing printed
    };
    StartupOutcome startupPrint();

    // The last job that ran to its end: event blocks and pages printed.
    struct JobSummary {
        int events = 0;
        int pages = 0;
    };
    std::optional<JobSummary> lastJob() const { return m_lastJob; }

    // Tests fix the current date and time.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    // Where the day is claimed when the settings file cannot be written, the first that can
    // be (default: the user's state files, DayClaim::userStateFiles()).
    void setStateFiles(QStringList files) { m_stateFiles = std::move(files); }
    // After AlreadyPrinted: the live holder that kept the day, when one did.
    QString otherHolder() const { return m_otherHolder; }

private:
    // The print of the Print button without the stamp; false for an empty selection.
    bool printSelection();
    void runReport(ReportSurface& surface);
    void stampToday();

    PrintJobWindow& m_window;
    PrinterAccess& m_printers;
    std::function<QDateTime()> m_now;
    std::optional<JobSummary> m_lastJob;
    QStringList m_stateFiles;
    QString m_otherHolder;
};

/*
 * Prints the event calendar, either on a button press or at start-up for a day not yet claimed.
 * Both paths go through printSelection, which picks the surface, and runReport, which checks the
 * paper, binds a CalendarLayout to a ReportPrinter and keeps the result in m_lastJob. The button
 * path stamps today's date in the settings afterwards. The start-up path claims the day first,
 * then confirms the claim or, on an exception, gives it back.
 */
#include "report/PrintJob.h"

#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/PathBytes.h"
#include "platform/StopSignals.h"
#include "platform/System.h"
#include "report/CalendarLayout.h"
#include "report/DayClaim.h"
#include "report/ReportPrinter.h"
#include "report/ReportSurface.h"

PrintJob::PrintJob(PrintJobWindow& window, PrinterAccess& printers)
    : m_window(window), m_printers(printers), m_now([] { return QDateTime::currentDateTime(); }),
      m_stateFiles(DayClaim::userStateFiles())
{
}

void PrintJob::BtnPrintClick()
{
    if (printSelection())
        stampToday();
}

bool PrintJob::printSelection()
{
    if (m_window.eventCount() == 0) {
        MessageDlg(NothingToPrint, MsgDlgType::mtInformation, mbOK);
        return false;
    }
    // startupPrint has already checked for this same value, so it asks for no printer.
    if (m_window.AutoPrintValue() == QLatin1String(SettingsKeys::TrueText)) {
        const std::unique_ptr<ReportSurface> printer = m_printers.currentPrinter();
        runReport(*printer);
    } else if (const std::unique_ptr<ReportSurface> chosen = m_printers.choosePrinter()) {
        runReport(*chosen);
    }
    return true;
}

void PrintJob::ReportPrinter1BeforePrint()
{
    // Runs once the job has begun and before the first header. The filter goes on first, so that
    // the move to the first record is made in the filtered set.
    m_window.turnFilterOn(m_window.dayCount());
    m_window.TblEventsFirst();
}

void PrintJob::runReport(ReportSurface& surface)
{
    // A paper the calendar does not fit would lose its last lines and every footer.
    const QSizeF paper = surface.paperSize();
    const QSizeF needed = CalendarLayout::paperNeeded();
    // The 0.005 in allowance absorbs rounding in paper sizes: if 8.50 in were needed, 8.496 would
    // pass and 8.49 would be refused.
    if (paper.width() + 0.005 < needed.width() || paper.height() + 0.005 < needed.height())
        throw ReportError(QStringLiteral("The calendar needs paper at least %1 × %2 in, upright; "
                                         "the paper chosen is %3 × %4 in. Choose Letter or A4, "
                                         "portrait.")
                              .arg(needed.width(), 0, 'f', 2)
                              .arg(needed.height(), 0, 'f', 2)
                              .arg(paper.width(), 0, 'f', 2)
                              .arg(paper.height(), 0, 'f', 2)
                              .toStdString());
    ReportPrinter report(surface);
    // The heading is handed over as a function, so it is read when the layout asks for it and not
    // here.
    CalendarLayout layout(m_window.calendarEvents(), [this] { return m_window.calendarHeading(); });
    layout.setClock(m_now);
    layout.bind(report);
    report.OnBeforePrint = [this] { ReportPrinter1BeforePrint(); };
    // Cleared before the run, so that a print that throws does not leave the summary of an earlier
    // one.
    m_lastJob.reset();
    report.RunReport();
    // Pages count from 1, so the number of the last page is also the page count.
    m_lastJob = JobSummary{layout.eventsPrinted(), report.PageNumber()};
}

void PrintJob::stampToday()
{
    IniFile ini(SystemServices::settingsPath());
    // The same date format as startupPrint hands to the claim.
    const QString todayText = DateFormats::formatShortDate(m_now().date());
    ini.update([&](IniFile::Keys& keys) {
        keys.WriteString(SettingsKeys::System, SettingsKeys::Today, todayText);
        // This print is the day's: a claim left unconfirmed by a start-up print is settled.
        if (keys.ReadString(SettingsKeys::System, SettingsKeys::TodayDone, {}) ==
            QLatin1String(SettingsKeys::FalseText))
            keys.WriteString(SettingsKeys::System, SettingsKeys::TodayDone,
                             QLatin1String(SettingsKeys::TrueText));
        return true;
    });
}

PrintJob::StartupOutcome PrintJob::startupPrint()
{
    if (m_window.AutoPrintValue() != QLatin1String(SettingsKeys::TrueText))
        return StartupOutcome::Off;
    // A refused date pattern only brings a warning; the start-up print still goes on.
    if (const std::optional<QString> refused = DateFormats::refusedPattern())
        MessageDlg(QStringLiteral("Warning: ") + *refused + u'.', MsgDlgType::mtWarning, mbOK);
    // Read once, so that the claim's date and its text name the same day even when midnight
    // passes.
    const QDate today = m_now().date();

    // From the claim to its confirmation a request to stop ends the print through its error
    // path, which gives the day back; a kill that nothing can catch leaves a claim whose
    // holder is gone, which the next start prints.
    StopSignals stops;
    // Declared after stops and so destroyed before it: stop requests stay covered for the claim's
    // whole life.
    DayClaim claim(SystemServices::settingsPath(), m_stateFiles);
    switch (claim.claim(today, DateFormats::formatShortDate(today))) {
    case DayClaim::Outcome::CannotClaim:
        MessageDlg(QStringLiteral("The start-up print did not run: the day's print could not be "
                                  "recorded (%1).")
                       .arg(claim.reason()),
                   MsgDlgType::mtError, mbOK);
        return StartupOutcome::CannotClaim;
    case DayClaim::Outcome::AlreadyPrinted:
        m_otherHolder = claim.otherHolder();
        return StartupOutcome::AlreadyPrinted;
    case DayClaim::Outcome::Claimed:
        break;
    }
    // The claim holds even though the settings file did not take it, so this warns and prints all
    // the same.
    if (const std::optional<QString> failure = claim.settingsFailure())
        MessageDlg(QStringLiteral("The day's print is recorded in %1, since the settings file "
                                  "cannot take it (%2).")
                       .arg(SystemServices::shownPath(claim.claimFile()), *failure),
                   MsgDlgType::mtWarning, mbOK);

    try {
        printSelection();
        // ReportPrinter looks for a stop only when another page is to follow. One that arrives
        // during the last page, or in a report of one page, is caught here.
        if (const int signal = StopSignals::stopSignal())
            throw ReportError(std::string("The print was stopped by ") +
                              StopSignals::signalName(signal) + ".");
    } catch (...) {
        // The day was not printed: give it back, unless another copy has claimed it since.
        claim.giveBack();
        // The caller still gets the error after the day is given back.
        throw;
    }
    // Confirmed before the question below, so that the day does not hang on how long the user
    // takes to answer.
    claim.confirm();
    if (MessageDlg(QStringLiteral("Do you want to run Vantrel?"), MsgDlgType::mtInformation,
                   mbYes | mbNo) == ModalResult::mrNo)
        m_window.closeWindow();
    return StartupOutcome::Printed;
}

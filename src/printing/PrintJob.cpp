/*
 * Runs the calendar print from the button and from program start. BtnPrintClick picks the surface,
 * runReport prints on it, and ReportPrinter1BeforePrint sets the filter and rewinds the table for
 * the run. startupPrint goes ahead only when the Today entry in the settings file does not name
 * the current day, and stampToday writes that entry.
 */
#include "printing/PrintJob.h"

#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "printing/CalendarLayout.h"
#include "printing/ReportPrinter.h"
#include "printing/ReportSurface.h"

namespace {

const QString System = QStringLiteral("System");
const QString TodayKey = QStringLiteral("Today");
const QString LongAgo = QStringLiteral("01/01/80");

} // namespace

PrintJob::PrintJob(PrintJobWindow& window, PrinterAccess& printers)
    : m_window(window), m_printers(printers), m_now([] { return QDateTime::currentDateTime(); })
{
}

void PrintJob::BtnPrintClick()
{
    if (m_window.TblEventsRecordCount() == 0) {
        MessageDlg(NothingToPrint, MsgDlgType::mtInformation, mbOK);
        return;
    }
    // The comparison is exact: a value other than TRUE, lower case included, leads to the printer
    // choice. No report runs when that choice returns null.
    if (m_window.AutoPrintValue() == QLatin1String("TRUE")) {
        const std::unique_ptr<ReportSurface> printer = m_printers.currentPrinter();
        runReport(*printer);
    } else if (const std::unique_ptr<ReportSurface> chosen = m_printers.choosePrinter()) {
        runReport(*chosen);
    }
    stampToday();
}

void PrintJob::ReportPrinter1BeforePrint()
{
    // The filter comes first: it changes the selection, so the move to the first record must
    // follow it.
    m_window.turnFilterOn(m_window.SpinEdit1Value());
    m_window.TblEventsFirst();
}

void PrintJob::runReport(ReportSurface& surface)
{
    ReportPrinter report(surface);
    CalendarLayout layout(m_window.calendarEvents(), [this] { return m_window.calendarHeading(); });
    layout.setClock(m_now);
    layout.bind(report);
    report.OnBeforePrint = [this] { ReportPrinter1BeforePrint(); };
    report.RunReport();
}

void PrintJob::stampToday()
{
    IniFile ini(SystemServices::settingsPath());
    ini.WriteString(System, TodayKey, DateFormats::formatShortDate(m_now().date()));
}

void PrintJob::startupPrint()
{
    if (m_window.AutoPrintValue() != QLatin1String("TRUE"))
        return;
    const QDate today = m_now().date();
    {
        // The block ends this IniFile before the print, which opens the same file again to write
        // the stamp.
        IniFile ini(SystemServices::settingsPath());
        QString stamp = ini.ReadString(System, TodayKey, LongAgo);
        if (stamp.size() < 5)
            stamp = LongAgo;
        // A stamp that is no date (a changed date format, a hand-edited file) counts as a day
        // long past, so the day's print still happens.
        const std::optional<QDate> printed = DateFormats::parseShortDate(stamp, today);
        if (printed && printed->year() == today.year() && printed->month() == today.month() &&
            printed->day() == today.day())
            return;
    }
    BtnPrintClick();
    // With an empty event table BtnPrintClick returns before its own stamp, so this one marks the
    // day in that case too.
    stampToday();
    if (MessageDlg(QStringLiteral("Do you want to run Vantrel?"), MsgDlgType::mtInformation,
                   mbYes | mbNo) == ModalResult::mrNo)
        m_window.closeWindow();
}

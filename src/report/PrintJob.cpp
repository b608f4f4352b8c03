#include "report/PrintJob.h"

#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "report/CalendarLayout.h"
#include "report/ReportPrinter.h"
#include "report/ReportSurface.h"

#include <QDir>

namespace {

const QString LongAgo = QStringLiteral("01/01/80");

} // namespace

PrintJob::PrintJob(PrintJobWindow& window, PrinterAccess& printers)
    : m_window(window), m_printers(printers), m_now([] { return QDateTime::currentDateTime(); })
{
}

void PrintJob::BtnPrintClick()
{
    if (m_window.eventCount() == 0) {
        MessageDlg(NothingToPrint, MsgDlgType::mtInformation, mbOK);
        return;
    }
    if (m_window.AutoPrintValue() == QLatin1String(SettingsKeys::TrueText)) {
        const std::unique_ptr<ReportSurface> printer = m_printers.currentPrinter();
        runReport(*printer);
    } else if (const std::unique_ptr<ReportSurface> chosen = m_printers.choosePrinter()) {
        runReport(*chosen);
    }
    stampToday();
}

void PrintJob::ReportPrinter1BeforePrint()
{
    m_window.turnFilterOn(m_window.dayCount());
    m_window.TblEventsFirst();
}

void PrintJob::runReport(ReportSurface& surface)
{
    ReportPrinter report(surface);
    CalendarLayout layout(m_window.calendarEvents(), [this] { return m_window.calendarHeading(); });
    layout.setClock(m_now);
    layout.bind(report);
    report.OnBeforePrint = [this] { ReportPrinter1BeforePrint(); };
    m_lastJob.reset();
    report.RunReport();
    m_lastJob = JobSummary{layout.eventsPrinted(), report.PageNumber()};
}

void PrintJob::stampToday()
{
    IniFile ini(SystemServices::settingsPath());
    ini.WriteString(SettingsKeys::System, SettingsKeys::Today,
                    DateFormats::formatShortDate(m_now().date()));
}

PrintJob::StartupOutcome PrintJob::startupPrint()
{
    if (m_window.AutoPrintValue() != QLatin1String(SettingsKeys::TrueText))
        return StartupOutcome::Off;
    const QDate today = m_now().date();
    const QString todayText = DateFormats::formatShortDate(today);

    // Claim the day under the file's lock: read Today, and when it is not the current day
    // write it before anything is printed.
    IniFile ini(SystemServices::settingsPath());
    ini.setCallerReportsFailures(true); // the message below names the file and the reason
    bool already = false;
    std::optional<QString> previous;
    const bool claimable = ini.update([&](IniFile::Keys& keys) {
        const QString none = QStringLiteral("\n"); // no value read from a line holds a newline
        const QString stored = keys.ReadString(SettingsKeys::System, SettingsKeys::Today, none);
        if (stored != none)
            previous = stored;
        QString stamp = stored == none ? LongAgo : stored;
        if (stamp.size() < 5)
            stamp = LongAgo;
        // A stamp that is no date (a changed date format, a hand-edited file) counts as a day
        // long past, so the day's print still happens.
        const std::optional<QDate> printed = DateFormats::parseShortDate(stamp, today);
        if (printed && printed->year() == today.year() && printed->month() == today.month() &&
            printed->day() == today.day()) {
            already = true;
            return false;
        }
        keys.WriteString(SettingsKeys::System, SettingsKeys::Today, todayText);
        return true;
    });
    if (!claimable) {
        MessageDlg(QStringLiteral("The start-up print did not run: the settings file %1 cannot be "
                                  "written, so the day's print could not be recorded (%2).")
                       .arg(QDir::toNativeSeparators(ini.fileName()), ini.lastError()),
                   MsgDlgType::mtError, mbOK);
        return StartupOutcome::CannotClaim;
    }
    ini.setCallerReportsFailures(false);
    if (already)
        return StartupOutcome::AlreadyPrinted;

    try {
        BtnPrintClick();
    } catch (...) {
        // The day was not printed: give it back, unless another copy has stamped it since.
        ini.update([&](IniFile::Keys& keys) {
            if (keys.ReadString(SettingsKeys::System, SettingsKeys::Today, {}) != todayText)
                return false;
            keys.WriteString(SettingsKeys::System, SettingsKeys::Today,
                             previous.value_or(QString()));
            return true;
        });
        throw;
    }
    stampToday();
    if (MessageDlg(QStringLiteral("Do you want to run Vantrel?"), MsgDlgType::mtInformation,
                   mbYes | mbNo) == ModalResult::mrNo)
        m_window.closeWindow();
    return StartupOutcome::Printed;
}

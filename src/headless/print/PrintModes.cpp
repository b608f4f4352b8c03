#include "headless_print/PrintModes.h"

#include "headless/CommandLine.h"
#include "headless/Output.h"
#include "headless/ScheduleCalendar.h"
#include "host/SettingsKeys.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/PathBytes.h"
#include "platform/ProgramError.h"
#include "platform/StopSignals.h"
#include "platform/System.h"
#include "printdevice/PrinterSurface.h"
#include "report/PdfFileSurface.h"
#include "report/PrintJob.h"
#include "report/TableEvents.h"
#include "schedule/Settings.h"
#include "startup/Installation.h"

#include <QPrinterInfo>

namespace {

// The print job's view of a schedule without a window: it prints at once, never through the
// print dialog, and there is no window to close.
class HeadlessWindow : public PrintJobWindow {
public:
    explicit HeadlessWindow(HeadlessSchedule& schedule, QString autoPrint = QStringLiteral("TRUE"))
        : m_schedule(schedule), m_events(schedule.events, okToShow(schedule)),
          m_autoPrint(std::move(autoPrint))
    {
    }
    QString AutoPrintValue() const override { return m_autoPrint; }
    int dayCount() const override { return m_schedule.days; }
    void turnFilterOn(int) override { m_schedule.turnFilterOn(HeadlessSchedule::Reads::ForWalk); }
    int eventCount() override { return m_schedule.events.RecordCount(); }
    void TblEventsFirst() override { m_schedule.events.First(); }
    void closeWindow() override {}
    CalendarEvents& calendarEvents() override { return m_events; }
    CalendarHeading calendarHeading() override { return ::calendarHeading(m_schedule); }

private:
    HeadlessSchedule& m_schedule;
    TableEvents m_events;
    QString m_autoPrint;
};

class HeadlessPrinters : public PrinterAccess {
public:
    explicit HeadlessPrinters(PrintTarget target) : m_target(std::move(target)) {}
    std::unique_ptr<ReportSurface> currentPrinter() override
    {
        if (!m_target.pdfFile.isEmpty()) {
            m_name = SystemServices::shownPath(SystemServices::absolutePath(m_target.pdfFile));
            return std::make_unique<PdfFileSurface>(m_target.pdfFile, 1200,
                                                    pdfPaper(m_target.paper));
        }
        if (!m_target.printer.isEmpty() && QPrinterInfo::printerInfo(m_target.printer).isNull())
            throw ProgramError("no print queue named " + m_target.printer.toStdString() +
                               " (lpstat -e lists the queues)");
        auto printer = PrinterSurface::printerNamed(m_target.printer);
        if (m_target.paper)
            printer->setPageSize(QPageSize(*m_target.paper));
        m_name = printer->printerName();
        return std::make_unique<PrinterSurface>(std::move(printer));
    }
    std::unique_ptr<ReportSurface> choosePrinter() override { return currentPrinter(); }
    // Where the last job went: the PDF file or the queue's name.
    QString name() const { return m_name; }

private:
    PrintTarget m_target;
    QString m_name;
};

// Messages go to stderr; the question whether to keep running has no one to ask.
class HeadlessMessages {
public:
    HeadlessMessages()
    {
        m_previous = setMessageHandler([](const QString& text, MsgDlgType, unsigned buttons) {
            if (buttons & mbYes)
                return ModalResult::mrYes;
            tellOperator(text);
            return ModalResult::mrOk;
        });
    }
    ~HeadlessMessages() { setMessageHandler(m_previous); }

private:
    MessageHandler m_previous;
};

} // namespace

namespace {

// The one line that ends a headless print, so that a timer's journal tells what happened.
void summary(const QString& text)
{
    tellOperator(text);
}

QString printedSummary(const std::optional<PrintJob::JobSummary>& job, const QString& where)
{
    if (!job)
        return QStringLiteral("printed nothing");
    return QStringLiteral("printed %1 %2 on %3 %4 to %5")
        .arg(job->events)
        .arg(job->events == 1 ? QStringLiteral("event") : QStringLiteral("events"))
        .arg(job->pages)
        .arg(job->pages == 1 ? QStringLiteral("page") : QStringLiteral("pages"))
        .arg(where);
}

} // namespace

int runStartupPrint(const QString& programDir, const AgendaOptions& options,
                    const PrintTarget& target)
{
    HeadlessMessages messages;
    HeadlessSchedule schedule(programDir, options);
    // As the window's show step: an event table without a record reads no setting and prints
    // nothing.
    if (schedule.events.RecordCount() == 0) {
        summary(QStringLiteral("printed nothing: EVENT.DB holds no events"));
        return CommandLine::NothingSelected;
    }
    const QString autoPrint =
        Settings::readStoredChoices(IniFile(SystemServices::settingsPath())).autoPrint;
    if (autoPrint != QLatin1String(SettingsKeys::TrueText)) {
        summary(QStringLiteral("Print on startup is off"));
        return 0;
    }
    Installation::createSettingsDirectory();
    // The print selects again, with what it reads.
    schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);
    HeadlessWindow window(schedule, autoPrint);
    HeadlessPrinters printers(target);
    PrintJob job(window, printers);
    switch (job.startupPrint()) {
    case PrintJob::StartupOutcome::Off:
        summary(QStringLiteral("Print on startup is off"));
        return 0;
    case PrintJob::StartupOutcome::AlreadyPrinted:
        summary(job.otherHolder().isEmpty()
                    ? QStringLiteral("already printed today")
                    : QStringLiteral("today's print is being made by ") + job.otherHolder());
        return 0;
    case PrintJob::StartupOutcome::CannotClaim:
        return 1; // the reason, naming the file, is already on stderr
    case PrintJob::StartupOutcome::Printed:
        break;
    }
    summary(printedSummary(job.lastJob(), printers.name()));
    return job.lastJob() ? CommandLine::Done : CommandLine::NothingSelected;
}

int runPrint(const QString& programDir, const AgendaOptions& options, const PrintTarget& target)
{
    StopSignals stops; // a request to stop ends the job through its error path
    HeadlessMessages messages;
    HeadlessSchedule schedule(programDir, options);
    Installation::createSettingsDirectory();
    // The print selects again, with what it reads.
    schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);
    HeadlessWindow window(schedule);
    HeadlessPrinters printers(target);
    PrintJob job(window, printers);
    job.BtnPrintClick();
    if (!job.lastJob())
        return CommandLine::NothingSelected; // the empty selection's message is on stderr
    summary(printedSummary(job.lastJob(), printers.name()));
    return CommandLine::Done;
}

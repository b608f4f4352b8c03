#include "app/HeadlessPrint.h"

#include "agenda/AgendaText.h"
#include "agenda/ICalendar.h"
#include "host/SettingsKeys.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/ProgramError.h"
#include "platform/System.h"
#include "printer/PrinterSurface.h"
#include "printing/CalendarPdf.h"
#include "printing/PdfFileSurface.h"
#include "printing/PrintJob.h"
#include "printing/TableEvents.h"
#include "schedule/CalendarDays.h"
#include "schedule/HostTables.h"
#include "schedule/Settings.h"
#include "startup/Installation.h"
#include "tables/CellText.h"

#include <QFile>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

void tellOperator(const QString& message)
{
    QTextStream(stderr) << "vantrel: " << message << '\n';
}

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
    CalendarHeading calendarHeading() override { return heading(m_schedule); }

    // The window's rule: the contact must exist and lie in a chosen database.
    static std::function<bool()> okToShow(HeadlessSchedule& s)
    {
        return [&s] {
            return EventSelection(s.events, s.contacts).EventIsOkToShow(s.state.databases);
        };
    }

    static CalendarHeading heading(const HeadlessSchedule& s)
    {
        return {s.rows.caption, static_cast<int>(s.state.databases.size()),
                s.userChoices.value(std::max(0, s.state.userIndex))};
    }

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
            m_name = QFileInfo(m_target.pdfFile).absoluteFilePath();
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

// Whether a write to stdout goes out at once or may wait in the stream's buffer.
enum class Flush { Buffered, Now };

// The whole output in one write, so a reader of a pipe sees it at once.
void writeStdout(std::string_view bytes, Flush flush)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        (flush == Flush::Now && std::fflush(stdout) != 0))
        throw ProgramError("cannot write to stdout");
}

void writeStdout(const QByteArray& bytes)
{
    writeStdout(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                Flush::Now);
}

// A listing is written in pieces of about this size, its lines made this many at a time.
constexpr std::size_t kOutputChunk = 1 << 20;
constexpr std::size_t kLinesPerPiece = 4096;

AgendaScope scopeOf(const HeadlessSchedule& s)
{
    AgendaScope scope;
    const QDateTime now = QDateTime::currentDateTime();
    if (!s.state.all)
        scope.from = now.date();
    scope.through = AdvanceDays(s.days, now).date().addDays(-1);
    if (s.state.userIndex >= 1)
        scope.user = s.state.userText;
    scope.databases = s.state.databases;
    scope.installation = Session().aliasDirectory(HostTables::Alias);
    return scope;
}

} // namespace

int printAgenda(const QString& programDir, const CommandLine::Command& command)
{
    HeadlessSchedule schedule(programDir, command.agenda);
    const bool rowsOnly = command.format == CommandLine::Format::Rows;
    schedule.turnFilterOn(rowsOnly ? HeadlessSchedule::Reads::RowsOnly
                                   : HeadlessSchedule::Reads::ForWalk);
    if (rowsOnly) {
        // Every row's texts from the state of the tables that the selection read: a table
        // that the host changes in between is selected again.
        for (int attempt = 1;; ++attempt) {
            try {
                if (schedule.rows.found)
                    schedule.rows.found->fetchAll();
                break;
            } catch (const pdx::Changed&) {
                if (attempt == HeadlessSchedule::kSelectionAttempts)
                    throw;
                schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);
            }
        }
        // One buffered stream of UTF-8, each row's texts made as it is written.
        std::string out;
        const QByteArray caption = schedule.rows.caption.toUtf8();
        out.append(caption.constData(), static_cast<std::size_t>(caption.size())).push_back('\n');
        const std::size_t count = schedule.rows.size();
        for (std::size_t i = 0; i < count; i += kLinesPerPiece) {
            const std::size_t end = std::min(count, i + kLinesPerPiece);
            if (schedule.rows.found) {
                schedule.rows.found->appendLines(i, end, out);
            } else {
                for (std::size_t r = i; r < end; ++r) {
                    const GridRow row = schedule.rows.row(r);
                    for (std::size_t c = 0; c < row.size(); ++c) {
                        if (c > 0)
                            out.push_back('\t');
                        appendEscapedCell(out, row[c]);
                    }
                    out.push_back('\n');
                }
            }
            if (out.size() >= kOutputChunk) {
                writeStdout(out, Flush::Buffered);
                out.clear();
            }
        }
        writeStdout(out, Flush::Now);
        return count == 0 ? CommandLine::NothingSelected : CommandLine::Done;
    }

    // The print loop's walk over the same selection.
    TableEvents events(schedule.events, HeadlessWindow::okToShow(schedule));
    TField* memoField = schedule.events.FindField(QStringLiteral("Memo"));
    const std::vector<AgendaEvent> agenda = collectAgenda(events, [memoField] {
        return memoField && !memoField->IsNull() ? std::optional(memoField->AsString())
                                                 : std::nullopt;
    });
    switch (command.format) {
    case CommandLine::Format::Tsv:
        writeStdout(agendaTsv(agenda));
        break;
    case CommandLine::Format::Json:
        writeStdout(agendaJson(scopeOf(schedule), agenda));
        break;
    default:
        writeStdout(agendaICalendar(scopeOf(schedule), agenda));
        break;
    }
    return agenda.empty() ? CommandLine::NothingSelected : CommandLine::Done;
}

int printAgendaToPdf(const QString& programDir, const AgendaOptions& options,
                     const QString& pdfFile, std::optional<QPageSize::PageSizeId> paper)
{
    HeadlessSchedule schedule(programDir, options);
    // The print selects again, with what it reads.
    schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);
    int shown = 0;
    TableEvents events(schedule.events, [&, okToShow = HeadlessWindow::okToShow(schedule)] {
        const bool ok = okToShow();
        shown += ok ? 1 : 0;
        return ok;
    });
    CalendarPdfOptions pdf;
    pdf.paper = pdfPaper(paper);
    pdf.beforePrint = [&] {
        schedule.turnFilterOn(HeadlessSchedule::Reads::ForWalk);
        shown = 0;
    };
    const auto print = [&](const QString& file) {
        printCalendarToPdf(
            file, events, [&] { return HeadlessWindow::heading(schedule); }, pdf);
    };
    if (pdfFile == QLatin1String("-")) {
        QTemporaryFile file;
        if (!file.open())
            throw ProgramError("cannot create a temporary file for the PDF");
        print(file.fileName());
        file.seek(0);
        writeStdout(file.readAll());
    } else {
        print(pdfFile);
    }
    if (shown == 0) {
        tellOperator(PrintJob::NothingToPrint);
        return CommandLine::NothingSelected;
    }
    return CommandLine::Done;
}

QPageSize::PageSizeId pdfPaper(std::optional<QPageSize::PageSizeId> paper, const QLocale& locale)
{
    if (paper)
        return *paper;
    // Letter where it is the paper of the land, and for the C locale, which names none.
    switch (locale.territory()) {
    case QLocale::UnitedStates:
    case QLocale::Canada:
    case QLocale::AnyTerritory:
        return QPageSize::Letter;
    default:
        return QPageSize::A4;
    }
}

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

int runStartupPrint(const QString& programDir, const AgendaOptions& options, const QString& pdfFile)
{
    return runStartupPrint(programDir, options, PrintTarget{.pdfFile = pdfFile});
}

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
        summary(QStringLiteral("already printed today"));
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

#include "app/HeadlessPrint.h"

#include "agenda/AgendaText.h"
#include "agenda/ICalendar.h"
#include "platform/Dialogs.h"
#include "printer/PrinterSurface.h"
#include "printing/CalendarPdf.h"
#include "printing/PrintJob.h"
#include "printing/TableEvents.h"
#include "schedule/CalendarDays.h"
#include "schedule/HostTables.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTextStream>

#include <cstdio>
#include <stdexcept>

namespace {

// The print job's view of a schedule without a window: it prints at once, never through the
// print dialog, and there is no window to close.
class HeadlessWindow : public PrintJobWindow {
public:
    explicit HeadlessWindow(HeadlessSchedule& schedule)
        : m_schedule(schedule), m_events(schedule.events, okToShow(schedule))
    {
    }
    QString AutoPrintValue() const override { return QStringLiteral("TRUE"); }
    int SpinEdit1Value() const override { return m_schedule.days; }
    void turnFilterOn(int) override { m_schedule.turnFilterOn(); }
    int TblEventsRecordCount() override { return m_schedule.events.RecordCount(); }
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
};

class HeadlessPrinters : public PrinterAccess {
public:
    explicit HeadlessPrinters(QString pdfFile) : m_pdfFile(std::move(pdfFile)) {}
    std::unique_ptr<ReportSurface> currentPrinter() override
    {
        return std::make_unique<PrinterSurface>(m_pdfFile.isEmpty()
                                                    ? PrinterSurface::printerNamed({})
                                                    : PrinterSurface::pdfPrinter(m_pdfFile));
    }
    std::unique_ptr<ReportSurface> choosePrinter() override { return currentPrinter(); }

private:
    QString m_pdfFile;
};

// Messages go to stderr; the question whether to keep running has no one to ask.
class HeadlessMessages {
public:
    HeadlessMessages()
    {
        m_previous = setMessageHandler([](const QString& text, MsgDlgType, unsigned buttons) {
            if (buttons & mbYes)
                return ModalResult::mrYes;
            QTextStream(stderr) << "vantrel: " << text << '\n';
            return ModalResult::mrOk;
        });
    }
    ~HeadlessMessages() { setMessageHandler(m_previous); }

private:
    MessageHandler m_previous;
};

// The whole output in one write, so a reader of a pipe sees it at once.
void writeStdout(const QByteArray& bytes)
{
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) !=
            static_cast<std::size_t>(bytes.size()) ||
        std::fflush(stdout) != 0)
        throw std::runtime_error("cannot write to stdout");
}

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
    schedule.turnFilterOn();
    if (command.format == CommandLine::Format::Rows) {
        QTextStream out(stdout);
        out << schedule.rows.caption << '\n';
        for (const GridRow& row : schedule.rows.rows) {
            QStringList cells;
            for (const QString& cell : row)
                cells << escapeCell(cell);
            out << cells.join(QLatin1Char('\t')) << '\n';
        }
        out.flush();
        return schedule.rows.rows.empty() ? CommandLine::NothingSelected : CommandLine::Done;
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
                     const QString& pdfFile)
{
    HeadlessSchedule schedule(programDir, options);
    schedule.turnFilterOn();
    int shown = 0;
    TableEvents events(schedule.events, [&, okToShow = HeadlessWindow::okToShow(schedule)] {
        const bool ok = okToShow();
        shown += ok ? 1 : 0;
        return ok;
    });
    CalendarPdfOptions pdf;
    pdf.beforePrint = [&] {
        schedule.turnFilterOn();
        shown = 0;
    };
    const auto print = [&](const QString& file) {
        printCalendarToPdf(
            file, events, [&] { return HeadlessWindow::heading(schedule); }, pdf);
    };
    if (pdfFile == QLatin1String("-")) {
        QTemporaryFile file;
        if (!file.open())
            throw std::runtime_error("cannot create a temporary file for the PDF");
        print(file.fileName());
        file.seek(0);
        writeStdout(file.readAll());
    } else {
        print(pdfFile);
    }
    if (shown == 0) {
        QTextStream(stderr) << "vantrel: " << PrintJob::NothingToPrint << '\n';
        return CommandLine::NothingSelected;
    }
    return CommandLine::Done;
}

int runStartupPrint(const QString& programDir, const AgendaOptions& options, const QString& pdfFile)
{
    HeadlessMessages messages;
    HeadlessSchedule schedule(programDir, options);
    schedule.turnFilterOn();
    HeadlessWindow window(schedule);
    HeadlessPrinters printers(pdfFile);
    PrintJob(window, printers).startupPrint();
    return 0;
}

#include "app/HeadlessPrint.h"

#include "platform/Dialogs.h"
#include "printer/PrinterSurface.h"
#include "printing/CalendarPdf.h"
#include "printing/PrintJob.h"
#include "printing/TableEvents.h"

#include <QTextStream>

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

} // namespace

int printAgendaToPdf(const QString& programDir, const AgendaOptions& options,
                     const QString& pdfFile)
{
    HeadlessSchedule schedule(programDir, options);
    if (!schedule.turnFilterOn()) {
        QTextStream(stderr) << "vantrel: No Mellora Personal events to print.\n";
        return 0;
    }
    TableEvents events(schedule.events, HeadlessWindow::okToShow(schedule));
    CalendarPdfOptions pdf;
    pdf.beforePrint = [&] { schedule.turnFilterOn(); };
    printCalendarToPdf(
        pdfFile, events, [&] { return HeadlessWindow::heading(schedule); }, pdf);
    return 0;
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

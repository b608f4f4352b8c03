// The printers as the print job sees them, on a machine without print queues (the test points
// CUPS at a server that does not exist): the error of a job without a printer, a PDF file
// chosen in the dialog, and the dialog's Cancel.

#include "platform/Dialogs.h"
#include "printdevice/PrinterSurface.h"
#include "printdevice/QtPrinterAccess.h"
#include "report/PrintJob.h"
#include "support/EventList.h"
#include "support/ModalAnswerer.h"
#include "support/PrintingFixtures.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPageRanges>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Before the application and its print support start.
const bool NoPrintServer = [] {
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    return true;
}();

class PrinterAccessTest : public testing::Test {
protected:
    void SetUp() override {}
    TempHome m_home;
};

TEST_F(PrinterAccessTest, WithoutAPrinterTheJobFailsWithTheOperatorsMessage)
{
    QtPrinterAccess printers;
    try {
        printers.currentPrinter()->beginJob("ReportPrinter Report");
        FAIL() << "no error";
    } catch (const ReportError& e) {
        EXPECT_STREQ(e.what(), "No printers are defined, aborting print job.");
    }

    TestPrintWindow window;
    window.autoPrint = "TRUE";
    window.events.events() = {CalendarEvent{}, CalendarEvent{}};
    PrintJob job(window, printers);
    MessageRecorder messages;
    EXPECT_FALSE(guarded([&] { job.BtnPrintClick(); }));
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown()[0].text, "No printers are defined, aborting print job.");
    EXPECT_EQ(messages.shown()[0].type, MsgDlgType::mtError);
    EXPECT_TRUE(window.calls.isEmpty()); // nothing ran: no new selection, no page
    EXPECT_FALSE(QFile::exists(m_home.filePath("printing_printer_test.INI")));
}

// The page numbers of a PDF's pages, read from their footers ("Page N   ...").
QList<int> footerPages(const QString& pdf)
{
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    if (!text.waitForFinished(30000))
        return {};
    QList<int> pages;
    for (const QString& page : QString::fromUtf8(text.readAllStandardOutput()).split(u'\f')) {
        const auto m = QRegularExpression(R"(Page (\d+)\s+\d)").match(page);
        if (m.hasMatch())
            pages << m.captured(1).toInt();
    }
    return pages;
}

TEST_F(PrinterAccessTest, TheDialogsChoicesAreCarriedOutOnAPdfFile)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    struct Case {
        const char* name;
        int copies;
        bool collate;
        QString range; // as typed in the dialog's page range; empty: all pages
        bool reversed;
        QList<int> pages; // the footers' page numbers, in the file's order
        bool landscape = false;
    };
    const Case cases[] = {
        // clang-format off
        {.name = "as it stands", .copies = 1, .collate = true, .range = "", .reversed = false, .pages = {1, 2, 3}},
        {.name = "three copies collated", .copies = 3, .collate = true, .range = "", .reversed = false, .pages = {1, 2, 3, 1, 2, 3, 1, 2, 3}},
        {.name = "two copies uncollated", .copies = 2, .collate = false, .range = "", .reversed = false, .pages = {1, 1, 2, 2, 3, 3}},
        {.name = "pages 2 to 3", .copies = 1, .collate = true, .range = "2-3", .reversed = false, .pages = {2, 3}},
        {.name = "page 2 twice", .copies = 2, .collate = true, .range = "2", .reversed = false, .pages = {2, 2}},
        {.name = "pages 1 and 3 reversed", .copies = 1, .collate = true, .range = "1,3", .reversed = true, .pages = {3, 1}},
        // Landscape chosen: printed upright all the same, every page with its footer.
        {.name = "landscape", .copies = 2, .collate = true, .range = "", .reversed = false, .pages = {1, 2, 3, 1, 2, 3}, .landscape = true},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = m_home.filePath(QString("%1.pdf").arg(c.name));
        QtPrinterAccess printers(nullptr, [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            printer.setCopyCount(c.copies);
            printer.setCollateCopies(c.collate);
            if (!c.range.isEmpty()) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setPageRanges(QPageRanges::fromString(c.range));
            }
            printer.setPageOrder(c.reversed ? QPrinter::LastPageFirst : QPrinter::FirstPageFirst);
            if (c.landscape)
                printer.setPageOrientation(QPageLayout::Landscape);
            return true;
        });
        TestPrintWindow window;
        for (int i = 0; i < 20; ++i) // 6-line blocks, 8 to a page: 3 pages
            window.events.events().push_back(CalendarEvent{});
        PrintJob job(window, printers);
        job.BtnPrintClick();
        EXPECT_EQ(footerPages(file), c.pages);
        EXPECT_TRUE(printers.currentPrinterName().isEmpty()); // the file is for this job only
    }
}

TEST_F(PrinterAccessTest, TheDialogsPaperIsKeptUpright)
{
    const QString file = m_home.filePath("chosen.pdf");
    QPrinter::DuplexMode duplexChosen = QPrinter::DuplexNone;
    QtPrinterAccess printers(nullptr, [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setCopyCount(3);
        printer.setCollateCopies(false);
        printer.setDuplex(QPrinter::DuplexLongSide);
        duplexChosen = printer.duplex(); // a PDF file's engine has none to keep
        printer.setPrintRange(QPrinter::PageRange);
        printer.setPageRanges(QPageRanges::fromString("2-3"));
        return true;
    });
    const std::unique_ptr<ReportSurface> surface = printers.choosePrinter();
    ASSERT_NE(surface, nullptr);
    QPrinter& chosen = static_cast<PrinterSurface&>(*surface).printer();
    EXPECT_EQ(chosen.outputFileName(), file);
    EXPECT_EQ(chosen.pageLayout().pageSize().id(), QPageSize::A4);
    // The calendar is laid out upright: a landscape sheet would cut its last lines and footer.
    EXPECT_EQ(chosen.pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_TRUE(chosen.fullPage()); // the report's positions are from the sheet's corner
    EXPECT_NEAR(surface->paperSize().width(), 210 / 25.4, 0.01);
    EXPECT_NEAR(surface->paperSize().height(), 297 / 25.4, 0.01);
    // The other choices of the dialog reach the device as made.
    EXPECT_EQ(chosen.copyCount(), 3);
    EXPECT_FALSE(chosen.collateCopies());
    EXPECT_EQ(chosen.duplex(), duplexChosen);
    EXPECT_EQ(chosen.printRange(), QPrinter::PageRange);
    EXPECT_EQ(chosen.pageRanges().toString(), "2-3");
}

TEST_F(PrinterAccessTest, APageRangeOutsideTheJobPrintsNothing)
{
    const QString file = m_home.filePath("none.pdf");
    QtPrinterAccess printers(nullptr, [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setPageRanges(QPageRanges::fromString("5-6"));
        return true;
    });
    TestPrintWindow window;
    window.events.events() = {CalendarEvent{}, CalendarEvent{}};
    PrintJob job(window, printers);
    job.BtnPrintClick();
    EXPECT_EQ(window.calls, QStringList({"turnFilterOn 7", "First"}));
    EXPECT_TRUE(footerPages(file).isEmpty());
}

TEST_F(PrinterAccessTest, CancellingTheRealPrintDialogPrintsNothing)
{
    QtPrinterAccess printers;
    const ModalAnswerer rejecter;
    EXPECT_EQ(printers.choosePrinter(), nullptr);
    EXPECT_FALSE(rejecter.seen().isEmpty());
}

} // namespace

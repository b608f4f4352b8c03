// The printers as the print job sees them, on a machine without print queues (the test points
// CUPS at a server that does not exist): the error of a job without a printer, a PDF file
// chosen in the dialog, and the dialog's Cancel.

#include "platform/Dialogs.h"
#include "printer/PrinterSurface.h"
#include "printer/QtPrinterAccess.h"
#include "printing/EventList.h"
#include "printing/PrintJob.h"
#include "support/ModalAnswerer.h"
#include "support/PrintingFixtures.h"
#include "support/ScopedEnv.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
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
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_homeVariable.emplace("VANTREL_HOME", m_home.path().toStdString());
    }
    void TearDown() override { m_homeVariable.reset(); }
    QTemporaryDir m_home;
    std::optional<testsupport::ScopedEnv> m_homeVariable;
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

TEST_F(PrinterAccessTest, APdfFileChosenInTheDialogIsTheOutputWithTheReportsOwnPage)
{
    const QString file = m_home.filePath("chosen.pdf");
    QtPrinterAccess printers(nullptr, [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setCopyCount(3);
        printer.setPageSize(QPageSize(QPageSize::A5));
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    });
    const std::unique_ptr<ReportSurface> surface = printers.choosePrinter();
    ASSERT_NE(surface, nullptr);
    QPrinter& chosen = static_cast<PrinterSurface&>(*surface).printer();
    EXPECT_EQ(chosen.outputFileName(), file);
    EXPECT_EQ(chosen.copyCount(), 1);
    EXPECT_EQ(chosen.pageLayout().pageSize().id(), QPageSize::Letter);
    EXPECT_EQ(chosen.pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_TRUE(chosen.fullPage());
    EXPECT_DOUBLE_EQ(surface->paperSize().width(), 8.5);
    EXPECT_DOUBLE_EQ(surface->paperSize().height(), 11.0);
    EXPECT_TRUE(printers.currentPrinterName().isEmpty()); // the file is for this job only

    TestPrintWindow window;
    window.events.events() = {CalendarEvent{}, CalendarEvent{}};
    PrintJob job(window, printers);
    job.BtnPrintClick();
    EXPECT_EQ(window.calls, QStringList({"turnFilterOn 7", "First"}));
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

TEST_F(PrinterAccessTest, CancellingTheRealPrintDialogPrintsNothing)
{
    QtPrinterAccess printers;
    const ModalAnswerer rejecter;
    EXPECT_EQ(printers.choosePrinter(), nullptr);
    EXPECT_FALSE(rejecter.seen().isEmpty());
}

} // namespace

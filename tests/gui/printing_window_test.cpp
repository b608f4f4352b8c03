// The schedule window's print job on a small installation: what the window hands the job (the
// selection, the heading's caption, database count and user), the start-up print closing the
// window (printers recorded instead of printed on), and a start-up print that fails.

#include "support/HostBuilder.h"
#include "support/ShowStep.h"

#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "schedulewindow/ScheduleWindow.h"
#include "schedulewindow/ScheduleWindowPrinting.h"
#include "support/RecordingSurface.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Before the application and its print support start: no print queue, whatever is installed.
const bool NoPrintServer = [] {
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    return true;
}();

// Keeps what each job drew once the job is over.
struct RecordedPrinters : PrinterAccess {
    // The job owns its surface and destroys it when done, so the drawing is copied out in the
    // destructor; only the RecordingSurface part is kept.
    struct Kept : RecordingSurface {
        std::vector<RecordingSurface>* jobs = nullptr;
        ~Kept() override { jobs->push_back(*this); }
    };
    // Filled when a surface is destroyed, not when it is handed out, so it must outlive each
    // surface.
    std::vector<RecordingSurface> jobs;
    int dialogs = 0;

    std::unique_ptr<ReportSurface> currentPrinter() override
    {
        auto s = std::make_unique<Kept>();
        s->jobs = &jobs;
        return s;
    }
    // Counts as a dialog that was accepted; Cancel is never simulated.
    std::unique_ptr<ReportSurface> choosePrinter() override
    {
        ++dialogs;
        return currentPrinter();
    }
};

class WindowPrintJob : public testing::Test {
protected:
    void SetUp() override
    {
        DateFormats::setFormats("M/d/yy", "h:mm:ss AP");
        m_install.writeStandardTables();
    }
    void TearDown() override
    {
        // m_printing was built on *m_window, so it goes first.
        m_printing.reset();
        m_window.reset();
        DateFormats::setFormats({}, {});
    }

    TFrmCheck& open(const QString& settings)
    {
        m_install.writeSettings(settings);
        m_window = std::make_unique<TFrmCheck>();
        auto printers = std::make_unique<RecordedPrinters>();
        // Taken before the move; usable only while m_printing, which receives the printers, is
        // alive.
        m_printers = printers.get();
        // Set up before show(), because the show step may already start the start-up print and
        // that must reach the recorded printers.
        m_printing = std::make_unique<FrmCheckPrinting>(*m_window, std::move(printers));
        m_window->show();
        EXPECT_TRUE(testsupport::waitForShowStep(*m_window));
        return *m_window;
    }

    static QStringList texts(const RecordingSurface& job, const QString& prefix)
    {
        QStringList out;
        for (const RecordedText& t : job.texts())
            if (t.text.startsWith(prefix))
                out << t.text;
        return out;
    }

    HostBuilder m_install{HostBuilder::ProgramHome};
    MessageRecorder m_messages;
    std::unique_ptr<TFrmCheck> m_window;
    std::unique_ptr<FrmCheckPrinting> m_printing;
    RecordedPrinters* m_printers = nullptr;
};

TEST_F(WindowPrintJob, PrintsTheWindowsSelectionUnderItsCaption)
{
    struct Case {
        QString databases; // the [Databases] section
        QString user;      // ComboUsers entry chosen before printing
        QStringList summaries;
        QString line2;
    };
    // Comparing the cases tells whose event is whose: with Beta alone only "Meet Jones" remains,
    // so "Call Smith" comes from Alpha. Choosing ABC keeps "Call Smith" but still reports 2
    // databases, as the count is of those selected, not of those with a match.
    const Case cases[] = {
        {.databases = "Num=2\nDatabase0=Alpha\nDatabase1=Beta\n",
         .user = "",
         .summaries = {"Summary: Meet Jones", "Summary: Call Smith"},
         .line2 = "2 Databases printed. For All users"},
        {.databases = "Num=1\nDatabase0=Beta\n",
         .user = "",
         .summaries = {"Summary: Meet Jones"},
         .line2 = "1 Databases printed. For All users"},
        {.databases = "Num=2\nDatabase0=Alpha\nDatabase1=Beta\n",
         .user = "ABC",
         .summaries = {"Summary: Call Smith"},
         .line2 = "2 Databases printed. For ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2.toStdString());
        TFrmCheck& window =
            open("[System]\nAutoPrint=FALSE\nDays=1\nToday=1/1/20\n[Databases]\n" + c.databases);
        // An empty user leaves the combo box as it opened, which the heading reports as "All
        // users".
        if (!c.user.isEmpty())
            window.ComboUsers->setCurrentText(c.user);
        m_printing->BtnPrintClick();

        ASSERT_EQ(m_printers->jobs.size(), 1u);
        EXPECT_EQ(m_printers->dialogs, 1); // AutoPrint "FALSE": through the dialog
        const RecordingSurface& job = m_printers->jobs[0];
        EXPECT_EQ(texts(job, "Calendar for "),
                  QStringList{"Calendar for " + window.Panel1->text()});
        EXPECT_TRUE(
            window.Panel1->text().contains(DateFormats::formatShortDate(QDate::currentDate())));
        // The prefix is the count and its space, "2 " or "1 ", so the line is found even if the
        // rest is wrong, and the failure shows its text.
        EXPECT_EQ(texts(job, c.line2.left(2)), QStringList{c.line2});
        EXPECT_EQ(texts(job, "Summary: "), c.summaries);
        // The stale 1/1/20 is replaced by today's date once the job has printed.
        EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::Today),
                  DateFormats::formatShortDate(QDate::currentDate()));
        // open() replaces m_window first, which would leave the old m_printing with a destroyed
        // window; release both here in the right order.
        m_printing.reset();
        m_window.reset();
    }
}

TEST_F(WindowPrintJob, StartupPrintAnsweredNoClosesTheWindow)
{
    // Printed today already: the show step leaves it; a day later the start-up print runs.
    const QString today = DateFormats::formatShortDate(QDate::currentDate());
    TFrmCheck& window = open("[System]\nAutoPrint=TRUE\nDays=1\nToday=" + today +
                             "\n[Databases]\nNum=2\nDatabase0=Alpha\nDatabase1=Beta\n");
    EXPECT_TRUE(m_printers->jobs.empty());
    EXPECT_TRUE(m_messages.shown().isEmpty());
    // The date is changed behind the open window's back; startupPrint() must therefore read the
    // file again to see that today's print is due.
    IniFile(m_install.settingsPath())
        .WriteString(SettingsKeys::System, SettingsKeys::Today, "1/1/20");

    // Queued beforehand, because startupPrint() asks its question before it returns.
    m_messages.answerNext(ModalResult::mrNo);
    m_printing->startupPrint();
    ASSERT_EQ(m_printers->jobs.size(), 1u);
    // AutoPrint "TRUE" takes the current printer without a dialog.
    EXPECT_EQ(m_printers->dialogs, 0);
    EXPECT_EQ(texts(m_printers->jobs[0], "Summary: ").size(), 2);
    EXPECT_EQ(m_messages.texts(), QStringList{"Do you want to run Vantrel?"});
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::Today), today);
}

TEST_F(WindowPrintJob, AFailedStartupPrintLeavesTheWindowOpenAndAsksNothing)
{
    // The window's own printers, on a machine without a print queue.
    m_install.writeSettings("[System]\nAutoPrint=TRUE\nDays=1\n[Databases]\nNum=1\n"
                            "Database0=Alpha\n");
    // Built without open(), so no recorded printers replace its own; with no Today entry the show
    // step runs the start-up print at once.
    TFrmCheck window;
    window.show();
    ASSERT_TRUE(testsupport::waitForShowStep(window));
    ASSERT_EQ(m_messages.shown().size(), 1);
    EXPECT_EQ(m_messages.shown()[0].text, "No printers are defined, aborting print job.");
    EXPECT_EQ(m_messages.shown()[0].type, MsgDlgType::mtError);
    EXPECT_TRUE(window.isVisible());
    // No date is stored for a failed print, so the day does not count as printed.
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::Today), "");
}

} // namespace

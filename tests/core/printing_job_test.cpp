// The print job through its seams: a fake window, fake printers recording what is printed, the
// settings file in a temporary installation directory.

#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "report/PrintJob.h"
#include "support/EventList.h"
#include "support/PrintingFixtures.h"
#include "support/RecordingSurface.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The fixed clock of the jobs in these tests. In the format M/d/yy it reads "3/4/25", the stamp
// the tests look for.
const QDateTime Now(QDate(2025, 3, 4), QTime(8, 0));

// Hands the job a surface while the test keeps the recording.
class SharedSurface : public ReportSurface {
public:
    // The job owns its surface and destroys it, while the shared pointer keeps the recording alive
    // for the checks made afterwards.
    explicit SharedSurface(std::shared_ptr<RecordingSurface> target) : m(std::move(target)) {}
    void beginJob(const QString& title) override { m->beginJob(title); }
    void newPage() override { m->newPage(); }
    void endJob() override { m->endJob(); }
    void abortJob() override { m->abortJob(); }
    // Paper size, resolution and font metrics come from the same recording that receives the
    // drawing, so the job lays out its pages for the surface it draws on.
    QSizeF paperSize() const override { return m->paperSize(); }
    double dotsPerInchX() const override { return m->dotsPerInchX(); }
    double dotsPerInchY() const override { return m->dotsPerInchY(); }
    QFontMetricsF fontMetrics(const QFont& f) const override { return m->fontMetrics(f); }
    void drawText(const QString& t, const QFont& f, const QColor& c, QPointF at) override
    {
        m->drawText(t, f, c, at);
    }
    void drawRule(QPointF a, QPointF b, const RulePen& p) override { m->drawRule(a, b, p); }
    void shadeBox(const QRectF& b, int p) override { m->shadeBox(b, p); }

private:
    std::shared_ptr<RecordingSurface> m;
};

// Offers the two ways to a printer and counts which one the job took. The tests read the counters
// and recordings after the job is gone.
struct FakePrinters : PrinterAccess {
    bool noPrinter = false;
    bool dialogConfirms = true;
    int direct = 0;
    // Counts cancelled dialogs too, so a Cancel shows as one dialog and no recording.
    int dialogs = 0;
    std::vector<std::shared_ptr<RecordingSurface>> jobs;

    std::unique_ptr<ReportSurface> surface()
    {
        auto recording = std::make_shared<RecordingSurface>();
        // noPrinter is read when the surface is made, so a test must set it before it runs a job.
        recording->setNoPrinter(noPrinter);
        jobs.push_back(recording);
        return std::make_unique<SharedSurface>(recording);
    }
    std::unique_ptr<ReportSurface> currentPrinter() override
    {
        ++direct;
        return surface();
    }
    std::unique_ptr<ReportSurface> choosePrinter() override
    {
        ++dialogs;
        // A null surface is how a cancelled dialog is reported, and the job has to take it as a
        // quiet end, not as an error.
        return dialogConfirms ? surface() : nullptr;
    }
    // Adds up ended() over the recordings, so a surface that was handed out but whose job did not
    // reach its end does not count as printed.
    int printedJobs() const
    {
        int n = 0;
        for (const auto& j : jobs)
            n += j->ended();
        return n;
    }
};

CalendarEvent oneEvent(const QString& summary)
{
    CalendarEvent e;
    e.eventDate = Now.date();
    e.type = "CALL";
    e.summary = summary;
    return e;
}

// A new job is made for each run, so what passes from one run to the next lies in the settings
// file, the state file and the fixture's window, printers and messages.
class PrintJobTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The formats are not tied to one job, and the stamps are compared as text, so they are
        // pinned here and replaced again in TearDown.
        DateFormats::setFormats("M/d/yy", "h:mm:ss AP");
        window.events.events() = {oneEvent("first"), oneEvent("second")};
    }
    void TearDown() override { DateFormats::setFormats(QString(), QString()); }

    std::optional<QString> storedToday() const
    {
        IniFile ini(SystemServices::settingsPath());
        const QString value = ini.ReadString(SettingsKeys::System, SettingsKeys::Today, "<none>");
        return value == "<none>" ? std::nullopt : std::optional<QString>(value);
    }
    void storeToday(const QString& value)
    {
        IniFile ini(SystemServices::settingsPath());
        // A failed ASSERT leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(ini.WriteString(SettingsKeys::System, SettingsKeys::Today, value));
    }
    // Clock and state file list are replaced before the job is used, so the results do not depend
    // on today's date and the state file stays inside the temporary home.
    PrintJob job()
    {
        PrintJob j(window, printers);
        j.setClock([] { return Now; });
        j.setStateFiles({stateFile()});
        return j;
    }

    QString stateFile() const { return m_home.path() + "/state/vantrel/state.INI"; }

    // Declared first, so it is built before the other members and destroyed after them.
    TempHome m_home;
    TestPrintWindow window;
    FakePrinters printers;
    MessageRecorder messages;
};

TEST_F(PrintJobTest, PrintButtonPrintsDirectlyOnlyForAnExactTRUE)
{
    struct Case {
        QString autoPrint;
        bool dialogConfirms;
        bool direct;
        bool printed;
    };
    // The comparison is exact: "true" and "TRUE " with a trailing blank both go through the
    // dialog. The first case has a dialog that would cancel, so it could not print if the dialog
    // were asked.
    const Case cases[] = {
        {.autoPrint = "TRUE", .dialogConfirms = false, .direct = true, .printed = true},
        {.autoPrint = "FALSE", .dialogConfirms = true, .direct = false, .printed = true},
        {.autoPrint = "true", .dialogConfirms = true, .direct = false, .printed = true},
        {.autoPrint = "TRUE ", .dialogConfirms = true, .direct = false, .printed = true},
        {.autoPrint = "", .dialogConfirms = true, .direct = false, .printed = true},
        {.autoPrint = "FALSE", .dialogConfirms = false, .direct = false, .printed = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(("AutoPrint \"" + c.autoPrint + "\"").toStdString());
        FakePrinters fresh;
        // Assigning a fresh value clears counters and recordings, while printers stays the same
        // object that job() passes on.
        printers = fresh;
        printers.dialogConfirms = c.dialogConfirms;
        window.autoPrint = c.autoPrint;
        window.calls.clear();
        // An old date makes a missing stamp visible: the check below would then read 1/1/20
        // instead of 3/4/25.
        IniFile(SystemServices::settingsPath())
            .WriteString(SettingsKeys::System, SettingsKeys::Today, "1/1/20");

        job().BtnPrintClick();

        EXPECT_EQ(printers.direct, c.direct ? 1 : 0);
        EXPECT_EQ(printers.dialogs, c.direct ? 0 : 1);
        EXPECT_EQ(printers.printedJobs(), c.printed ? 1 : 0);
        EXPECT_EQ(storedToday(), "3/4/25"); // after a Cancel as well
        EXPECT_TRUE(messages.shown().isEmpty());
        if (c.printed) {
            // Comparing the whole list fixes the order as well as the calls: turnFilterOn comes
            // before First, and each happens once.
            EXPECT_EQ(window.calls, QStringList({"turnFilterOn 7", "First"}));
            // Hides the fixture's job() until the end of this block.
            const auto& job = *printers.jobs.back();
            EXPECT_EQ(job.title(), "ReportPrinter Report");
            QStringList summaries;
            // Only the summary lines are picked out, so changes to headings or layout do not
            // disturb the check, while the order of the events still counts.
            for (const auto& t : job.texts())
                if (t.text.startsWith("Summary: "))
                    summaries << t.text;
            EXPECT_EQ(summaries, QStringList({"Summary: first", "Summary: second"}));
        } else {
            // A cancelled dialog leaves the window untouched, so the filter may not be turned on
            // until a printer has been chosen.
            EXPECT_TRUE(window.calls.isEmpty());
        }
    }
}

TEST_F(PrintJobTest, AnEmptySelectionOnlyShowsAMessage)
{
    window.events.events().clear();
    for (const QString autoPrint : {"TRUE", "FALSE"}) {
        window.autoPrint = autoPrint;
        // Each click shows the message once, whatever AutoPrint says, and stops before a printer
        // is requested.
        job().BtnPrintClick();
    }
    ASSERT_EQ(messages.shown().size(), 2);
    for (const ShownMessage& m : messages.shown()) {
        EXPECT_EQ(m.text, "No Mellora Personal events to print.");
        EXPECT_EQ(m.type, MsgDlgType::mtInformation);
        EXPECT_EQ(m.buttons, unsigned(mbOK));
    }
    EXPECT_EQ(printers.direct + printers.dialogs, 0);
    // The button leaves the day unstamped when there is nothing to print. The start-up print
    // differs here: it stamps the day even for an empty selection.
    EXPECT_EQ(storedToday(), std::nullopt);
}

TEST_F(PrintJobTest, AFailedJobReachesTheCallerWithoutAStamp)
{
    printers.noPrinter = true;
    for (const QString autoPrint : {"TRUE", "FALSE"}) {
        window.autoPrint = autoPrint;
        try {
            job().BtnPrintClick();
            ADD_FAILURE() << "no error";
        } catch (const ReportError& e) {
            EXPECT_STREQ(e.what(), "No printers are defined, aborting print job.");
        }
    }
    EXPECT_EQ(printers.printedJobs(), 0);
    // After a failure the day still counts as not printed, whereas a cancelled dialog does stamp
    // it.
    EXPECT_EQ(storedToday(), std::nullopt);
    // Through the window's guard the operator sees the error in the standard error box.
    EXPECT_FALSE(guarded([&] { job().BtnPrintClick(); }));
    // One message in all: the two attempts above threw without showing anything, and only the
    // guarded call turned the error into a box.
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown()[0].text, "No printers are defined, aborting print job.");
    EXPECT_EQ(messages.shown()[0].type, MsgDlgType::mtError);
}

TEST_F(PrintJobTest, StartupPrintRunsOnceADay)
{
    const QString Question = "Do you want to run Vantrel?";
    const QString Empty = "No Mellora Personal events to print.";
    struct Case {
        const char* what;
        QString autoPrint;
        std::optional<QString> stored; // nullopt: no Today key
        bool emptySelection;
        // The reply to the question: No closes the window, Yes leaves it open. Cases that show
        // nothing never use it.
        ModalResult answer;
        bool printed;
        QStringList shown;
        std::optional<QString> storedAfter;
        bool closed;
    };
    // The stored day is compared as a date, not as text: "03/04/25" equals 3/4/25, so nothing is
    // printed and the text stays as it was. The year counts, and "1/2" or "garbage" means the
    // print is due. An AutoPrint other than an exact TRUE leaves even the stamp alone. An empty
    // selection stamps the day without a printed job, so the next start that day stays quiet.
    const Case cases[] = {
        {.what = "printed today",
         .autoPrint = "TRUE",
         .stored = "03/04/25",
         .emptySelection = false,
         .answer = ModalResult::mrYes,
         .printed = false,
         .shown = {},
         .storedAfter = "03/04/25",
         .closed = false},
        {.what = "never printed, Yes",
         .autoPrint = "TRUE",
         .stored = std::nullopt,
         .emptySelection = false,
         .answer = ModalResult::mrYes,
         .printed = true,
         .shown = {Question},
         .storedAfter = "3/4/25",
         .closed = false},
        {.what = "short value, No closes",
         .autoPrint = "TRUE",
         .stored = "1/2",
         .emptySelection = false,
         .answer = ModalResult::mrNo,
         .printed = true,
         .shown = {Question},
         .storedAfter = "3/4/25",
         .closed = true},
        {.what = "yesterday",
         .autoPrint = "TRUE",
         .stored = "3/3/25",
         .emptySelection = false,
         .answer = ModalResult::mrYes,
         .printed = true,
         .shown = {Question},
         .storedAfter = "3/4/25",
         .closed = false},
        {.what = "same day a year ago",
         .autoPrint = "TRUE",
         .stored = "3/4/24",
         .emptySelection = false,
         .answer = ModalResult::mrYes,
         .printed = true,
         .shown = {Question},
         .storedAfter = "3/4/25",
         .closed = false},
        {.what = "not a date counts as long ago",
         .autoPrint = "TRUE",
         .stored = "garbage",
         .emptySelection = false,
         .answer = ModalResult::mrYes,
         .printed = true,
         .shown = {Question},
         .storedAfter = "3/4/25",
         .closed = false},
        {.what = "lower-case true",
         .autoPrint = "true",
         .stored = std::nullopt,
         .emptySelection = false,
         .answer = ModalResult::mrNo,
         .printed = false,
         .shown = {},
         .storedAfter = std::nullopt,
         .closed = false},
        {.what = "FALSE",
         .autoPrint = "FALSE",
         .stored = std::nullopt,
         .emptySelection = false,
         .answer = ModalResult::mrNo,
         .printed = false,
         .shown = {},
         .storedAfter = std::nullopt,
         .closed = false},
        {.what = "empty selection",
         .autoPrint = "TRUE",
         .stored = "3/3/25",
         .emptySelection = true,
         .answer = ModalResult::mrNo,
         .printed = false,
         .shown = {Empty, Question},
         .storedAfter = "3/4/25",
         .closed = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one home directory, so the stamp of the case before must go. Otherwise a
        // case without a stored day would find 3/4/25 and count as printed.
        QFile::remove(SystemServices::settingsPath());
        if (c.stored)
            storeToday(*c.stored);
        FakePrinters fresh;
        printers = fresh;
        window.autoPrint = c.autoPrint;
        window.closed = false;
        if (c.emptySelection)
            window.events.events().clear();
        else
            window.events.events() = {oneEvent("first")};
        // Belongs to this case alone, so an answer left over from a case that asked nothing cannot
        // reach the next one.
        MessageRecorder recorder;
        // Answers are queued in the order the messages appear: the empty-selection message takes
        // mrOk, then the question gets the case's own answer.
        if (c.emptySelection)
            recorder.answerNext(ModalResult::mrOk);
        recorder.answerNext(c.answer);

        job().startupPrint();

        EXPECT_EQ(printers.printedJobs(), c.printed ? 1 : 0);
        // The start-up print goes straight to the current printer, so the dialog may not appear in
        // any of the cases.
        EXPECT_EQ(printers.dialogs, 0);
        EXPECT_EQ(recorder.texts(), c.shown);
        for (const ShownMessage& m : recorder.shown())
            EXPECT_EQ(m.type, MsgDlgType::mtInformation);
        // When anything is shown, the question comes last, after a possible empty-selection
        // message, so the last entry must carry the Yes and No buttons.
        if (!recorder.shown().isEmpty()) {
            EXPECT_EQ(recorder.shown().back().buttons, unsigned(mbYes | mbNo));
        }
        EXPECT_EQ(storedToday(), c.storedAfter);
        EXPECT_EQ(window.closed, c.closed);
    }
}

TEST_F(PrintJobTest, AStartupPrintThatFailsStampsNothingAndAsksNothing)
{
    window.autoPrint = "TRUE";
    printers.noPrinter = true;
    storeToday("3/3/25");
    EXPECT_THROW(job().startupPrint(), ReportError);
    // The earlier day must still be there, or the next start would take today as printed. The
    // exception leaves startupPrint before the question, so the window is not closed either.
    EXPECT_EQ(storedToday(), "3/3/25");
    EXPECT_TRUE(messages.shown().isEmpty());
    EXPECT_FALSE(window.closed);
}

} // namespace

namespace {

TEST_F(PrintJobTest, ASettingsFileThatCannotRecordTheDayHandsItToTheStateFile)
{
    // The settings file lies in a directory that is not there, so it cannot be written.
    window.autoPrint = "TRUE";
    const testsupport::ScopedEnv missingHome("VANTREL_HOME",
                                             (m_home.path() + "/missing").toStdString());
    // An empty handler takes the write failures this test provokes. It is not tied to one IniFile
    // and would outlast the test, so it is reset at the end.
    IniFile::setWriteFailureHandler([](const QString&) {});
    EXPECT_EQ(job().startupPrint(), PrintJob::StartupOutcome::Printed);
    EXPECT_EQ(printers.printedJobs(), 1);
    // Said once, naming both files; then the question whether to keep running.
    ASSERT_EQ(messages.shown().size(), 2);
    EXPECT_EQ(messages.shown()[0].type, MsgDlgType::mtWarning);
    EXPECT_TRUE(messages.shown()[0].text.contains(m_home.path() + "/missing/"))
        << messages.shown()[0].text.toStdString();
    EXPECT_TRUE(messages.shown()[0].text.contains(stateFile()));
    // storedToday() reads the settings path, which is the broken one here, so the state file is
    // opened directly.
    IniFile state(stateFile());
    EXPECT_EQ(state.ReadString(SettingsKeys::System, SettingsKeys::Today, {}), "3/4/25");
    // A finished print leaves more than the day: TodayDone holds TRUE and TodayBy names the
    // process that printed.
    EXPECT_EQ(state.ReadString(SettingsKeys::System, SettingsKeys::TodayDone, {}), "TRUE");
    EXPECT_TRUE(state.ReadString(SettingsKeys::System, SettingsKeys::TodayBy, {})
                    .contains(QString(" pid %1 at ").arg(QCoreApplication::applicationPid())));
    // The next start finds the day printed there.
    EXPECT_EQ(job().startupPrint(), PrintJob::StartupOutcome::AlreadyPrinted);
    // The count stays at 1 and the messages at 2, so a day found in the state file brings neither
    // a second warning nor the question.
    EXPECT_EQ(printers.printedJobs(), 1);
    EXPECT_EQ(messages.shown().size(), 2) << "nothing more to say";
    IniFile::setWriteFailureHandler(nullptr);
}

TEST_F(PrintJobTest, AStartupPrintThatCannotRecordTheDayAnywherePrintsNothing)
{
    window.autoPrint = "TRUE";
    const testsupport::ScopedEnv missingHome("VANTREL_HOME",
                                             (m_home.path() + "/missing").toStdString());
    // The state file's directory cannot be made: a file stands in its way.
    QFile blocker(m_home.path() + "/state");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    IniFile::setWriteFailureHandler([](const QString&) {});
    // The day is claimed before anything is printed. With both files out of reach the claim fails
    // and the job stops; printing all the same would repeat the print at each start that day.
    EXPECT_EQ(job().startupPrint(), PrintJob::StartupOutcome::CannotClaim);
    // Reset right after the call, because a failed ASSERT further down would leave the test before
    // a reset at its end.
    IniFile::setWriteFailureHandler(nullptr);
    EXPECT_EQ(printers.direct + printers.dialogs, 0);
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(messages.shown()[0].text.startsWith("The start-up print did not run"));
    EXPECT_TRUE(messages.shown()[0].text.contains(m_home.path() + "/missing/"));
    // The message has to name both places, since making either one writable would let the day be
    // recorded.
    EXPECT_TRUE(messages.shown()[0].text.contains(stateFile()));
    EXPECT_EQ(messages.shown()[0].type, MsgDlgType::mtError);
    EXPECT_FALSE(window.closed);
}

TEST_F(PrintJobTest, AFailedStartupPrintGivesTheDayBack)
{
    window.autoPrint = "TRUE";
    printers.noPrinter = true;
    // Runs once with an earlier day stored and once without the key, because giving the day back
    // leaves a different value in each case.
    for (const std::optional<QString>& before :
         {std::optional<QString>("3/3/25"), std::optional<QString>()}) {
        QFile::remove(SystemServices::settingsPath());
        if (before)
            storeToday(*before);
        EXPECT_THROW(job().startupPrint(), ReportError);
        // A day given back reads as not printed: the next start prints.
        EXPECT_EQ(storedToday(), before.value_or(QString()));
    }
    // The loop ends with an empty Today, which reads as not printed, so the first start prints and
    // the second finds the day taken.
    printers.noPrinter = false;
    EXPECT_EQ(job().startupPrint(), PrintJob::StartupOutcome::Printed);
    EXPECT_EQ(job().startupPrint(), PrintJob::StartupOutcome::AlreadyPrinted);
    // The two failed attempts also left recordings in printers, but those never ended and add
    // nothing to the count.
    EXPECT_EQ(printers.printedJobs(), 1);
}

} // namespace

// The command-line modes on a sample installation, run as the real program: the agenda gives
// the window's rows, every data format names the same events as the rows and the printout,
// usage errors end with status 2 before anything opens (also without a display), errors with
// status 1, an empty selection with 3, and only the start-up print writes settings.

#include "headless/HeadlessSchedule.h"
#include "host/HostSchema.h"
#include "platform/DateFormats.h"
#include "platform/System.h"
#include "schedulewindow/ScheduleWindow.h"
#include "startup/Installation.h"
#include "support/PrintQString.h"
#include "support/ProcessRun.h"
#include "support/ScopedEnv.h"
#include "support/ShowStep.h"
#include "tables/CellText.h"
#include "tables/Tables.h"
#include "widgets/StringGrid.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Both formats go to the program through its environment and to the window through DateFormats,
// and they also build the expected cells. The comparisons hold only while all of these use the
// same pair.
const QString kShortDate = QStringLiteral("M/d/yy");
const QString kLongTime = QStringLiteral("h:mm:ss AP");

// Both streams are decoded as UTF-8 by vantrel(). A test that needs bytes again, for a JSON parser
// or a file, calls toUtf8() on the text.
struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// The fixture builds a fresh sample installation for each test, parameter cases included. Settings
// or PDFs written by one test can therefore not be seen by another, at the price of one run of the
// sample host per test.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on an
        // installation that is only half there.
        ASSERT_TRUE(m_dir.isValid());
        QProcess host;
        host.start(QStringLiteral(VANTREL_SAMPLE_HOST),
                   {m_dir.path(), QStringLiteral("--events"), QStringLiteral("600")});
        // The wait also returns false when the sample host could not be started, which the exit
        // code alone would not show.
        ASSERT_TRUE(host.waitForFinished(60000));
        ASSERT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    }

    // Run as a user would from a text console.
    ProgramRun vantrel(const QStringList& arguments, const QString& home = {},
                       const QString& stdoutFile = {}) const
    {
        QProcess p;
        // The redirection has to be set before the start. The output then goes to that file and
        // the returned out stays empty, so such a test can look only at the status and stderr.
        if (!stdoutFile.isEmpty())
            p.setStandardOutputFile(stdoutFile);
        QProcessEnvironment env = testsupport::consoleEnvironment();
        // An empty home stands for the test's own installation. Another installation is chosen by
        // giving its path.
        env.insert(QStringLiteral("VANTREL_HOME"), home.isEmpty() ? m_dir.path() : home);
        // Fixed formats keep the expected text independent of the locale of the machine that runs
        // the tests.
        env.insert(QStringLiteral("VANTREL_SHORT_DATE"), kShortDate);
        env.insert(QStringLiteral("VANTREL_LONG_TIME"), kLongTime);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VANTREL_PROGRAM), arguments);
        const testsupport::ProcessRun r = testsupport::finishProcess(p);
        return {r.status, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
    }

    // The settings file of the program when it is run as a child. The tests take its absence as
    // proof that a mode saved nothing, and write it themselves where a start-up print needs its
    // switch on.
    QString settingsFile() const
    {
        return QDir(m_dir.path()).filePath(QStringLiteral("vantrel.INI"));
    }

    QTemporaryDir m_dir;
};

// Takes the agenda twice, once from the child process and once from a real window in this process,
// and compares the two as whole lists: status line, rows, their order and their number.
TEST_F(HeadlessTest, AgendaGivesTheWindowsRowsAndWritesNoSettings)
{
    const ProgramRun list =
        vantrel({QStringLiteral("--list"), QStringLiteral("--days"), QStringLiteral("14")});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_EQ(list.err, QString()) << "Qt's start-up notes stay off stderr";
    // Text that ends with a newline splits into one extra empty string. Just that one is dropped,
    // so a further blank line would still show up as a difference.
    QStringList lines = list.out.split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    if (lines.last().isEmpty())
        lines.removeLast();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Displaying events from ")));
    // The status line counts as one, so more than 2 lines means at least two events.
    EXPECT_GT(lines.size(), 2) << "the sample has events in the next two weeks";
    EXPECT_FALSE(QFile::exists(settingsFile()));

    // The window on the same installation, with the same day count.
    const testsupport::ScopedEnv home("VANTREL_HOME", m_dir.path().toStdString());
    // The formats are set for the whole process, and the window's cells are compared as finished
    // text, so they must be in place before the window is made. They are cleared again once the
    // window is gone.
    DateFormats::setFormats(kShortDate, kLongTime);
    // The session is reset before it is prepared for this installation, so that nothing set up
    // earlier in the process mixes with it.
    Session().reset();
    Installation::prepareSession(Session(), m_dir.path() + QLatin1Char('/'));
    {
        // The window keeps its settings under this program's own name.
        QFile ini(SystemServices::settingsPath());
        // The window has no command line here and takes its day count from the settings, so
        // Days=14 matches the --days 14 given above. The block closes the file, and thereby
        // flushes it, before the window can read it.
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[System]\r\nDays=14\r\n");
    }
    QStringList windowLines;
    {
        TFrmCheck window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The rows are read only after the show step has ended. Reading them right after show()
        // could find a grid not filled yet.
        ASSERT_TRUE(testsupport::waitForShowStep(window, 3000));
        windowLines << window.Panel1->text();
        // Row 0 holds the column titles, so the events start at row 1.
        for (int row = 1; row < window.StringGrid1->RowCount(); ++row) {
            QStringList cells;
            // The seven columns of an agenda row, escaped with escapeCell so that a tab or newline
            // inside a cell cannot look like a separator.
            for (int col = 0; col < 7; ++col)
                cells << escapeCell(window.StringGrid1->Cells(col, row));
            // A row whose cells are all empty is a blank line of the grid and no event, and the
            // program's list has no counterpart for it.
            if (cells.join(QString()).isEmpty())
                continue;
            windowLines << cells.join(QLatin1Char('\t'));
        }
        window.close();
    }
    DateFormats::setFormats({}, {});
    EXPECT_EQ(lines, windowLines);
}

// The user is given in lower case on purpose: "abc" has to find the events of ABC.
TEST_F(HeadlessTest, UserOptionRestrictsTheAgenda)
{
    const ProgramRun all =
        vantrel({QStringLiteral("--list"), QStringLiteral("--days"), QStringLiteral("60")});
    const ProgramRun abc =
        vantrel({QStringLiteral("--list"), QStringLiteral("--days"), QStringLiteral("60"),
                 QStringLiteral("--user"), QStringLiteral("abc")});
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    ASSERT_EQ(abc.status, 0) << abc.err.toStdString();
    // mid(1) drops the status line, which has no user to check.
    const QStringList rows = abc.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    ASSERT_FALSE(rows.isEmpty());
    // The first cell is the database with the user in parentheses, as in "Main (ABC)", so its end
    // tells whose event it is.
    for (const QString& row : rows)
        EXPECT_TRUE(row.section(QLatin1Char('\t'), 0, 0)
                        .endsWith(QStringLiteral("(ABC)"), Qt::CaseInsensitive))
            << row.toStdString();
    // The unrestricted list has one newline per row and one for the status line: 41 newlines mean
    // 40 rows. Strictly fewer rows for ABC shows that events of others were left out, which the
    // loop above cannot tell.
    EXPECT_LT(rows.size(), all.out.count(QLatin1Char('\n')) - 1);
}

// One wrong command line and the complaint it must give. The name becomes part of the test's name,
// where GoogleTest accepts only letters, digits and underscores.
struct UsageCase {
    const char* name;
    QStringList arguments;
    const char* message; // the first line of stderr after "vantrel: "
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the fixture with the parameter, so each case runs on an installation of its own and a
// settings file found afterwards can only come from that one command line.
class UsageErrorTest : public HeadlessTest, public ::testing::WithParamInterface<UsageCase> {};

// Without a display, so that nothing may open before the command line is checked.
TEST_P(UsageErrorTest, EndsWithStatusTwoAndTheUsageBeforeAnythingOpens)
{
    const ProgramRun r = vantrel(GetParam().arguments);
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    // The first line has to match in full, not just contain the message. An argument with a
    // newline in it must therefore be quoted and escaped, or the line would end too early.
    EXPECT_EQ(r.err.section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("vantrel: ") + QLatin1String(GetParam().message));
    // The newline before "Usage" requires the usage text to start a line of its own after the
    // message.
    EXPECT_TRUE(r.err.contains(QStringLiteral("\nUsage: vantrel"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(m_dir.path()).filePath(QStringLiteral("f.pdf"))));
    EXPECT_FALSE(QFile::exists(settingsFile()));
}

// The day counts 0 and 366 lie just outside the accepted range of 1 to 365. In
// OptionTakenForAValue, --days after --pdf must count as an option and not as the file's name.
// UnknownWithANewline passes a real newline but expects a backslash and an n, hence the raw
// string. An option that fits no chosen mode is refused by name instead of being ignored, and the
// text differs by whether another mode was given or the window would have opened. A new case needs
// a unique name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values(
        UsageCase{.name = "Unknown", .arguments = {"--bogus"}, .message = "unknown option --bogus"},
        UsageCase{.name = "UnknownBesideAMode",
                  .arguments = {"--list", "--bogus"},
                  .message = "unknown option --bogus"},
        UsageCase{.name = "UnknownShort", .arguments = {"-x"}, .message = "unknown option -x"},
        UsageCase{.name = "UnknownWithANewline",
                  .arguments = {"--a\nb"},
                  .message = R"(unknown option "--a\nb")"},
        UsageCase{.name = "MissingValue",
                  .arguments = {"--list", "--days"},
                  .message = "--days needs a value (N)"},
        UsageCase{.name = "MissingValueOfAMode",
                  .arguments = {"--pdf"},
                  .message = "--pdf needs a value (FILE)"},
        UsageCase{.name = "PdfAndPrinterForTheStartupPrint",
                  .arguments = {"--startup-print", "--pdf", "f.pdf", "--printer", "office"},
                  .message = "--pdf and --printer cannot be used together"},
        UsageCase{.name = "OptionTakenForAValue",
                  .arguments = {"--pdf", "--days", "3"},
                  .message = "--pdf needs a value (FILE)"},
        UsageCase{.name = "EmptyValue",
                  .arguments = {"--list", "--user="},
                  .message = "--user needs a value (WHO)"},
        UsageCase{.name = "DaysNotANumber",
                  .arguments = {"--list", "--days", "many"},
                  .message = "--days takes a number from 1 to 365, not \"many\""},
        UsageCase{.name = "DaysTooLow",
                  .arguments = {"--list", "--days", "0"},
                  .message = "--days takes a number from 1 to 365, not \"0\""},
        UsageCase{.name = "DaysTooHigh",
                  .arguments = {"--pdf", "f.pdf", "--days=366"},
                  .message = "--days takes a number from 1 to 365, not \"366\""},
        UsageCase{.name = "BadFormat",
                  .arguments = {"--list", "--format", "xml"},
                  .message = "--format takes rows, tsv, json or ics, not \"xml\""},
        UsageCase{.name = "EmptyDatabaseName",
                  .arguments = {"--list", "--databases", "Main,,Clients"},
                  .message = "--databases takes names separated by commas, not \"Main,,Clients\""},
        UsageCase{.name = "StrayArgument",
                  .arguments = {"--list", "extra"},
                  .message = "unexpected argument \"extra\""},
        UsageCase{.name = "StrayArgumentForTheWindow",
                  .arguments = {"extra"},
                  .message = "unexpected argument \"extra\""},
        UsageCase{.name = "ListAndPdf",
                  .arguments = {"--list", "--pdf", "f.pdf"},
                  .message = "--list and --pdf cannot be used together"},
        UsageCase{.name = "ListAndStartupPrint",
                  .arguments = {"--startup-print", "--list"},
                  .message = "--list and --startup-print cannot be used together"},
        UsageCase{.name = "GivenTwice",
                  .arguments = {"--list", "--days", "3", "--days", "4"},
                  .message = "--days is given more than once"},
        UsageCase{
            .name = "HeadlessOptionWithoutAMode",
            .arguments = {"--days", "7"},
            .message =
                "--days applies only to --list, --pdf, --startup-print or --print; the window "
                "takes its choices from the settings file"},
        UsageCase{.name = "PrinterWithAList",
                  .arguments = {"--list", "--printer", "office"},
                  .message = "--printer applies only to --startup-print or --print"},
        UsageCase{.name = "PaperNotASize",
                  .arguments = {"--print", "--paper", "b5"},
                  .message = "--paper takes letter or a4, not \"b5\""},
        UsageCase{.name = "PrintToAPdf",
                  .arguments = {"--print", "--pdf", "a.pdf"},
                  .message = "--pdf and --print cannot be used together"},
        UsageCase{
            .name = "FormatWithoutAMode",
            .arguments = {"--format", "tsv"},
            .message = "--format applies only to --list; the window takes its choices from the "
                       "settings file"},
        UsageCase{.name = "FormatWithPdf",
                  .arguments = {"--pdf", "f.pdf", "--format", "json"},
                  .message = "--format applies only to --list"}),
    [](const auto& p) { return std::string(p.param.name); });

// Without arguments the program wants its window. Qt ends a program by an abort when it finds no
// usable platform, so an exit with status 1 and a message of ours shows that the display was
// checked before Qt was asked for one.
TEST_F(HeadlessTest, TheWindowWithoutADisplayEndsWithAMessageNotAnAbort)
{
    const ProgramRun r = vantrel({});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("vantrel: no display for the window")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("--list, --pdf, --startup-print, --print and --where run without one")))
        << r.err.toStdString();
}

TEST_F(HeadlessTest, QtsOwnOptionsReachQt)
{
    // Not refused as ours: Qt takes them, as a platform it does not know shows.
    const ProgramRun styled =
        vantrel({QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--where")});
    // Status 0 shows that "-style fusion" was taken as a pair: had the option alone been accepted,
    // "fusion" would be refused as an unexpected argument.
    EXPECT_EQ(styled.status, 0) << styled.err.toStdString();
    // The platform does not exist, so this run has to fail, and the message tells who refused it.
    // Qt's own complaint proves that the option was handed on. The status is only required not to
    // be 0, because Qt decides how the program ends here.
    const ProgramRun r = vantrel({QStringLiteral("-platform"), QStringLiteral("nosuchplatform"),
                                  QStringLiteral("--pdf"), QStringLiteral("-")});
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(r.err.contains(QStringLiteral("unknown option"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("no Qt platform plugin could be initialized")))
        << r.err.toStdString();
}

// /dev/full accepts being opened but fails every write with "No space left on device", which
// stands in for a full disk. It is a Linux device, so the test is skipped where it does not exist.
TEST_F(HeadlessTest, TextThatCannotBeWrittenEndsWithStatusOneAndOneMessage)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    for (const char* argument : {"--where", "--help", "--version"}) {
        SCOPED_TRACE(argument);
        const ProgramRun r = vantrel({QLatin1String(argument)}, {}, QStringLiteral("/dev/full"));
        EXPECT_EQ(r.status, 1);
        // Compared in full, so a second message about the same failure, or a different reason,
        // would fail the test.
        EXPECT_EQ(r.err,
                  QStringLiteral("vantrel: cannot write the output: No space left on device\n"));
    }
}

// One run that is correct in its usage but cannot succeed. Unlike the message of a UsageCase, this
// one is only a part looked for anywhere in stderr. With emptyHome set, VANTREL_HOME points at a
// directory that holds no installation.
struct ErrorCase {
    const char* name;
    QStringList arguments;
    bool emptyHome;
    const char* message;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeadlessErrorTest : public HeadlessTest, public ::testing::WithParamInterface<ErrorCase> {};

// These command lines pass the usage check and fail later, on the data or the output file, and so
// must end with 1 and not with 2. Nothing may have reached stdout by then.
TEST_P(HeadlessErrorTest, EndsWithStatusOneAndAClearMessage)
{
    // Created for every case but used only by those with emptyHome. The others pass an empty
    // string, for which vantrel() takes the sample installation. It has to live until the run has
    // ended.
    QTemporaryDir empty;
    const ProgramRun r =
        vantrel(GetParam().arguments, GetParam().emptyHome ? empty.path() : QString());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("vantrel: ")));
    EXPECT_TRUE(r.err.contains(QLatin1String(GetParam().message))) << r.err.toStdString();
    // This is aimed at the case with a user name of 100000 characters: quoting it whole would go
    // far past 2000.
    EXPECT_LT(r.err.size(), 2000) << "a message, not an echo of everything given";
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
}

// The message for the long name is matched at its cut: the last letters kept, the closing quote,
// and the true length. The missing installation is recognised by the alias that must be named, and
// has to fail alike for rows, JSON and PDF. In the last two cases the trailing newline pins the
// system's reason to the end of the message. /dev/null exists but is no directory, so a path below
// it gives a different reason than a directory that is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessErrorTest,
    ::testing::Values(ErrorCase{.name = "UnknownUser",
                                .arguments = {"--list", "--user", "ZZZ"},
                                .emptyHome = false,
                                .message = R"(unknown user "ZZZ")"},
                      ErrorCase{.name = "UnknownUserWithANewline",
                                .arguments = {"--list", "--user", "A\nB"},
                                .emptyHome = false,
                                .message = R"(unknown user "A\nB")"},
                      ErrorCase{.name = "UnknownUserOf100KB",
                                .arguments = {"--list", "--user", QString(100000, u'A')},
                                .emptyHome = false,
                                .message = "AAA\"... (100000 characters)"},
                      ErrorCase{.name = "UnknownDatabase",
                                .arguments = {"--list", "--databases", "Main,Nowhere"},
                                .emptyHome = false,
                                .message = R"(unknown database "Nowhere" (DATABASE.DB lists )"},
                      ErrorCase{.name = "NoInstallation",
                                .arguments = {"--list"},
                                .emptyHome = true,
                                .message = host::Alias},
                      ErrorCase{.name = "NoInstallationJson",
                                .arguments = {"--list", "--format", "json"},
                                .emptyHome = true,
                                .message = host::Alias},
                      ErrorCase{.name = "NoInstallationPdf",
                                .arguments = {"--pdf", "x.pdf"},
                                .emptyHome = true,
                                .message = host::Alias},
                      ErrorCase{.name = "PdfInAMissingDirectory",
                                .arguments = {"--pdf", "/nonexistent-vantrel-dir/x.pdf"},
                                .emptyHome = false,
                                .message = "vantrel: Cannot write /nonexistent-vantrel-dir/x.pdf: "
                                           "No such file or directory\n"},
                      ErrorCase{
                          .name = "PdfUnderAFile",
                          .arguments = {"--pdf", "/dev/null/x.pdf"},
                          .emptyHome = false,
                          .message = "vantrel: Cannot write /dev/null/x.pdf: Not a directory\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// The order of the steps matters: the export runs while no settings file exists, then the file is
// written with AutoPrint on, and only then do two start-up prints follow, the first of which must
// print and the second must not.
TEST_F(HeadlessTest, PdfIsAnExportAndStartupPrintRunsOnceADay)
{
    const QString pdf = QDir(m_dir.path()).filePath(QStringLiteral("agenda.pdf"));
    const ProgramRun exported =
        vantrel({QStringLiteral("--pdf"), pdf, QStringLiteral("--days"), QStringLiteral("30")});
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess text;
    // The dash makes pdftotext write the text to stdout instead of to a file beside the PDF.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString body = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(body.contains(QStringLiteral("Calendar for Displaying events from")))
        << body.left(300).toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Databases printed. For All users")));
    // This has to be checked before the block below, which creates that very file.
    EXPECT_FALSE(QFile::exists(settingsFile())) << "an export stamps nothing";

    {
        QFile settings(settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // There is no Today entry, so no day counts as printed yet. The end of the block closes
        // the file before the program reads it.
        settings.write("[System]\r\nAutoPrint=TRUE\r\n");
    }
    const QString first = QDir(m_dir.path()).filePath(QStringLiteral("first.pdf"));
    const ProgramRun morning =
        vantrel({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), first});
    ASSERT_EQ(morning.status, 0) << morning.err.toStdString();
    EXPECT_TRUE(QFile::exists(first));
    QFile ini(settingsFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The stamp is the current date in the format given to the program: on 5 March 2024, M/d/yy
    // makes it "Today=3/5/24".
    EXPECT_TRUE(QString::fromUtf8(ini.readAll())
                    .contains(QStringLiteral("Today=") +
                              QLocale::c().toString(QDate::currentDate(), kShortDate)));
    ini.close();

    const QString second = QDir(m_dir.path()).filePath(QStringLiteral("second.pdf"));
    // A file name of its own keeps this run apart from the first, whose PDF is still there.
    // Finding the day already printed is no error, so the status stays 0.
    const ProgramRun again =
        vantrel({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), second});
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_FALSE(QFile::exists(second)) << "printed twice on one day";
}

// Text of a PDF in the order it was drawn: each event block's lines stay together.
QString pdfText(const QString& pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    // The result of the wait is not looked at. If pdftotext is missing or fails, the text is empty
    // and the callers' comparisons fail on it.
    text.waitForFinished(60000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

// An installation without events is not the same as no installation: the tables are there and can
// be read, so the status is 3 and not 1, and the output is still produced in its usual form.
TEST_F(HeadlessTest, EmptySelectionEndsWithThreeAndStillWritesAOnePagePdf)
{
    QTemporaryDir empty;
    QProcess host;
    host.start(QStringLiteral(VANTREL_SAMPLE_HOST),
               {empty.path(), QStringLiteral("--events"), QStringLiteral("0")});
    ASSERT_TRUE(host.waitForFinished(60000));

    const ProgramRun list = vantrel({QStringLiteral("--list")}, empty.path());
    EXPECT_EQ(list.status, 3) << list.err.toStdString();
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("Displaying events from ")));
    // The status line ends with the only newline.
    EXPECT_EQ(list.out.count(QLatin1Char('\n')), 1) << "the status line alone";

    const ProgramRun json =
        vantrel({QStringLiteral("--list"), QStringLiteral("--format"), QStringLiteral("json")},
                empty.path());
    EXPECT_EQ(json.status, 3);
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8())[QStringLiteral("events")].toArray().size(),
              0);

    const QString pdf = QDir(empty.path()).filePath(QStringLiteral("empty.pdf"));
    const ProgramRun printed = vantrel({QStringLiteral("--pdf"), pdf}, empty.path());
    EXPECT_EQ(printed.status, 3);
    // The reason is the whole of stderr, although the PDF is written all the same.
    EXPECT_EQ(printed.err, QStringLiteral("vantrel: No Mellora Personal events to print.\n"));
    ASSERT_TRUE(QFile::exists(pdf)) << "a script always finds its file";
    const QString body = pdfText(pdf);
    EXPECT_TRUE(body.contains(QStringLiteral("Calendar for Displaying events from")));
    EXPECT_TRUE(body.contains(QStringLiteral("Time")));
    // Each printed event has a "Summary:" line, so its absence means that no event block was drawn
    // below the headings.
    EXPECT_FALSE(body.contains(QStringLiteral("Summary:")));
    // pdftotext ends each page with a form feed, so their number is the number of pages.
    EXPECT_EQ(body.count(QLatin1Char('\f')), 1) << "one page";
}

TEST_F(HeadlessTest, PdfDashGoesToStdout)
{
    const ProgramRun r = vantrel({QStringLiteral("--pdf"), QStringLiteral("-"),
                                  QStringLiteral("--days"), QStringLiteral("7")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Decoding as UTF-8 spoils the binary parts of a PDF, but its signature is plain ASCII and
    // survives. Nothing may be written to stdout ahead of it, or a reader of the pipe would not
    // get a PDF.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("%PDF-")));
    EXPECT_FALSE(QFile::exists(QDir(m_dir.path()).filePath(QStringLiteral("-"))));
}

// Options given on the command line shape a single run. They are not stored, so neither a later
// run nor the window is affected by them.
TEST_F(HeadlessTest, DatabasesAndAllPreviousChooseForOneRunOnly)
{
    const ProgramRun clients =
        vantrel({QStringLiteral("--list"), QStringLiteral("--days"), QStringLiteral("60"),
                 QStringLiteral("--databases"), QStringLiteral("clients")});
    ASSERT_EQ(clients.status, 0) << clients.err.toStdString();
    const QStringList rows = clients.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    ASSERT_FALSE(rows.isEmpty());
    // A row begins with the database's name as the installation spells it, while the option was
    // given in lower case.
    for (const QString& row : rows)
        EXPECT_TRUE(row.startsWith(QStringLiteral("Clients ("), Qt::CaseInsensitive))
            << row.toStdString();

    // The status of this run is not asserted, because a day without events is allowed and would
    // give 3.
    const ProgramRun today = vantrel({QStringLiteral("--list")});
    const ProgramRun previous =
        vantrel({QStringLiteral("--list"), QStringLiteral("--all-previous")});
    ASSERT_EQ(previous.status, 0) << previous.err.toStdString();
    EXPECT_TRUE(previous.out.startsWith(QStringLiteral("Displaying all not done events thru ")));
    // Both outputs carry one status line, so comparing the newlines compares the numbers of
    // events.
    EXPECT_GT(previous.out.count(QLatin1Char('\n')), today.out.count(QLatin1Char('\n')))
        << "the sample has events not done on earlier dates";
    EXPECT_FALSE(QFile::exists(settingsFile()));
}

// The TSV as rows of named cells.
QList<QHash<QString, QString>> tsvRecords(const QString& tsv)
{
    // Skipping empty parts removes the one after the final newline. takeFirst needs a line to
    // take, so the callers must pass the output of a run that wrote at least the header.
    QStringList lines = tsv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList header = lines.takeFirst().split(QLatin1Char('\t'));
    QList<QHash<QString, QString>> records;
    for (const QString& line : lines) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        QHash<QString, QString> record;
        // Cells are matched to names by position, so tests do not depend on the order of the
        // columns. value(i) gives an empty string where a line is shorter than the header.
        for (qsizetype i = 0; i < header.size(); ++i)
            record.insert(header[i], cells.value(i));
        records << record;
    }
    return records;
}

// Builds the database and user as the other outputs show them. For database Main and user ABC, "
// (" gives "Main (ABC" for a row, where the caller adds the closing parenthesis, and "/" gives
// "Main/ABC" for the printout. An empty user, which the TSV leaves blank, is shown there as "All".
QString dbWho(const QHash<QString, QString>& r, const char* separator)
{
    const QString who = r.value(QStringLiteral("who"));
    return r.value(QStringLiteral("database")) + QLatin1String(separator) +
           (who.isEmpty() ? QStringLiteral("All") : who);
}

// Python's icalendar, when a python3 that has it is found; else empty.
QString pythonWithICalendar()
{
    // The system's interpreter is tried first, because packages of the distribution are installed
    // for that one, while the python3 found on PATH can be another, such as that of a virtual
    // environment.
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import icalendar")});
        // All three are needed: the wait fails when there is no such interpreter, the exit code
        // means something only after a normal exit, and a failed import gives a code other than 0.
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return {};
}

// One line per VEVENT: UID, DTSTART, SUMMARY, LOCATION, CATEGORIES, whether DTEND is present,
// and the parser's complaints.
const char* const kReadICalendar = R"(
import sys, icalendar
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
for e in cal.walk('VEVENT'):
    cats = e.get('CATEGORIES')
    print('\t'.join([str(e['UID']), e.decoded('DTSTART').isoformat(), str(e.get('SUMMARY', '')),
                     str(e.get('LOCATION', '')), ','.join(str(c) for c in cats.cats) if cats else '',
                     'end' if 'DTEND' in e else '', ';'.join(str(x) for x in e.errors)]))
)";

// The TSV is the reference here, since it has named fields and plain ISO values. Rows, JSON,
// printout and iCalendar are each compared with it index by index, so a missing event, an extra
// one or another order fails as well as a wrong field.
TEST_F(HeadlessTest, RowsTsvJsonICalendarAndPdfNameTheSameEventsInTheSameOrder)
{
    const QStringList scope{QStringLiteral("--days"), QStringLiteral("21")};
    const auto list = [&](const char* format) {
        return vantrel(QStringList{QStringLiteral("--list"), QStringLiteral("--format"),
                                   QLatin1String(format)} +
                       scope);
    };
    const ProgramRun rows = list("rows");
    const ProgramRun tsv = list("tsv");
    const ProgramRun json = list("json");
    const ProgramRun ics = list("ics");
    for (const ProgramRun* r : {&rows, &tsv, &json, &ics})
        ASSERT_EQ(r->status, 0) << r->err.toStdString();
    const ProgramRun defaultForm = vantrel(QStringList{QStringLiteral("--list")} + scope);
    EXPECT_EQ(defaultForm.out, rows.out) << "rows is the default";

    const QList<QHash<QString, QString>> events = tsvRecords(tsv.out);
    // Without a fair number of events, the comparisons below could pass while proving little.
    ASSERT_GT(events.size(), 10);

    // The window's rows: Database (Who), Date, Time, Type, Company, Last Name, Summary.
    const QStringList rowLines = rows.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    // This has to stop the test, because the loop below uses one index for both lists.
    ASSERT_EQ(rowLines.size(), events.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QHash<QString, QString>& e = events[i];
        const QStringList cells = rowLines[i].split(QLatin1Char('\t'));
        const QString start = e.value(QStringLiteral("start"));
        // The expected row is built from the TSV's ISO values: date 2024-03-05 becomes "3/5/24"
        // and start 09:30:00 becomes "9:30:00 AM". An event without a start time has an empty time
        // cell, not midnight.
        EXPECT_EQ(
            cells,
            (QStringList{
                dbWho(e, " (") + QLatin1Char(')'),
                QLocale::c().toString(
                    QDate::fromString(e.value(QStringLiteral("date")), Qt::ISODate), kShortDate),
                start.isEmpty()
                    ? QString()
                    : QLocale::c().toString(QTime::fromString(start, Qt::ISODate), kLongTime),
                e.value(QStringLiteral("type")), e.value(QStringLiteral("company")),
                e.value(QStringLiteral("last_name")), e.value(QStringLiteral("summary"))}))
            << "event " << i;
    }

    // JSON: the same fields, null where the TSV cell is empty.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray array = doc[QStringLiteral("events")].toArray();
    ASSERT_EQ(array.size(), events.size());
    EXPECT_EQ(doc[QStringLiteral("period")][QStringLiteral("from")].toString(),
              QDate::currentDate().toString(Qt::ISODate));
    // No --user was given. A key that is missing altogether would read as undefined, which is not
    // equal to null, so the key has to be present.
    EXPECT_EQ(doc[QStringLiteral("user")], QJsonValue(QJsonValue::Null));
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QJsonObject o = array[i].toObject();
        for (const char* field : {"database", "who", "date", "start", "end", "type", "company",
                                  "first_name", "last_name", "where", "summary", "key"}) {
            const QString cell = events[i].value(QLatin1String(field));
            // For the same reason an empty field must be written as null and not left out. An
            // empty string in the JSON would fail too.
            EXPECT_EQ(o[QLatin1String(field)],
                      cell.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(cell))
                << "event " << i << ' ' << field;
        }
        const QString minutes = events[i].value(QStringLiteral("duration_min"));
        // Only the presence is compared, as the two formats name the field differently: the JSON
        // has a duration exactly where the TSV has minutes.
        EXPECT_EQ(o[QStringLiteral("duration")].isNull(), minutes.isEmpty());
    }

    // The printout: each block's Database/Who and Summary lines.
    const QString pdf = QDir(m_dir.path()).filePath(QStringLiteral("agenda.pdf"));
    ASSERT_EQ(vantrel(QStringList{QStringLiteral("--pdf"), pdf} + scope).status, 0);
    // The printout has no separators to split by, so its events are put together from two labelled
    // lines of each block.
    QStringList printed;
    QString pendingWho;
    for (const QString& line : pdfText(pdf).split(QLatin1Char('\n'))) {
        // Remembered until the block's Summary line completes the pair. The 14 and the 9 below are
        // the lengths of the labels with their colon and space.
        if (line.startsWith(QStringLiteral("Database/Who: ")))
            pendingWho = line.mid(14);
        else if (line.startsWith(QStringLiteral("Summary: ")))
            printed << pendingWho + QLatin1Char('|') + line.mid(9);
    }
    QStringList listed;
    for (const QHash<QString, QString>& e : events)
        listed << dbWho(e, "/") + QLatin1Char('|') + e.value(QStringLiteral("summary"));
    EXPECT_EQ(printed, listed);

    // iCalendar, parsed back event by event by Python's icalendar.
    const QString python = pythonWithICalendar();
    // Skipping leaves the test at this point. It stands after the other formats so that they are
    // compared even on a machine without the parser, and a failure found above still counts.
    if (python.isEmpty())
        GTEST_SKIP() << "python3-icalendar is not installed; the iCalendar file was not parsed";
    const QString file = QDir(m_dir.path()).filePath(QStringLiteral("agenda.ics"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(ics.out.toUtf8());
    }
    QProcess read;
    // With -c, Python puts the arguments after the script into sys.argv from index 1 on, where the
    // script looks for the file.
    read.start(python, {QStringLiteral("-c"), QLatin1String(kReadICalendar), file});
    ASSERT_TRUE(read.waitForFinished(60000));
    ASSERT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    const QStringList parsed = QString::fromUtf8(read.readAllStandardOutput())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(parsed.size(), events.size());
    QSet<QString> uids;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QHash<QString, QString>& e = events[i];
        const QStringList v = parsed[i].split(QLatin1Char('\t'));
        // The script prints seven fields for each event. Empty ones are kept, since only empty
        // lines were skipped above, so another count means that a tab got into a value.
        ASSERT_EQ(v.size(), 7) << parsed[i].toStdString();
        // The UID starts with the event's own key, which ties the entry to this very event and not
        // just to one with the same text.
        EXPECT_TRUE(v[0].startsWith(e.value(QStringLiteral("key")) + QLatin1Char('@')))
            << v[0].toStdString();
        uids.insert(v[0]);
        const QString start = e.value(QStringLiteral("start"));
        // An event with a start reads back as 2024-03-05T09:30:00 and one without as the bare
        // date, a whole-day entry. A time zone in DTSTART would add an offset to this text and
        // fail the comparison, so times must be written as local ones.
        EXPECT_EQ(v[1], e.value(QStringLiteral("date")) +
                            (start.isEmpty() ? QString() : QLatin1Char('T') + start));
        EXPECT_EQ(v[2], e.value(QStringLiteral("summary")));
        EXPECT_EQ(v[3], e.value(QStringLiteral("where")));
        EXPECT_EQ(v[4], e.value(QStringLiteral("type")));
        // An empty duration converts to 0, so events without a start, without a duration or with a
        // duration of 0 must all come without DTEND.
        EXPECT_EQ(v[5].isEmpty(),
                  start.isEmpty() || e.value(QStringLiteral("duration_min")).toInt() <= 0)
            << "an end only when the event lasts";
        // The parser tolerates some malformed properties and merely notes them in its list of
        // errors, so reading the file without a failure is not enough.
        EXPECT_EQ(v[6], QString()) << "event " << i;
    }
    EXPECT_EQ(uids.size(), events.size()) << "every UID differs";
    const ProgramRun again = list("ics");
    // The text between the first and the second "UID:" is cut at the carriage return that ends an
    // iCalendar line, which leaves the first event's UID. A calendar program that imports the file
    // again relies on it to update the entry instead of adding another.
    EXPECT_EQ(again.out.section(QStringLiteral("UID:"), 1, 1).section(QLatin1Char('\r'), 0, 0),
              ics.out.section(QStringLiteral("UID:"), 1, 1).section(QLatin1Char('\r'), 0, 0))
        << "UIDs are stable from one export to the next";
}

// Checks the export with a real calendar program: imports a week, then asks for a single day and
// expects that day's summaries. The TSV of the same seven days supplies them.
TEST_F(HeadlessTest, ICalendarImportsIntoKhalAndListsTheDayBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("khal")).isEmpty())
        GTEST_SKIP() << "khal is not installed";
    const ProgramRun ics =
        vantrel({QStringLiteral("--list"), QStringLiteral("--format"), QStringLiteral("ics"),
                 QStringLiteral("--days"), QStringLiteral("7")});
    const ProgramRun tsv =
        vantrel({QStringLiteral("--list"), QStringLiteral("--format"), QStringLiteral("tsv"),
                 QStringLiteral("--days"), QStringLiteral("7")});
    ASSERT_EQ(ics.status, 0) << ics.err.toStdString();
    const QList<QHash<QString, QString>> events = tsvRecords(tsv.out);
    ASSERT_FALSE(events.isEmpty());
    // The busiest day of the week.
    QHash<QString, QStringList> byDay;
    for (const QHash<QString, QString>& e : events)
        byDay[e.value(QStringLiteral("date"))] << e.value(QStringLiteral("summary"));
    QString day;
    // Picks the day with the most events. With 3 on one day and 5 on another, the second wins. On
    // a tie the order of the hash decides, which may change between runs, but the check holds for
    // either day.
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        if (day.isEmpty() || it.value().size() > byDay[day].size())
            day = it.key();

    // A khal of its own: a configuration and a calendar folder in a temporary home.
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral(".config/khal"));
    QDir(home.path()).mkpath(QStringLiteral("calendar"));
    {
        QFile config(home.filePath(QStringLiteral(".config/khal/config")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // One calendar in the temporary folder, with ISO formats set, so that khal understands the
        // day taken from the TSV, such as 2024-03-05, when it is passed on the command line.
        config.write(("[calendars]\n[[agenda]]\npath = " + home.filePath("calendar").toUtf8() +
                      "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                      "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                      "longdatetimeformat = %Y-%m-%d %H:%M\n"));
        QFile file(home.filePath(QStringLiteral("agenda.ics")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The configuration and the export both reach the disk when this block closes them, before
        // khal is started.
        file.write(ics.out.toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The XDG variables take precedence over the folders below HOME. If they stayed set, khal
    // would use the configuration and data of the person running the tests.
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    // Hands back the exit code together with stdout and stderr as one text, so that a warning
    // cannot go unnoticed on either stream.
    const auto khal = [&](const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("khal"), arguments);
        p.waitForFinished(120000);
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()) +
                                           QString::fromUtf8(p.readAllStandardError())};
    };
    // In batch mode khal imports without asking about each event. A question would wait for an
    // answer that nobody gives here.
    const auto [imported, importText] = khal({QStringLiteral("import"), QStringLiteral("--batch"),
                                              home.filePath(QStringLiteral("agenda.ics"))});
    ASSERT_EQ(imported, 0) << importText.toStdString();
    EXPECT_EQ(importText, QString()) << "imported without a warning";
    // Prints the title alone for each event, and an empty day heading, whose blank line is dropped
    // below. The range of 1d keeps the following days out.
    const auto [listed, listText] =
        khal({QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("{title}"),
              QStringLiteral("--day-format"), QString(), day, QStringLiteral("1d")});
    ASSERT_EQ(listed, 0) << listText.toStdString();
    QStringList titles = listText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList expected = byDay[day];
    // Both lists are sorted because khal may order the events of a day differently from the
    // agenda. Equal titles stay in the lists, so an event lost or imported twice still shows.
    titles.sort();
    expected.sort();
    EXPECT_EQ(titles, expected) << day.toStdString();
}

} // namespace

// The command-line modes on a sample installation, run as the real program: the agenda gives
// the window's rows, errors end with status 1, and only the start-up print writes settings.

#include "platform/DateFormats.h"
#include "platform/System.h"
#include "schedulewindow/ScheduleWindow.h"
#include "startup/Headless.h"
#include "startup/Installation.h"
#include "support/PrintQString.h"
#include "support/ScopedEnv.h"
#include "tables/Tables.h"
#include "widgets/StringGrid.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kShortDate = QStringLiteral("M/d/yy");
const QString kLongTime = QStringLiteral("h:mm:ss AP");

struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QProcess host;
        host.start(QStringLiteral(VANTREL_SAMPLE_HOST),
                   {m_dir.path(), QStringLiteral("--events"), QStringLiteral("600")});
        ASSERT_TRUE(host.waitForFinished(60000));
        ASSERT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    }

    ProgramRun vantrel(const QStringList& arguments, const QString& home = {}) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VANTREL_HOME"), home.isEmpty() ? m_dir.path() : home);
        env.insert(QStringLiteral("VANTREL_SHORT_DATE"), kShortDate);
        env.insert(QStringLiteral("VANTREL_LONG_TIME"), kLongTime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VANTREL_PROGRAM), arguments);
        ProgramRun r;
        if (!p.waitForFinished(120000))
            return r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString settingsFile() const
    {
        return QDir(m_dir.path()).filePath(QStringLiteral("vantrel.INI"));
    }

    QTemporaryDir m_dir;
};

TEST_F(HeadlessTest, AgendaGivesTheWindowsRowsAndWritesNoSettings)
{
    const ProgramRun list =
        vantrel({QStringLiteral("--list"), QStringLiteral("--days"), QStringLiteral("14")});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    QStringList lines = list.out.split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    if (lines.last().isEmpty())
        lines.removeLast();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Displaying events from ")));
    EXPECT_GT(lines.size(), 2) << "the sample has events in the next two weeks";
    EXPECT_FALSE(QFile::exists(settingsFile()));

    // The window on the same installation, with the same day count.
    const testsupport::ScopedEnv home("VANTREL_HOME", m_dir.path().toStdString());
    DateFormats::setFormats(kShortDate, kLongTime);
    Session().reset();
    Installation::prepareSession(Session(), m_dir.path() + QLatin1Char('/'));
    {
        // The window keeps its settings under this program's own name.
        QFile ini(SystemServices::settingsPath());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[System]\r\nDays=14\r\n");
    }
    QStringList windowLines;
    {
        TFrmCheck window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 300 && !window.formShown(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(window.formShown());
        windowLines << window.Panel1->text();
        for (int row = 1; row < window.StringGrid1->RowCount(); ++row) {
            QStringList cells;
            for (int col = 0; col < 7; ++col)
                cells << escapeCell(window.StringGrid1->Cells(col, row));
            if (cells.join(QString()).isEmpty())
                continue;
            windowLines << cells.join(QLatin1Char('\t'));
        }
        window.close();
    }
    DateFormats::setFormats({}, {});
    EXPECT_EQ(lines, windowLines);
}

TEST_F(HeadlessTest, UserOptionRestrictsTheAgenda)
{
    const ProgramRun all =
        vantrel({QStringLiteral("--list"), QStringLiteral("--days"), QStringLiteral("60")});
    const ProgramRun abc =
        vantrel({QStringLiteral("--list"), QStringLiteral("--days"), QStringLiteral("60"),
                 QStringLiteral("--user"), QStringLiteral("abc")});
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    ASSERT_EQ(abc.status, 0) << abc.err.toStdString();
    const QStringList rows = abc.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    ASSERT_FALSE(rows.isEmpty());
    for (const QString& row : rows)
        EXPECT_TRUE(row.section(QLatin1Char('\t'), 0, 0)
                        .endsWith(QStringLiteral("(ABC)"), Qt::CaseInsensitive))
            << row.toStdString();
    EXPECT_LT(rows.size(), all.out.count(QLatin1Char('\n')) - 1);
}

struct ErrorCase {
    const char* name;
    QStringList arguments;
    bool emptyHome;
    const char* message;
};

class HeadlessErrorTest : public HeadlessTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(HeadlessErrorTest, EndsWithStatusOneAndAClearMessage)
{
    QTemporaryDir empty;
    const ProgramRun r =
        vantrel(GetParam().arguments, GetParam().emptyHome ? empty.path() : QString());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String(GetParam().message))) << r.err.toStdString();
    EXPECT_LT(r.err.size(), 2000) << "a message, not an echo of everything given";
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownUser", {"--list", "--user", "ZZZ"}, false, R"(unknown user "ZZZ")"},
        ErrorCase{"UnknownUserWithANewline",
                  {"--list", "--user", "A\nB"},
                  false,
                  R"(unknown user "A\nB")"},
        ErrorCase{"UnknownUserOf100KB",
                  {"--list", "--user", QString(100000, u'A')},
                  false,
                  "AAA\"... (100000 characters)"},
        ErrorCase{"DaysTooLow", {"--list", "--days", "0"}, false, "1 to 365"},
        ErrorCase{"DaysTooHigh", {"--list", "--days", "366"}, false, "1 to 365"},
        ErrorCase{"DaysNotANumber", {"--list", "--days", "many"}, false, "1 to 365"},
        ErrorCase{"NoInstallation", {"--list"}, true, "MELDB"},
        ErrorCase{"NoInstallationPdf", {"--pdf", "x.pdf"}, true, "MELDB"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HeadlessTest, PdfIsAnExportAndStartupPrintRunsOnceADay)
{
    const QString pdf = QDir(m_dir.path()).filePath(QStringLiteral("agenda.pdf"));
    const ProgramRun exported =
        vantrel({QStringLiteral("--pdf"), pdf, QStringLiteral("--days"), QStringLiteral("30")});
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString body = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(body.contains(QStringLiteral("Calendar for Displaying events from")))
        << body.left(300).toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Databases printed. For All users")));
    EXPECT_FALSE(QFile::exists(settingsFile())) << "an export stamps nothing";

    const QString first = QDir(m_dir.path()).filePath(QStringLiteral("first.pdf"));
    const ProgramRun morning =
        vantrel({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), first});
    ASSERT_EQ(morning.status, 0) << morning.err.toStdString();
    EXPECT_TRUE(QFile::exists(first));
    QFile ini(settingsFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(ini.readAll())
                    .contains(QStringLiteral("Today=") +
                              QLocale::c().toString(QDate::currentDate(), kShortDate)));
    ini.close();

    const QString second = QDir(m_dir.path()).filePath(QStringLiteral("second.pdf"));
    const ProgramRun again =
        vantrel({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), second});
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_FALSE(QFile::exists(second)) << "printed twice on one day";
}

} // namespace

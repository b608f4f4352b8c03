// The day's print against what the world does to it, run as the real program on a sample
// installation: a start-up print killed after its claim or in the middle of its pages, asked
// to stop, stopped by a file-size limit, or started with a date format that cannot be read
// back. The day is printed once, by the next start when a print did not end, and no partial
// PDF is ever left under the name asked for.

#include "support/PrintQString.h"
#include "support/ProcessRun.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>

namespace {

const QString kShortDate = QStringLiteral("M/d/yy");

// In the child: no file of the program may grow past 64 KiB, as on a disk nearly full.
void limitFileSize()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

struct ProgramRun {
    int status = -1; // -1: ended by a signal
    QString err;
    QByteArray out;
};

class DayPrintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Enough events over a year for a print that lasts long enough to be caught in it.
        s_host = new QTemporaryDir;
        QProcess host;
        host.start(QStringLiteral(VANTREL_SAMPLE_HOST),
                   {s_host->path(), QStringLiteral("--events"), QStringLiteral("6000")});
        ASSERT_TRUE(host.waitForFinished(120000));
        ASSERT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_host;
        s_host = nullptr;
    }
    void SetUp() override
    {
        for (const QString& name : QDir(s_host->path()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QDir(s_host->path()).filePath(name), path(name)));
        for (const QString& sub : {QStringLiteral("data"), QStringLiteral("net")}) {
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(sub));
            const QDir from(QDir(s_host->path()).filePath(sub));
            for (const QString& name : from.entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(from.filePath(name), path(sub + u'/' + name)));
        }
        writeSettings("[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n");
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QProcessEnvironment& extra = {},
                                    const std::function<void()>& inChild = {}) const
    {
        auto p = std::make_unique<QProcess>();
        if (inChild)
            p->setChildProcessModifier(inChild);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VANTREL_HOME"), m_dir.path());
        env.insert(QStringLiteral("VANTREL_SHORT_DATE"), kShortDate);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(VANTREL_PROGRAM), arguments);
        return p;
    }
    static ProgramRun finish(QProcess& p)
    {
        const testsupport::ProcessRun r = testsupport::finishProcess(p);
        return {r.status, testsupport::ownLines(r.err), r.out};
    }
    QStringList printArguments() const
    {
        return {QStringLiteral("--startup-print"), QStringLiteral("--pdf"), pdf(),
                QStringLiteral("--days"), QStringLiteral("365")};
    }
    ProgramRun print(const QProcessEnvironment& extra = {}) const
    {
        return finish(*start(printArguments(), extra));
    }

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    QString pdf() const { return path(QStringLiteral("out/day.pdf")); }
    void writeSettings(const QByteArray& text) const
    {
        QFile file(path(QStringLiteral("vantrel.INI")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("out")));
    }
    QByteArray settings() const
    {
        QFile file(path(QStringLiteral("vantrel.INI")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    // Every file in the PDF's directory: a partial PDF or a temporary one left behind shows.
    QStringList outFiles() const
    {
        return QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden);
    }
    static QString today() { return QLocale::c().toString(QDate::currentDate(), kShortDate); }

    // Waits until `ready` holds or the program ends; false when it ended first.
    static bool waitFor(QProcess& p, const std::function<bool()>& ready)
    {
        if (!p.waitForStarted(30000))
            return false;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (ready())
                return p.state() == QProcess::Running;
            if (p.state() != QProcess::Running || p.waitForFinished(1))
                return false;
        }
        return false;
    }

    static QTemporaryDir* s_host;
    QTemporaryDir m_dir;
};

QTemporaryDir* DayPrintTest::s_host = nullptr;

TEST_F(DayPrintTest, AKilledStartupPrintIsPrintedByTheNextStart)
{
    // Killed once it holds the day, or once it is in the middle of its pages (a while after
    // the claim, before any PDF has its name): the day was never printed, so the next start
    // prints it, and the one after that finds it done.
    struct Case {
        const char* name;
        int afterClaimMs;
    };
    for (const Case c : {Case{"right after the claim", 0}, Case{"during the print", 120}}) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            writeSettings("[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n");
            auto p = start(printArguments());
            ASSERT_TRUE(waitFor(*p, [&] {
                return settings().contains("Today=" + today().toUtf8());
            })) << "the print ended before it was seen to claim the day";
            if (c.afterClaimMs)
                QThread::msleep(static_cast<unsigned long>(c.afterClaimMs));
            ASSERT_EQ(p->state(), QProcess::Running) << "the print ended before the kill";
            ASSERT_FALSE(QFile::exists(pdf())) << "the print ended before the kill";
            ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
            EXPECT_EQ(finish(*p).status, -1);
            EXPECT_TRUE(settings().contains("Today=" + today().toUtf8())) << settings().data();
            EXPECT_EQ(outFiles(), QStringList()) << "nothing of the killed print is left";

            const ProgramRun next = print();
            EXPECT_EQ(next.status, 0) << next.err.toStdString();
            EXPECT_TRUE(next.err.startsWith(QStringLiteral("vantrel: printed ")))
                << next.err.toStdString();
            EXPECT_EQ(outFiles(), QStringList{QStringLiteral("day.pdf")});
            EXPECT_TRUE(settings().contains("TodayDone=TRUE")) << settings().data();
            const ProgramRun third = print();
            EXPECT_EQ(third.err, QStringLiteral("vantrel: already printed today\n"));
            QFile::remove(pdf());
        }
    }
}

TEST_F(DayPrintTest, AStartupPrintThatCannotEndGivesTheDayBackAndLeavesNoFile)
{
    // A request to stop in the middle of the pages, and a file-size limit that the PDF passes
    // (the settings file stays below it): the print ends with status 1 and its reason, the day
    // is as it was, and no PDF is there, not even a partial one.
    struct Case {
        const char* name;
        bool terminate;
        const char* reason;
    };
    for (const Case c : {Case{"SIGTERM", true, "stopped by SIGTERM"},
                         Case{"file-size limit", false, "File too large"}}) {
        SCOPED_TRACE(c.name);
        const QByteArray before = "[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n";
        writeSettings(before);
        std::unique_ptr<QProcess> p;
        if (c.terminate) {
            p = start(printArguments());
            ASSERT_TRUE(
                waitFor(*p, [&] { return settings().contains("Today=" + today().toUtf8()); }));
            QThread::msleep(100);
            ASSERT_FALSE(QFile::exists(pdf())) << "the print ended before the signal";
            ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        } else {
            p = start(printArguments(), {}, limitFileSize);
        }
        const ProgramRun r = finish(*p);
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("printed "))) << r.err.toStdString();
        EXPECT_EQ(outFiles(), QStringList());
        EXPECT_TRUE(settings().contains("Today=1/1/20")) << settings().data();
        // Given back: the next start prints the day.
        const ProgramRun next = print();
        EXPECT_EQ(next.status, 0) << next.err.toStdString();
        EXPECT_EQ(outFiles(), QStringList{QStringLiteral("day.pdf")});
        QFile::remove(pdf());
    }
}

TEST_F(DayPrintTest, APdfOnStdoutThatCannotBeWrittenWholeFails)
{
    // The PDF is made in TMPDIR before it goes to stdout; past the size limit there, nothing
    // goes to stdout and the run fails with the reason.
    const auto p = start({QStringLiteral("--pdf"), QStringLiteral("-"), QStringLiteral("--days"),
                          QStringLiteral("365")},
                         {}, limitFileSize);
    const ProgramRun r = finish(*p);
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("File too large"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.size() << " bytes on stdout";
}

TEST_F(DayPrintTest, ADateFormatThatDoesNotReadBackIsRefusedAndTheDayPrintsOnce)
{
    for (const char* pattern : {"dd", "MMMM", "yyyy", "'x'", "yy/M", "M/d"}) {
        SCOPED_TRACE(pattern);
        writeSettings("[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n");
        QProcessEnvironment env;
        env.insert(QStringLiteral("VANTREL_SHORT_DATE"), QString::fromLatin1(pattern));
        const ProgramRun first = print(env);
        EXPECT_EQ(first.status, 0) << first.err.toStdString();
        EXPECT_TRUE(first.err.contains(QStringLiteral("the date format \"%1\" (VANTREL_SHORT_DATE) "
                                                      "does not read back")
                                           .arg(QLatin1String(pattern))))
            << first.err.toStdString();
        // The day is stored in a form that reads back (the locale's, C here: M/d/yy).
        EXPECT_TRUE(settings().contains("Today=" + today().toUtf8())) << settings().data();
        QFile::remove(pdf());
        const ProgramRun second = print(env);
        EXPECT_TRUE(second.err.endsWith(QStringLiteral("vantrel: already printed today\n")))
            << second.err.toStdString();
        EXPECT_FALSE(QFile::exists(pdf()));
    }
}

} // namespace

// The once-a-day start-up print run as the real program on a sample installation: it follows
// AutoPrint, prints nothing for an empty EVENT.DB, claims the day before printing so that two
// copies sharing one settings file print once, and prints nothing when the day cannot be
// recorded.

#include "support/PrintQString.h"
#include "support/ProcessRun.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Handed to the program through VANTREL_SHORT_DATE and used by today(), so that the stamp it
// writes can be compared as text: 1 January 2020 is 1/1/20.
const QString kShortDate = QStringLiteral("M/d/yy");
// Serves as both user id and group id, in the chown call and in the setpriv arguments.
constexpr unsigned kNobody = 65534;

struct ProgramRun {
    int status = -1;
    QString err;
};

// Each test gets its own installation with 300 events. run() is start() followed by finish(); a
// test that needs two programs alive at once calls the two halves itself and keeps the processes
// in between.
class StartupPrintTest : public ::testing::Test {
protected:
    // QTemporaryDir opens its directory to the owner alone. Without the added read and execute
    // bits, a program started as nobody could not enter it.
    void SetUp() override
    {
        makeHost(m_dir.path(), QStringLiteral("300"));
        // Others may read the installation, as they may an installed one.
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    }

    // Takes the directory as an argument so that a test can build a second installation beside the
    // fixture's. It returns void because ASSERT needs that, and a failed ASSERT ends only this
    // helper.
    static void makeHost(const QString& dir, const QString& events)
    {
        QProcess host;
        host.start(QStringLiteral(VANTREL_SAMPLE_HOST), {dir, QStringLiteral("--events"), events});
        ASSERT_TRUE(host.waitForFinished(60000));
        ASSERT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    }

    // Returns without waiting for the program to end. The caller owns the process and must hold it
    // until finish(), since destroying a QProcess kills a program that is still running.
    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QProcessEnvironment& extra = {},
                                    const std::function<void()>& inChild = {}) const
    {
        auto p = std::make_unique<QProcess>();
        if (inChild)
            p->setChildProcessModifier(inChild);
        // Built in layers, the later ones winning: the test's own environment, then the fixture's
        // values, then extra. A test can therefore replace even VANTREL_HOME.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VANTREL_HOME"), m_dir.path());
        env.insert(QStringLiteral("VANTREL_SHORT_DATE"), kShortDate);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        // A switch for this helper only: it is read here and removed before the environment is
        // passed on, so the program does not see it.
        const bool asNobody =
            env.value(QStringLiteral("VANTREL_AS_USER")) == QLatin1String("nobody");
        env.remove(QStringLiteral("VANTREL_AS_USER"));
        p->setProcessEnvironment(env);
        // setpriv changes the ids and then executes the program in its own place, so exit status
        // and error output are the program's. Clearing the groups drops the supplementary ones,
        // which could still grant access, and "--" ends setpriv's options so that ours reach the
        // program.
        if (asNobody)
            p->start(QStringLiteral("setpriv"),
                     QStringList{QStringLiteral("--reuid=%1").arg(kNobody),
                                 QStringLiteral("--regid=%1").arg(kNobody),
                                 QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                 QStringLiteral(VANTREL_PROGRAM)} +
                         arguments);
        else
            p->start(QStringLiteral(VANTREL_PROGRAM), arguments);
        return p;
    }
    static ProgramRun finish(QProcess& p)
    {
        const testsupport::ProcessRun r = testsupport::finishProcess(p);
        // Only the program's own lines: Qt's notes about the session are not what is tested.
        return {r.status, testsupport::ownLines(r.err)};
    }
    ProgramRun run(const QStringList& arguments, const QProcessEnvironment& extra = {}) const
    {
        // The temporary process lives until the end of the full expression, so it is still there
        // while finish() waits on it.
        return finish(*start(arguments, extra));
    }

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    // Replaces the whole file. The local QFile closes on return, so the text is written out before
    // a program is started.
    void writeSettings(const QByteArray& text) const
    {
        QFile file(path(QStringLiteral("vantrel.INI")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The marker stands for a file that cannot be opened, which keeps a missing file distinct from
    // an empty one when two readings are compared.
    QByteArray settings() const
    {
        QFile file(path(QStringLiteral("vantrel.INI")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    // The C locale keeps the text independent of the language the tests run under.
    static QString today() { return QLocale::c().toString(QDate::currentDate(), kShortDate); }

    QTemporaryDir m_dir;
};

TEST_F(StartupPrintTest, FollowsPrintOnStartupAndSaysWhatItDid)
{
    struct Case {
        const char* name;
        const char* settings; // nullptr: no settings file
        // Whether a PDF must exist afterwards.
        bool prints;
        // The beginning of the expected error output; a printing run goes on with its counts and
        // the path.
        const char* said;
        // Whether the settings must hold today's date afterwards; if not, they must be unchanged
        // byte for byte.
        bool stamps;
    };
    for (const Case c : {
             Case{.name = "no settings",
            .settings = nullptr,
            .prints = false,
            .said = "vantrel: Print on startup is off\n",
            .stamps = false},
             Case{.name = "FALSE",
             .settings = "[System]\r\nAutoPrint=FALSE\r\n",
             .prints = false,
             .said = "vantrel: Print on startup is off\n",
             .stamps = false},
             Case{.name = "lower-case true",
             .settings = "[System]\r\nAutoPrint=true\r\n",
             .prints = false,
             .said = "vantrel: Print on startup is off\n",
             .stamps = false},
             Case{.name = "TRUE",
             .settings = "[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n",
             .prints = true,
             .said = "vantrel: printed ",
             .stamps = true},
             Case{.name = "TRUE, printed today",
             .settings = "[System]\r\nAutoPrint=TRUE\r\n",
             .prints = false,
             .said = "vantrel: already printed today\n",
             .stamps = true},
         }) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(QStringLiteral("vantrel.INI")));
        // Today's date cannot stand in the constant table, so the case whose name ends in "today"
        // gets its Today line appended here. Renaming that case would drop the line and make the
        // print due.
        if (c.settings)
            writeSettings(QByteArray(c.settings) + (QByteArray(c.name).endsWith("today")
                                                        ? "Today=" + today().toUtf8() + "\r\n"
                                                        : QByteArray()));
        const QByteArray before = settings();
        const QString pdf = path(QStringLiteral("day.pdf"));
        // A PDF left by an earlier case would otherwise count as printed.
        QFile::remove(pdf);
        const ProgramRun r = run({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), pdf});
        // Declining to print is a normal outcome, so all five cases end with status 0.
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(QFile::exists(pdf), c.prints);
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.said))) << r.err.toStdString();
        if (c.prints) {
            // The pattern is anchored at both ends and the dot does not match a line break, so
            // this must be the only line. The optional "s" admits a single event or page.
            EXPECT_TRUE(r.err.contains(QRegularExpression(
                QStringLiteral("^vantrel: printed \\d+ events? on \\d+ pages? to .*day\\.pdf\n$"))))
                << r.err.toStdString();
        }
        if (c.stamps)
            EXPECT_TRUE(settings().contains("Today=" + today().toUtf8())) << settings().data();
        else
            EXPECT_EQ(settings(), before) << "a print that is off writes nothing";
    }
}

TEST_F(StartupPrintTest, AnEmptyEventTablePrintsAndStampsNothing)
{
    QTemporaryDir empty;
    makeHost(empty.path(), QStringLiteral("0"));
    QFile file(QDir(empty.path()).filePath(QStringLiteral("vantrel.INI")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[System]\r\nAutoPrint=TRUE\r\n");
    file.close();
    const QString pdf = QDir(empty.path()).filePath(QStringLiteral("day.pdf"));
    // Given as extra, this replaces the fixture's directory with the empty installation.
    QProcessEnvironment env;
    env.insert(QStringLiteral("VANTREL_HOME"), empty.path());
    const ProgramRun r =
        run({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), pdf}, env);
    EXPECT_EQ(r.status, 3) << r.err.toStdString(); // nothing to print
    EXPECT_EQ(r.err, QStringLiteral("vantrel: printed nothing: EVENT.DB holds no events\n"));
    EXPECT_FALSE(QFile::exists(pdf));
    // The same QFile is opened again once the program has ended. Equal bytes mean that no date was
    // stamped, so the day remains open for a print once there are events.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[System]\r\nAutoPrint=TRUE\r\n");
}

TEST_F(StartupPrintTest, TwoCopiesSharingOneSettingsFilePrintOnce)
{
    // Rounds, since one round may by chance start the copies one after the other.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Written anew each round, because the round before stamped today's date; the old date
        // makes a print due again.
        writeSettings("[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n");
        std::array<QString, 2> pdfs = {path(QStringLiteral("a.pdf")),
                                       path(QStringLiteral("b.pdf"))};
        for (const QString& pdf : pdfs)
            QFile::remove(pdf);
        std::array<std::unique_ptr<QProcess>, 2> copies;
        // Both copies are started before either is waited for; calling run() twice would put them
        // in sequence and test no contention.
        for (std::size_t i = 0; i < copies.size(); ++i)
            copies[i] =
                start({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), pdfs[i]});
        int printed = 0, declined = 0;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            const ProgramRun r = finish(*copies[i]);
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            // The existence test adds 0 or 1.
            printed += QFile::exists(pdfs[i]);
            // Compared whole, so the copy that declines may say nothing else.
            declined += r.err == QStringLiteral("vantrel: already printed today\n");
        }
        // Both counts are needed: a copy that neither printed nor declined would leave one of them
        // short.
        EXPECT_EQ(printed, 1);
        EXPECT_EQ(declined, 1);
        EXPECT_TRUE(settings().contains("Today=" + today().toUtf8()));
    }
}

TEST_F(StartupPrintTest, ASettingsFileThatCannotBeWrittenHandsTheDayToTheUsersStateFile)
{
    // A settings file that this user may read but not write, in a directory where no lock file
    // can be made (a read-only program share). Root writes anything, so as root the program
    // runs as the user nobody.
    writeSettings("[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n");
    QTemporaryDir out; // where the PDFs and the user's state go: writable for everyone
    // Each hex digit of Qt's permissions is one class (owner, current user, group, others), and 7
    // is read, write and execute.
    ASSERT_TRUE(QFile::setPermissions(out.path(), QFileDevice::Permissions(0x7777)));
    QProcessEnvironment env;
    // The state directory does not exist yet: the program has to create it, along with the vantrel
    // directory inside it.
    env.insert(QStringLiteral("XDG_STATE_HOME"), out.path() + QStringLiteral("/state"));
    // Execute without write on a directory lets files in it be opened by name, but none be
    // created, renamed or removed.
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther | QFileDevice::ExeOwner |
                                              QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(path(QStringLiteral("PASSWORDS"))).constData(), kNobody,
                          kNobody),
                  0);
        // start() turns this into a setpriv call. Without root the program simply runs as the
        // current user, whom the permissions already bind.
        env.insert(QStringLiteral("VANTREL_AS_USER"), QStringLiteral("nobody"));
    }
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("vantrel.INI")),
                                      QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(m_dir.path(), readOnly));
    // Two copies at once on this machine, then a later start: one print between them.
    std::array<QString, 3> pdfs;
    // Entries 0 and 1 are the copies started together, entry 2 the later start.
    std::array<ProgramRun, 3> runs;
    std::array<std::unique_ptr<QProcess>, 2> copies;
    for (std::size_t i = 0; i < pdfs.size(); ++i)
        pdfs[i] = QDir(out.path()).filePath(QStringLiteral("day%1.pdf").arg(i));
    for (std::size_t i = 0; i < copies.size(); ++i)
        copies[i] =
            start({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), pdfs[i]}, env);
    // Both copies must have ended before the third run begins, so that it meets a day already
    // recorded.
    for (std::size_t i = 0; i < copies.size(); ++i)
        runs[i] = finish(*copies[i]);
    runs[2] = run({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), pdfs[2]}, env);
    // Write permission comes back so that QTemporaryDir can delete the contents, and it does so
    // ahead of the ASSERTs below, which may leave the test early.
    QFile::setPermissions(m_dir.path(), readOnly | QFileDevice::WriteOwner);
    int printed = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].status, 0) << runs[i].err.toStdString();
        // No PDF means that this run declined. Only the end of its output is compared, so other
        // lines may come first.
        if (!QFile::exists(pdfs[i])) {
            EXPECT_TRUE(runs[i].err.endsWith(QStringLiteral("vantrel: already printed today\n")))
                << runs[i].err.toStdString();
            continue;
        }
        ++printed;
        // Told once, in the program's one form: which file could not be written, and where
        // the day went instead; then what was printed.
        const QStringList lines = runs[i].err.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << runs[i].err.toStdString();
        EXPECT_TRUE(
            lines[0].startsWith(QStringLiteral("vantrel: The day's print is recorded in ")) &&
            lines[0].contains(path(QStringLiteral("vantrel.INI"))) &&
            lines[0].contains(out.path() + QStringLiteral("/state/vantrel/state.INI")))
            << runs[i].err.toStdString();
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("vantrel: printed ")))
            << runs[i].err.toStdString();
    }
    // Counted over all three runs: the two rivals and the later start.
    EXPECT_EQ(printed, 1);
    // The old date still stands here, so only the state file can have told the other runs that the
    // day was taken.
    EXPECT_EQ(settings(), "[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n");
    QFile state(out.path() + QStringLiteral("/state/vantrel/state.INI"));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QByteArray stored = state.readAll();
    EXPECT_TRUE(stored.contains("Today=" + today().toUtf8()) && stored.contains("TodayDone=TRUE"))
        << stored.data();
}

TEST_F(StartupPrintTest, ASettingsWriteThatDoesNotReachTheDiskPrintsNothing)
{
    // These 40 bytes (10 + 16 + 14) are well over the 16-byte limit set below, so the settings
    // cannot be written out again in full.
    const QByteArray before = "[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n";
    writeSettings(before);
    const QString pdf = path(QStringLiteral("day.pdf"));
    // No file of the program may grow past 16 bytes, as on a disk with that little room left:
    // the day's claim fails at the device, after the settings file was opened and read.
    const auto p = start({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), pdf}, {}, [] {
        // By default SIGXFSZ ends the process. An ignored signal stays ignored across exec, so the
        // write fails with "File too large" instead and the program can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // Read first so that the hard limit is kept and only the soft one lowered. The limit
        // covers regular files, not pipes, so the error output still arrives.
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const ProgramRun r = finish(*p);
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(pdf));
    const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("vantrel: The start-up print did not run")) &&
                lines[0].contains(QStringLiteral("Cannot write %1: File too large")
                                      .arg(path(QStringLiteral("vantrel.INI")))))
        << r.err.toStdString();
    // The failed write must leave the old text whole, not cut off at 16 bytes.
    EXPECT_EQ(settings(), before);
    // Nothing else whose name begins with vantrel.INI, such as a half-written copy, may remain
    // beside it.
    EXPECT_EQ(
        QDir(m_dir.path()).entryList({QStringLiteral("vantrel.INI*")}, QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("vantrel.INI")});
}

TEST_F(StartupPrintTest, APdfThatCannotBeWrittenIsNamed)
{
    writeSettings("[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\n");
    // The directory is missing, so the print fails only when the PDF is to be created.
    const QString pdf = QStringLiteral("/nonexistent/dir/a.pdf");
    const ProgramRun r = run({QStringLiteral("--startup-print"), QStringLiteral("--pdf"), pdf});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(pdf)) << r.err.toStdString();
    // With the old date back in the settings, a later start on the same day can try again.
    EXPECT_TRUE(settings().contains("Today=1/1/20"))
        << "the claim is given back: " << settings().data();
}

} // namespace

namespace {

TEST_F(StartupPrintTest, WhereNamesEveryPathOfASystemInstallation)
{
    QTemporaryDir xdg;
    // Here the configuration lies outside the fixture's directory, which supplies only the copied
    // files and the tables.
    const QString config = xdg.path() + QStringLiteral("/config/vantrel");
    ASSERT_TRUE(QDir().mkpath(config));
    for (const QString& name : {QStringLiteral("NETDIR.INI"), QStringLiteral("PASSWORDS")})
        ASSERT_TRUE(QFile::copy(path(name), config + u'/' + name));
    QFile engine(config + QStringLiteral("/DBENGINE.INI"));
    ASSERT_TRUE(engine.open(QIODevice::WriteOnly));
    // The alias leads back to the fixture's data directory, so the "host tables" line must name a
    // path outside the XDG tree.
    engine.write(("[Aliases]\nMELDB=" + path(QStringLiteral("data")) + "\n").toUtf8());
    engine.close();
    QProcessEnvironment env;
    // Replaces the installation directory that start() would otherwise set.
    env.insert(QStringLiteral("VANTREL_HOME"), QString());
    // Each variable gets a subdirectory of its own, so every expected line shows which one the
    // program took the path from.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), xdg.path() + QStringLiteral("/etc"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), xdg.path() + QStringLiteral("/cache"));
    // The answer comes on standard output, which finish() does not return, so this test waits for
    // the process and reads it directly.
    auto p = start({QStringLiteral("--where")}, env);
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p->readAllStandardOutput()).split(u'\n');
    const QString root = xdg.path();
    // Each entry must equal a whole line, in whatever order they come. The settings line says
    // "(not there)" because this test creates no vantrel.INI.
    for (const QString& expected : {
             QStringLiteral("installation: system (DBENGINE.INI in %1/config/vantrel/)").arg(root),
             QStringLiteral("searched: %1/config/vantrel, %1/etc/vantrel, /etc/vantrel").arg(root),
             QStringLiteral("DBENGINE.INI: %1/config/vantrel/DBENGINE.INI").arg(root),
             QStringLiteral("PASSWORDS: %1/config/vantrel/PASSWORDS").arg(root),
             QStringLiteral("settings: %1/config/vantrel/vantrel.INI (not there)").arg(root),
             QStringLiteral("host tables: %1").arg(path(QStringLiteral("data"))),
         })
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n"
                                              << lines.join(u'\n').toStdString();
    // Only the beginning is compared; what follows priv/ is left open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
        return l.startsWith(QStringLiteral("private directory: %1/cache/vantrel/priv/").arg(root));
    }));
}

TEST_F(StartupPrintTest, PaperFollowsTheOptionElseTheLocale)
{
    struct Case {
        const char* lang;
        const char* paper; // nullptr: no --paper
        const char* size;  // as pdfinfo gives it
    };
    // In points of 1/72 inch, Letter is 8.5 x 72 = 612 by 11 x 72 = 792, and A4, 210 x 297 mm,
    // rounds to 595 x 842. The last two cases set the option against the locale, to show that the
    // option wins.
    for (const Case c : {Case{.lang = "C", .paper = nullptr, .size = "612 x 792"},
                         Case{.lang = "en_US.UTF-8", .paper = nullptr, .size = "612 x 792"},
                         Case{.lang = "en_CA.UTF-8", .paper = nullptr, .size = "612 x 792"},
                         Case{.lang = "de_DE.UTF-8", .paper = nullptr, .size = "595 x 842"},
                         Case{.lang = "en_GB.UTF-8", .paper = nullptr, .size = "595 x 842"},
                         Case{.lang = "de_DE.UTF-8", .paper = "letter", .size = "612 x 792"},
                         Case{.lang = "en_US.UTF-8", .paper = "a4", .size = "595 x 842"}}) {
        SCOPED_TRACE(std::string(c.lang) + " " + (c.paper ? c.paper : "-"));
        const QString pdf = path(QStringLiteral("paper.pdf"));
        // Otherwise pdfinfo could read the previous case's file and hide a run that wrote none.
        QFile::remove(pdf);
        QStringList arguments = {QStringLiteral("--pdf"), pdf};
        if (c.paper)
            arguments << QStringLiteral("--paper") << QString::fromLatin1(c.paper);
        QProcessEnvironment env;
        // LC_ALL outranks the other LC_ variables and LANG, so nothing inherited from the test's
        // environment can decide the paper.
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(c.lang));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.lang));
        const ProgramRun r = run(arguments, env);
        // Status 3, nothing to print, is accepted too, but the PDF must exist even then, since its
        // page size is read next.
        ASSERT_TRUE(r.status == 0 || r.status == 3) << r.err.toStdString();
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        ASSERT_TRUE(info.waitForFinished(30000));
        EXPECT_TRUE(
            QString::fromUtf8(info.readAllStandardOutput())
                .contains(QStringLiteral("Page size:       %1 pts").arg(QLatin1String(c.size))));
    }
}

} // namespace

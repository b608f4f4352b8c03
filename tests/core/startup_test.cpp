/*
 * Tests what a program does as it starts: finding the shared network directory, choosing and
 * creating a private directory per user, reading table passwords and escaping cell text. Most
 * tests build a throwaway installation with ProgramDir, call the startup code on its path, and
 * then compare the result with the message boxes a MessageRecorder collected. The answer to a
 * question box has to be queued before the call that asks it. Session() outlives a single test, so
 * the tests that run prepareStartup reset it first. Environment variables are set through scoped
 * objects, whose position in a test decides which calls see them.
 */
#include "headless/HeadlessSchedule.h"
#include "platform/Dialogs.h"
#include "startup/Installation.h"
#include "startup/NetworkDirectory.h"
#include "startup/Startup.h"
#include "support/ScopedEnv.h"
#include "tables/CellText.h"
#include "tables/Tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace {

// Compared in full with the text of the box, so the two spaces after "initialized." count.
const QString kQuestion =
    QStringLiteral("The shared network control directory has not been "
                   "initialized.  Do you wish to run the NETDIR command now?");

// A temporary installation directory, deleted with its contents when the object goes out of scope.
// It has to outlive the calls that use its path.
class ProgramDir {
public:
    ProgramDir() { EXPECT_TRUE(m_dir.isValid()); }
    // Ends in a slash because callers append file names directly, as in path() + "priv".
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    // A failed ASSERT leaves only this function, not the calling test, which then runs on without
    // the file.
    void write(const QString& name, const QByteArray& contents, bool executable = false) const
    {
        QFile f(path() + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
        // Closing flushes the contents and ends write access before the file can be started; Linux
        // refuses to execute a file that is still open for writing.
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
    }
    // A stand-in for the host's netdir.exe that leaves a mark when it runs.
    void writeNetdirProgram() const
    {
        // $0 is the path the script was started with, so the mark lands beside it as
        // netdir.exe.ran, where netdirRan looks.
        write(QStringLiteral("netdir.exe"), "#!/bin/sh\ntouch \"$0.ran\"\n", true);
    }
    // Polls for the mark, since the program may still be running when the call that started it has
    // returned. True comes back as soon as the mark is seen, while false costs the whole of
    // waitMs.
    bool netdirRan(int waitMs) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < waitMs) {
            if (QFile::exists(path() + QStringLiteral("netdir.exe.ran")))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

private:
    QTemporaryDir m_dir;
};

// One NETDIR.INI and the expected outcome. dir is compared only when set is true.
struct NetDirCase {
    const char* name;
    const char* ini; // nullptr: no NETDIR.INI
    bool set;
    const char* dir;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const NetDirCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckNetDirTest : public ::testing::TestWithParam<NetDirCase> {};

TEST_P(CheckNetDirTest, ReadsTheHostsNetDirOrAsks)
{
    const NetDirCase& c = GetParam();
    ProgramDir program;
    if (c.ini)
        program.write(QStringLiteral("NETDIR.INI"), c.ini);
    MessageRecorder boxes;
    // Queued for every case, but used only where the question appears; the cases with a directory
    // expect no box at all.
    boxes.answerNext(ModalResult::mrNo);
    QString dir;
    EXPECT_EQ(CheckNetDir(program.path(), dir), c.set);
    if (c.set) {
        EXPECT_EQ(dir, QString::fromUtf8(c.dir));
        EXPECT_TRUE(boxes.shown().isEmpty());
    } else {
        // ASSERT rather than EXPECT, because the lines below index element 0.
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown()[0].text, kQuestion);
        EXPECT_EQ(boxes.shown()[0].type, MsgDlgType::mtInformation);
        EXPECT_EQ(boxes.shown()[0].buttons, unsigned(mbYes | mbNo));
    }
}

// The values pin down the order of trimming. "/srv/net//" loses one slash and stays "/srv/net/",
// while "/" loses its only one, becomes empty and counts as not set. From " \t " the outer spaces
// go and the tab remains as the directory. The lambda turns name into part of the test name, so
// names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, CheckNetDirTest,
    ::testing::Values(
        NetDirCase{.name = "NoFile", .ini = nullptr, .set = false, .dir = ""},
        NetDirCase{
            .name = "NoKey", .ini = "[Options]\r\nOther=C:\\NET\r\n", .set = false, .dir = ""},
        NetDirCase{.name = "OtherSection",
                   .ini = "[Paths]\r\nNetDir=C:\\NET\r\n",
                   .set = false,
                   .dir = ""},
        NetDirCase{.name = "ByteOrderMarkBeforeTheSection",
                   .ini = "\xEF\xBB\xBF[Options]\r\nNetDir=/srv/net\r\n",
                   .set = true,
                   .dir = "/srv/net"},
        NetDirCase{.name = "TrailingSlashRemoved",
                   .ini = "[Options]\r\nNetDir=C:\\NET/\r\n",
                   .set = true,
                   .dir = "C:\\NET"},
        NetDirCase{.name = "OnlyOneSlashRemoved",
                   .ini = "[Options]\r\nNetDir=/srv/net//\r\n",
                   .set = true,
                   .dir = "/srv/net/"},
        NetDirCase{.name = "TrailingBackslashKept",
                   .ini = "[Options]\r\nNetDir=C:\\NET\\\r\n",
                   .set = true,
                   .dir = "C:\\NET\\"},
        NetDirCase{.name = "SlashAloneIsNotSet",
                   .ini = "[Options]\r\nNetDir=/\r\n",
                   .set = false,
                   .dir = ""},
        NetDirCase{
            .name = "EmptyIsNotSet", .ini = "[Options]\r\nNetDir=\r\n", .set = false, .dir = ""},
        NetDirCase{.name = "LowerXxIsNotSet",
                   .ini = "[options]\r\nnetdir=xx\r\n",
                   .set = false,
                   .dir = ""},
        NetDirCase{
            .name = "UpperXxIsSet", .ini = "[Options]\r\nNetDir=XX\r\n", .set = true, .dir = "XX"},
        NetDirCase{.name = "BlanksAreNotSet",
                   .ini = "[Options]\r\nNetDir=   \r\n",
                   .set = false,
                   .dir = ""},
        NetDirCase{.name = "TabIsNotBlank",
                   .ini = "[Options]\r\nNetDir= \t \r\n",
                   .set = true,
                   .dir = "\t"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CheckNetDir, OnlyYesStartsNetdirAndEitherAnswerEnds)
{
    // The first element spells out std::pair so that the list's type can be deduced; the second is
    // converted to it.
    for (auto [answer, starts] :
         {std::pair{ModalResult::mrYes, true}, {ModalResult::mrNo, false}}) {
        ProgramDir program;
        program.writeNetdirProgram();
        MessageRecorder boxes;
        boxes.answerNext(answer);
        QString dir;
        EXPECT_FALSE(CheckNetDir(program.path(), dir));
        // Yes may wait up to 3000 ms but ends as soon as the mark appears. No always waits its
        // full time to show that nothing ran, so it gets only 300 ms.
        EXPECT_EQ(program.netdirRan(starts ? 3000 : 300), starts);
    }
}

TEST(CheckNetDir, MissingNetdirProgramIsNotReported)
{
    ProgramDir program;
    MessageRecorder boxes;
    boxes.answerNext(ModalResult::mrYes);
    QString dir;
    EXPECT_FALSE(CheckNetDir(program.path(), dir));
    // The one box is the question itself; the failed start adds no second one.
    EXPECT_EQ(boxes.shown().size(), 1);
}

// Separators are dropped before the name is cut to six characters: "../../etc/passwd" becomes
// "....etcpasswd" and then "....et". Cutting first would give "../../" and leave just "....".
// Names that are only "." or ".." count as empty, which yields the parent directory with its
// trailing slash.
TEST(PrivateDirectory, FirstSixCharactersOfTheUserNameInsidePrivVantrel)
{
    const QString base = QStringLiteral("/apps/");
    const std::pair<const char*, const char*> cases[] = {
        {"Administrator", "/apps/priv/vantrel/Admini"},
        {"Al", "/apps/priv/vantrel/Al"},
        {"", "/apps/priv/vantrel/"},
        // The name never leads outside priv/vantrel/.
        {"../../etc/passwd", "/apps/priv/vantrel/....et"},
        {"..", "/apps/priv/vantrel/"},
        {".", "/apps/priv/vantrel/"},
        {"a\\b/c", "/apps/priv/vantrel/abc"},
    };
    for (auto [user, expected] : cases)
        EXPECT_EQ(privateDirectory(base, QString::fromUtf8(user)), QString::fromUtf8(expected))
            << user;
}

// The empty string is blank too, and a single other character makes the whole string not blank.
// The tab matches the TabIsNotBlank case above, where it is accepted as a directory.
TEST(NetworkDirectory, IsBlankTakesSpaceCrLfAndBackspaceButNotTab)
{
    for (const char* blank : {"", " ", "\r\n", "\b", " \r \n \b "})
        EXPECT_TRUE(IsBlank(QString::fromLatin1(blank))) << blank;
    for (const char* notBlank : {"\t", " \t ", "x", " a "})
        EXPECT_FALSE(IsBlank(QString::fromLatin1(notBlank))) << notBlank;
}

TEST(Startup, ShowErrorMessageIsAnErrorBoxWithOk)
{
    MessageRecorder boxes;
    ShowErrorMessage(QStringLiteral("Broken"));
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("Broken"));
    EXPECT_EQ(boxes.shown()[0].type, MsgDlgType::mtError);
    EXPECT_EQ(boxes.shown()[0].buttons, unsigned(mbOK));
}

TEST(Startup, EndsBeforeAnyTableWhenTheNetworkDirectoryIsNotSet)
{
    ProgramDir program;
    Session().reset();
    MessageRecorder boxes;
    boxes.answerNext(ModalResult::mrNo);
    const StartupOutcome outcome = prepareStartup(Session(), program.path(), QStringLiteral("Al"));
    EXPECT_FALSE(outcome.proceed);
    EXPECT_TRUE(Session().NetFileDir().isEmpty());
    // Shows the order of steps: the network directory is settled before anything is created under
    // priv.
    EXPECT_FALSE(QDir(program.path() + QStringLiteral("priv")).exists());
}

// An installation file that is there but is no file to read ends the start with its reason,
// instead of hanging on a FIFO or reading a device without end.
TEST(Startup, AnInstallationFileThatCannotBeReadEndsItNamingTheFile)
{
    struct Case {
        const char* what;
        const char* file;
        bool fifo; // else a directory in its place
        const char* reason;
    };
    const Case cases[] = {
        {.what = "passwords fifo",
         .file = "PASSWORDS",
         .fifo = true,
         .reason = "it is not a regular file"},
        {.what = "passwords directory",
         .file = "PASSWORDS",
         .fifo = false,
         .reason = "it is a directory"},
        {.what = "netdir fifo",
         .file = "NETDIR.INI",
         .fifo = true,
         .reason = "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir program;
        // The password cases need a valid NETDIR.INI, or startup would stop at the network
        // directory question before reaching PASSWORDS. In the NETDIR.INI case the name must stay
        // free, since mkfifo fails on an existing path.
        if (QLatin1String(c.file) != QLatin1String("NETDIR.INI"))
            program.write(QStringLiteral("NETDIR.INI"), "[Options]\r\nNetDir=/srv/net\r\n");
        const QString path = program.path() + QLatin1String(c.file);
        // Mode 0600 lets the owner open the FIFO, so the refusal comes from the kind of file and
        // not from its permissions.
        if (c.fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkpath(path));
        Session().reset();
        MessageRecorder boxes;
        const StartupOutcome outcome =
            prepareStartup(Session(), program.path(), QStringLiteral("Al"));
        EXPECT_FALSE(outcome.proceed);
        ASSERT_EQ(boxes.shown().size(), 1);
        // Passing both values to one arg call substitutes them in a single pass, so a percent sign
        // in the path is not taken for a placeholder.
        EXPECT_EQ(boxes.shown()[0].text,
                  QStringLiteral("cannot read %1: %2").arg(path, QLatin1String(c.reason)));
        EXPECT_EQ(boxes.shown()[0].type, MsgDlgType::mtError);
    }
    // The password file named in the environment as well.
    ProgramDir program;
    // Declared after the loop so that the cases above still read PASSWORDS from their own
    // directories. /dev/zero never reaches an end, so reading it whole would not finish.
    const testsupport::ScopedEnv passwordFile("VANTREL_PASSWORD_FILE", "/dev/zero");
    EXPECT_THROW(
        {
            try {
                Installation::tablePasswords(program.path());
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "cannot read /dev/zero: it is not a regular file");
                // EXPECT_THROW checks only the type, so the text is compared here and the
                // exception passed on for it to see.
                throw;
            }
        },
        std::runtime_error);
}

TEST(Startup, SetsTheDirectoriesAndCreatesThePrivateOne)
{
    ProgramDir program;
    program.write(QStringLiteral("NETDIR.INI"), "[Options]\r\nNetDir=/srv/net/\r\n");
    Session().reset();
    MessageRecorder boxes;
    const StartupOutcome outcome =
        prepareStartup(Session(), program.path(), QStringLiteral("Administrator"));
    EXPECT_TRUE(outcome.proceed);
    EXPECT_TRUE(boxes.shown().isEmpty());
    EXPECT_EQ(Session().NetFileDir(), QStringLiteral("/srv/net"));
    EXPECT_EQ(Session().PrivateDir(), program.path() + QStringLiteral("priv/vantrel/Admini"));
    // None of priv, vantrel or Admini existed before, so the whole chain of directories has to be
    // created.
    EXPECT_TRUE(QDir(Session().PrivateDir()).exists());
}

TEST(Startup, GoesOnWhenThePrivateDirectoryCannotBeCreated)
{
    ProgramDir program;
    program.write(QStringLiteral("NETDIR.INI"), "[Options]\r\nNetDir=/srv/net\r\n");
    // A plain file named priv makes creating anything beneath it fail whatever rights the test
    // runs with, which removing write permission would not do for root.
    program.write(QStringLiteral("priv"), "a file where the directory should be");
    Session().reset();
    MessageRecorder boxes;
    const StartupOutcome outcome = prepareStartup(Session(), program.path(), QStringLiteral("Al"));
    EXPECT_TRUE(outcome.proceed);
    const QString path = program.path() + QStringLiteral("priv/vantrel/Al");
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("Could not create the private directory ") +
                                         QDir::toNativeSeparators(path));
    EXPECT_EQ(boxes.shown()[0].type, MsgDlgType::mtError);
    // The path is set even though the directory does not exist; the error box is the only sign of
    // it.
    EXPECT_EQ(Session().PrivateDir(), path);
}

TEST(Installation, PasswordsComeFromThePasswordFileInOrder)
{
    ProgramDir program;
    // No password file at all gives an empty list, not an exception.
    EXPECT_TRUE(Installation::tablePasswords(program.path()).isEmpty());
    // CRLF endings and the empty last line must not turn into passwords.
    program.write(QStringLiteral("PASSWORDS"), "first1\r\nsecond2\r\n\r\n");
    EXPECT_EQ(Installation::tablePasswords(program.path()), (QStringList{"first1", "second2"}));
    ProgramDir other;
    other.write(QStringLiteral("mine"), "elsewh\n");
    // From here on the named file replaces PASSWORDS instead of adding to it: first1 and second2
    // are still on disk but no longer returned.
    const testsupport::ScopedEnv passwordFile(
        "VANTREL_PASSWORD_FILE", (other.path() + QStringLiteral("mine")).toStdString());
    EXPECT_EQ(Installation::tablePasswords(program.path()), QStringList{QStringLiteral("elsewh")});
}

// Only the read bit for others, 04, decides: 0604 has it and warns, while 0602 and 0620 do not.
// The modes carry file type bits above 0777, as stat reports them, and these must not show up in
// the message.
TEST(Installation, APasswordFileReadableByEveryUserIsNamedWithTheFix)
{
    struct Case {
        unsigned mode;
        bool warns;
    };
    // 640 and 660 with the group of the program's users is the documented shared install.
    for (const Case c :
         {Case{.mode = 0100600, .warns = false}, Case{.mode = 0100400, .warns = false},
          Case{.mode = 0100700, .warns = false}, Case{.mode = 0100640, .warns = false},
          Case{.mode = 0100660, .warns = false}, Case{.mode = 0100620, .warns = false},
          Case{.mode = 0100602, .warns = false}, Case{.mode = 0100604, .warns = true},
          Case{.mode = 0100644, .warns = true}, Case{.mode = 0100666, .warns = true},
          Case{.mode = 0100004, .warns = true}}) {
        const QString warning =
            Installation::passwordFileWarning(QStringLiteral("/srv/v/PASSWORDS"), c.mode);
        if (!c.warns) {
            EXPECT_TRUE(warning.isEmpty()) << std::oct << c.mode;
            continue;
        }
        // Width 4, base 8 and a zero as fill print 0100644 as 0644 and 0100004 as 0004.
        EXPECT_EQ(warning, QStringLiteral("/srv/v/PASSWORDS is readable by every user (mode %1); "
                                          "run: chmod o-rwx /srv/v/PASSWORDS")
                               .arg(c.mode & 0777, 4, 8, QLatin1Char('0')));
    }
}

TEST(Installation, APasswordFileOpenToOthersIsStillUsed)
{
    ProgramDir program;
    program.write(QStringLiteral("PASSWORDS"), "first1\nsecond2\n");
    // Sets mode 0644 explicitly so that the result does not depend on the umask. It is one of the
    // modes that warn above, yet both passwords are returned.
    QFile::setPermissions(program.path() + QStringLiteral("PASSWORDS"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                              QFile::ReadOther);
    EXPECT_EQ(Installation::tablePasswords(program.path()), (QStringList{"first1", "second2"}));
}

// --where names the password file that the passwords are read from, named or not.
TEST(Installation, WhereNamesThePasswordFileThatIsRead)
{
    ProgramDir program;
    // where() gets no directory as an argument, so the variable points it at the same one that is
    // passed to tablePasswords below.
    const testsupport::ScopedEnv home("VANTREL_HOME", program.path().toStdString());
    program.write(QStringLiteral("PASSWORDS"), "inhome\n");
    ProgramDir other;
    other.write(QStringLiteral("mine"), "named1\n");
    struct Case {
        // Without a value, the PASSWORDS file in the home directory is expected.
        std::optional<std::string> named;
        QString shown;
        QStringList passwords;
    };
    for (const Case& c : {Case{.named = std::nullopt,
                         .shown = program.path() + QStringLiteral("PASSWORDS"),
                         .passwords = {QStringLiteral("inhome")}},
                          Case{.named = (other.path() + QStringLiteral("mine")).toStdString(),
                          .shown = other.path() + QStringLiteral("mine"),
                          .passwords = {QStringLiteral("named1")}}}) {
        const testsupport::ScopedEnv passwordFile("VANTREL_PASSWORD_FILE", c.named);
        // Splitting into lines makes contains compare whole lines, so a longer path that merely
        // starts with the expected one does not match.
        EXPECT_TRUE(Installation::where(QStringLiteral("Al"))
                        .split(u'\n')
                        .contains(QStringLiteral("PASSWORDS: ") + c.shown))
            << Installation::where(QStringLiteral("Al")).toStdString();
        EXPECT_EQ(Installation::tablePasswords(program.path()), c.passwords);
    }
}

// A tab becomes a backslash and t, a line break a backslash and n, and a backslash is doubled. The
// backslash added for a tab must not itself be doubled, so one pass, or backslashes first, is
// needed. Characters outside ASCII pass unchanged.
TEST(Headless, CellsAreEscapedAsTheDumpToolDoes)
{
    EXPECT_EQ(escapeCell(QStringLiteral("a\tb\nc\\d")), QStringLiteral("a\\tb\\nc\\\\d"));
    EXPECT_EQ(escapeCell(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(escapeCell(QStringLiteral("Caf\u00e9\t\u20ac 5\\")),
              QStringLiteral("Caf\u00e9\\t\u20ac 5\\\\"));
}

} // namespace

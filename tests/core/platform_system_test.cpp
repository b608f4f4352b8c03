/*
 * Exercises the SystemServices calls that work out who runs the program, where its files live and
 * whether a file may be read. The pure calls run through tables of inputs and expected results.
 * The installation tests build a scratch directory tree, point the XDG variables at it, write
 * DBENGINE.INI into chosen places and compare the answer with the expected paths. Environment
 * variables belong to the whole process, so a test must set them before the call that reads them.
 * The last tests use real files, a fifo, a device and a helper program.
 */
#include "platform/System.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A raw name is kept only when it and its terminating zero fit into 128 bytes: 127 letters and the
// zero fill the buffer exactly, while 128 letters would need 129. A name that is too long comes
// back empty instead of cut short, because a cut name could be mistaken for another login.
TEST(UserName, FitsABufferOf128WithItsTerminator)
{
    struct Case {
        qsizetype length;
        bool kept;
    };
    for (const Case c : {Case{.length = 0, .kept = false}, Case{.length = 1, .kept = true},
                         Case{.length = 6, .kept = true}, Case{.length = 127, .kept = true},
                         Case{.length = 128, .kept = false}, Case{.length = 300, .kept = false}}) {
        const QByteArray raw(c.length, 'a');
        // QString compares null and empty as equal, so this does not tell which of the two a
        // refused name becomes.
        EXPECT_EQ(SystemServices::userNameFromRaw(raw),
                  c.kept ? QString::fromLatin1(raw) : QString())
            << c.length;
    }
}

TEST(UserName, IsTheLoginOfThisProcess)
{
    // The login differs from machine to machine, so the test checks two properties instead of a
    // fixed name.
    const QString name = SystemServices::userName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains(u'/'));
}

TEST(SettingsPath, ReplacesTheLastExtensionWithIni)
{
    struct Case {
        const char* program;
        const char* settings;
    };
    // The directory is dropped, then the text after the last dot is replaced: "vantrel.1.bin"
    // keeps its ".1" and becomes "vantrel.1.INI". A name without a dot gets the extension
    // appended, and the letter case of the name is kept.
    for (const Case c : {Case{.program = "vantrel", .settings = "vantrel.INI"},
                         Case{.program = "/opt/v/VANTREL.EXE", .settings = "VANTREL.INI"},
                         Case{.program = "/opt/v/vantrel.1.bin", .settings = "vantrel.1.INI"},
                         Case{.program = "C:/APPS/PROGRAM.EXE", .settings = "PROGRAM.INI"}}) {
        EXPECT_EQ(SystemServices::settingsFileName(QString::fromUtf8(c.program)),
                  QString::fromUtf8(c.settings))
            << c.program;
    }
}

using testsupport::ScopedEnv;

// A scratch tree: prog/ holds the program, config/ is XDG_CONFIG_HOME, dirs1/ and dirs2/ are
// XDG_CONFIG_DIRS, cache/ is XDG_CACHE_HOME, home/ is VANTREL_HOME when a case sets it.
class XdgTree {
public:
    // VANTREL_HOME is cleared because a value left in the shell that runs the tests would turn the
    // lookups into portable installations. dirs1 stands before dirs2 in the colon-separated list,
    // and the cases about search order depend on that.
    XdgTree()
    {
        for (const char* d : {"prog", "config", "dirs1", "dirs2", "cache", "home"})
            QDir().mkpath(path(d));
        m_env.set("XDG_CONFIG_HOME", path("config").toStdString());
        m_env.set("XDG_CONFIG_DIRS", (path("dirs1") + u':' + path("dirs2")).toStdString());
        m_env.set("XDG_CACHE_HOME", path("cache").toStdString());
        m_env.unset("VANTREL_HOME");
    }
    QString root() const { return m_dir.path(); }
    QString path(const char* relative) const
    {
        return m_dir.path() + u'/' + QLatin1String(relative);
    }
    // "@" in a case's text stands for the tree's root.
    QString expand(const char* text) const
    {
        // Every "@" is replaced, so a case cannot hold a literal one. The temporary directory has
        // a different name on each run, which is why the expected paths go through here too.
        return QString::fromUtf8(text).replace(u'@', m_dir.path());
    }
    // The lookup expects the file directly in prog and home, but in a vantrel subdirectory of the
    // XDG places, so "dirs1" is written to dirs1/vantrel/DBENGINE.INI. A failed open leaves only
    // this helper; the test that called it runs on with the failure recorded.
    void writeEngineFile(const QString& where, const QString& text) const
    {
        const QString dir = where == QLatin1String("prog") || where == QLatin1String("home")
                                ? path(qPrintable(where))
                                : path(qPrintable(where)) + QStringLiteral("/vantrel");
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/DBENGINE.INI"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope, so the text is on disk before
        // a lookup starts.
        file.write(text.toUtf8());
    }
    // No program is created under this path; the lookup cases need only the path, to tell which
    // directory lies beside the program.
    QString program() const { return path("prog") + QStringLiteral("/vantrel"); }
    ScopedEnv& env() { return m_env; }

private:
    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first, while the directory its variables point to
    // still exists.
    ScopedEnv m_env;
};

using Kind = SystemServices::Installation::Kind;

// The defaults describe a system installation that was found and has no shared settings file, so a
// case states only what differs. Designated initializers must follow the order of the fields, so
// moving a field means reordering the cases too.
struct LookupCase {
    // Becomes part of the GoogleTest name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char*
        engineIn; // where DBENGINE.INI is written: space-separated prog, home, config, dirs1, dirs2
    const char* engineText = "[Aliases]\nMELDB=/srv/host\n";
    bool vantrelHome = false;
    Kind kind = Kind::System;
    bool found = true;
    const char* dir;
    const char* settings;
    bool shared = false;
    // A system installation keeps its private files below the cache directory. The portable cases
    // override this with priv/vantrel/ below their own directory.
    const char* privateRoot = "@/cache/vantrel/priv/";
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class InstallationLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(InstallationLookup, FindsTheFilesWhereTheKindOfInstallationPutsThem)
{
    const LookupCase& c = GetParam();
    XdgTree tree;
    // XdgTree has just cleared the variable, so it has to be set after the tree is built and
    // before findInstallation reads it.
    if (c.vantrelHome)
        tree.env().set("VANTREL_HOME", tree.path("home").toStdString());
    // SkipEmptyParts turns an empty engineIn into no files at all; without it the single empty
    // part would be written as a place of its own.
    for (const QString& where : QString::fromUtf8(c.engineIn).split(u' ', Qt::SkipEmptyParts))
        tree.writeEngineFile(where, tree.expand(c.engineText));

    const SystemServices::Installation got = SystemServices::findInstallation(tree.program());
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.found, c.found);
    EXPECT_EQ(got.dir, tree.expand(c.dir));
    EXPECT_EQ(got.settingsFile, tree.expand(c.settings));
    EXPECT_EQ(got.sharedSettings, c.shared);
    EXPECT_EQ(got.privateRoot, tree.expand(c.privateRoot));
    // The search list is checked for content and order: the config home, the two config
    // directories, then /etc/vantrel/. The last one is a real directory outside the tree, so the
    // case that finds nothing needs a machine without DBENGINE.INI there.
    if (c.kind == Kind::System) {
        EXPECT_EQ(got.searched,
                  (QStringList{tree.expand("@/config/vantrel/"), tree.expand("@/dirs1/vantrel/"),
                               tree.expand("@/dirs2/vantrel/"), QStringLiteral("/etc/vantrel/")}));
    }
}

// A portable installation wins over the XDG places and keeps its settings beside DBENGINE.INI,
// even when that file names others. In a system installation the first directory holding the file
// supplies dir, while the settings stay in the user's config home: with the file in dirs2 they are
// still config/vantrel/vantrel.INI. A non-empty SettingsFile overrides that and marks the settings
// as shared. A relative one starts at the directory of DBENGINE.INI, so ../office/vantrel.INI in
// dirs1/vantrel gives dirs1/office/vantrel.INI. Section and key match in either letter case.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallationLookup,
    ::testing::Values(
        LookupCase{.name = "VantrelHomeIsPortable",
                   .engineIn = "config",
                   .vantrelHome = true,
                   .kind = Kind::Portable,
                   .dir = "@/home/",
                   .settings = "@/home/vantrel.INI",
                   .privateRoot = "@/home/priv/vantrel/"},
        LookupCase{.name = "EngineFileBesideTheProgramIsPortable",
                   .engineIn = "prog config",
                   .kind = Kind::Portable,
                   .dir = "@/prog/",
                   .settings = "@/prog/vantrel.INI",
                   .privateRoot = "@/prog/priv/vantrel/"},
        LookupCase{.name = "PortableIgnoresAnOfficeSettingsFile",
                   .engineIn = "prog",
                   .engineText = "[Vantrel]\nSettingsFile=/srv/share/vantrel.INI\n",
                   .kind = Kind::Portable,
                   .dir = "@/prog/",
                   .settings = "@/prog/vantrel.INI",
                   .privateRoot = "@/prog/priv/vantrel/"},
        LookupCase{.name = "ConfigHomeComesFirst",
                   .engineIn = "dirs1 config",
                   .dir = "@/config/vantrel/",
                   .settings = "@/config/vantrel/vantrel.INI"},
        LookupCase{.name = "ConfigDirsInTheirOrder",
                   .engineIn = "dirs2 dirs1",
                   .dir = "@/dirs1/vantrel/",
                   .settings = "@/config/vantrel/vantrel.INI"},
        LookupCase{.name = "LastConfigDir",
                   .engineIn = "dirs2",
                   .dir = "@/dirs2/vantrel/",
                   .settings = "@/config/vantrel/vantrel.INI"},
        LookupCase{.name = "NoneFoundKeepsTheUsersOwnPlaces",
                   .engineIn = "",
                   .found = false,
                   .dir = "@/config/vantrel/",
                   .settings = "@/config/vantrel/vantrel.INI"},
        LookupCase{
            .name = "OfficeSettingsFile",
            .engineIn = "dirs2",
            .engineText = "[Aliases]\nMELDB=/srv/host\n[Vantrel]\nSettingsFile = @/share/v.INI\n",
            .dir = "@/dirs2/vantrel/",
            .settings = "@/share/v.INI",
            .shared = true},
        LookupCase{.name = "OfficeSettingsFileRelativeToItsDirectory",
                   .engineIn = "dirs1",
                   .engineText = "[vantrel]\nsettingsfile=../office/vantrel.INI\n",
                   .dir = "@/dirs1/vantrel/",
                   .settings = "@/dirs1/office/vantrel.INI",
                   .shared = true},
        LookupCase{.name = "OfficeSettingsFileAfterAByteOrderMark",
                   .engineIn = "dirs1",
                   .engineText = "\xEF\xBB\xBF[Vantrel]\r\nSettingsFile=../office/vantrel.INI\r\n",
                   .dir = "@/dirs1/vantrel/",
                   .settings = "@/dirs1/office/vantrel.INI",
                   .shared = true},
        LookupCase{.name = "EmptySettingsFileIsTheUsersOwn",
                   .engineIn = "config",
                   .engineText = "[Vantrel]\nSettingsFile=\n",
                   .dir = "@/config/vantrel/",
                   .settings = "@/config/vantrel/vantrel.INI"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(InstallationLookup, TheProgramUsesTheInstallationOfItsEnvironment)
{
    XdgTree tree;
    tree.writeEngineFile(QStringLiteral("dirs2"), QStringLiteral("[Aliases]\nMELDB=x\n"));
    EXPECT_EQ(SystemServices::programDir(), tree.path("dirs2") + QStringLiteral("/vantrel/"));
    // The running test program has a name of its own, so the expected file name is derived from
    // programPath() and not written out.
    EXPECT_EQ(SystemServices::settingsPath(),
              tree.path("config") + QStringLiteral("/vantrel/") +
                  SystemServices::settingsFileName(SystemServices::programPath()));
    // The same process must now get another answer, so the result of the first lookup may not be
    // kept. The variable ends in a slash here, and the directory must still end in one slash, not
    // two.
    tree.env().set("VANTREL_HOME", (tree.path("home") + u'/').toStdString());
    EXPECT_EQ(SystemServices::programDir(), tree.path("home") + u'/');
}

TEST(InstallationLookup, AMissingFileNamesEveryPlaceLookedIn)
{
    XdgTree tree;
    // arg() replaces all three %1 marks with the tree's root. The directories appear in search
    // order and without their closing slash.
    EXPECT_EQ(SystemServices::missingFileText(SystemServices::programDir(),
                                              QStringLiteral("DBENGINE.INI")),
              QStringLiteral("no DBENGINE.INI in any of %1/config/vantrel, %1/dirs1/vantrel, "
                             "%1/dirs2/vantrel, /etc/vantrel")
                  .arg(tree.root()));
    // A portable installation has only one directory to look in, so the text names that single
    // file instead of a list.
    tree.env().set("VANTREL_HOME", tree.path("home").toStdString());
    EXPECT_EQ(SystemServices::missingFileText(SystemServices::programDir(),
                                              QStringLiteral("DBENGINE.INI")),
              tree.path("home") + QStringLiteral("/DBENGINE.INI does not exist"));
}

TEST(PasswordFile, IsTheNamedFileElsePasswordsInTheDirectory)
{
    struct Case {
        const char* dir;
        std::optional<std::string> named; // VANTREL_PASSWORD_FILE
        const char* path;
        bool isNamed = false;
    };
    // An unset variable and an empty one both fall back to PASSWORDS in the directory. A slash is
    // added only where it is missing, and an empty directory gives the bare relative name, not a
    // file at the root of the file system.
    for (const Case& c : {
             Case{.dir = "/srv/v/", .named = std::nullopt, .path = "/srv/v/PASSWORDS"},
             Case{.dir = "/srv/v", .named = std::nullopt, .path = "/srv/v/PASSWORDS"},
             Case{.dir = "", .named = std::nullopt, .path = "PASSWORDS"},
             Case{.dir = "/srv/v/", .named = "", .path = "/srv/v/PASSWORDS"},
             Case{.dir = "/srv/v/", .named = "/etc/pw", .path = "/etc/pw", .isNamed = true},
         }) {
        const testsupport::ScopedEnv env("VANTREL_PASSWORD_FILE", c.named);
        const SystemServices::PasswordFile file =
            SystemServices::passwordFile(QString::fromLatin1(c.dir));
        EXPECT_EQ(file.path, QString::fromLatin1(c.path)) << c.dir;
        EXPECT_EQ(file.named, c.isNamed) << c.dir;
    }
}

TEST(FileModificationTime, IsTheFilesLastWriteInLocalTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Whole seconds, so a file system that keeps no fractions returns the same time. The date lies
    // far in the past and cannot be confused with the moment the file was created.
    const QDateTime stamp(QDate(2000, 6, 19), QTime(14, 30, 12));
    // QFile sets the time only on an open file. Nothing was written, so closing has no buffer to
    // flush that would move the time again.
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    const auto got = SystemServices::fileModificationTime(path);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(got->date(), stamp.date());
    EXPECT_EQ(got->time(), stamp.time());
    EXPECT_FALSE(SystemServices::fileModificationTime(dir.filePath(QStringLiteral("none"))));
}

TEST(StartDetached, StartsAProgramAndReturnsAtOnce)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    // The helper writes the third argument into the file named by the second, so the file shows
    // both that it ran and that its arguments arrived.
    ASSERT_TRUE(SystemServices::startDetached(
        QStringLiteral(VANTREL_PLATFORM_TEST_HELPER),
        {QStringLiteral("marker"), marker, QStringLiteral("started")}));
    // Polls up to 500 times with 10 ms between, about five seconds, since there is no handle on a
    // detached process to wait for.
    for (int i = 0; i < 500 && !QFileInfo::exists(marker); ++i)
        QThread::msleep(10);
    QThread::msleep(50); // the helper may still be writing
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "started");

    // A program that cannot be started must show in the return value, because the caller has no
    // other sign of it.
    EXPECT_FALSE(SystemServices::startDetached(dir.filePath(QStringLiteral("no-such-program"))));
}

// Installation files that are not what they should be are refused at once, naming the file.
TEST(ReadSmallFile, ReadsRegularFilesAndRefusesTheRest)
{
    QTemporaryDir dir;
    const QString regular = dir.filePath(QStringLiteral("PASSWORDS"));
    QFile file(regular);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("secret\n");
    file.close();
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // An ordinary open of a fifo for reading blocks until a writer comes, and /dev/zero never
    // ends, so both have to be refused by their type. A reader that tried them would hang this
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString what;
        QString path;
        std::optional<QByteArray> bytes = std::nullopt; // nullopt: missing
        const char* reason = nullptr;                   // refused with this reason
        qint64 limit = SystemServices::kSmallFileLimit;
    };
    // A path below a regular file counts as missing, not as an error. The regular file holds 7
    // bytes with its newline, so a limit of 6 is exceeded by one.
    const Case cases[] = {
        {.what = "regular", .path = regular, .bytes = "secret\n"},
        {.what = "missing", .path = dir.filePath(QStringLiteral("none"))},
        {.what = "below a file", .path = regular + QStringLiteral("/x")},
        {.what = "fifo", .path = fifo, .reason = "it is not a regular file"},
        {.what = "device",
         .path = QStringLiteral("/dev/zero"),
         .reason = "it is not a regular file"},
        {.what = "directory", .path = dir.path(), .reason = "it is a directory"},
        {.what = "too large", .path = regular, .reason = "it is larger than 6 bytes", .limit = 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        if (!c.reason) {
            EXPECT_EQ(SystemServices::readSmallFile(c.path, c.limit), c.bytes);
            continue;
        }
        try {
            SystemServices::readSmallFile(c.path, c.limit);
            // Records the failure and lets the loop go on, so the remaining cases are still
            // checked.
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "cannot read " + c.path.toStdString() + ": " + c.reason);
        }
    }
}

TEST(ReadSmallFile, NamesTheSystemsReason)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PASSWORDS"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Only the owner's write bit is left, so opening for reading fails with the system's own
    // reason, which the message must give in lower case.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    try {
        SystemServices::readSmallFile(path);
        ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot read " + path.toStdString() + ": permission denied");
    }
}

} // namespace

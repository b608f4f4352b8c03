// File names as bytes: every byte string goes to text and back unchanged, valid UTF-8 reads
// as Qt reads it, and the file calls reach the file of those very bytes.

#include "platform/PathBytes.h"
#include "platform/System.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace SystemServices;

// Stops at the first zero byte, so no case built with it may hold one; the empty case uses
// `QByteArray()` instead.
QByteArray bytes(const char* text)
{
    return QByteArray(text);
}

// The code units of a text, to say which ones a name became.
std::vector<char16_t> units(const QString& text)
{
    // `size()` counts UTF-16 units, not characters, so a character beyond U+FFFF gives two
    // entries.
    return {text.utf16(), text.utf16() + text.size()};
}

// The table fixes the escape rule: a byte that is not part of valid UTF-8 becomes the lone low
// surrogate 0xDC00 plus its value, so E9 reads as U+DCE9. Valid UTF-8 never decodes to a lone
// surrogate, which keeps escapes and real characters apart and makes the way back unambiguous.
TEST(PathBytes, EveryByteStringComesBackUnchanged)
{
    struct Case {
        const char* what;
        QByteArray raw;
        std::vector<char16_t> text; // what it reads as
    };
    // A broken sequence is escaped byte by byte, not as one unit: F0 9F 98 gives DCF0, DC9F, DC98.
    // The literal before "A" is split because a \x escape takes in every hex digit that follows,
    // and A is one.
    const std::vector<Case> cases = {
        {"ASCII", bytes("/srv/EVENT.DB"), units(QStringLiteral("/srv/EVENT.DB"))},
        {"empty", QByteArray(), {}},
        {"valid two, three and four bytes",
         bytes("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"),
         {u'c', u'a', u'f', 0xE9, u' ', 0x20AC, u' ', 0xD83D, 0xDE00}},
        {"a lone Latin-1 byte", bytes("caf\xe9"), {u'c', u'a', u'f', 0xDCE9}},
        {"the lowest lone byte", bytes("\x80"), {0xDC80}},
        {"the highest lone byte", bytes("\xff"), {0xDCFF}},
        {"a truncated sequence before ASCII",
         bytes("\xe2\x82"
               "A"),
         {0xDCE2, 0xDC82, u'A'}},
        {"a truncated sequence at the end", bytes("a\xf0\x9f\x98"), {u'a', 0xDCF0, 0xDC9F, 0xDC98}},
        {"an overlong slash", bytes("\xc0\xaf"), {0xDCC0, 0xDCAF}},
        {"an overlong three-byte form", bytes("\xe0\x80\xaf"), {0xDCE0, 0xDC80, 0xDCAF}},
        {"an encoded high surrogate", bytes("\xed\xa0\x80"), {0xDCED, 0xDCA0, 0xDC80}},
        // The bytes a lax decoder would read as U+DCC0, an escape's own code: they stay three
        // escaped bytes, so they never meet the lone byte C0.
        {"an encoded escape", bytes("\xed\xb3\x80"), {0xDCED, 0xDCB3, 0xDC80}},
        {"the lone byte that escape stands for", bytes("\xc0"), {0xDCC0}},
        {"above U+10FFFF", bytes("\xf4\x90\x80\x80"), {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},
        {"valid and invalid side by side", bytes("\xc3\xa9\xe9\xc3\xa9"), {0xE9, 0xDCE9, 0xE9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = pathFromBytes(c.raw);
        EXPECT_EQ(units(text), c.text);
        EXPECT_EQ(pathBytes(text), c.raw);
        EXPECT_EQ(pathStdString(text), c.raw.toStdString());
        // Qt's decoder puts a replacement character where bytes are invalid, so it can serve as
        // the reference for valid input alone.
        if (QByteArrayView(c.raw).isValidUtf8()) {
            EXPECT_EQ(text, QString::fromUtf8(c.raw));
            EXPECT_EQ(text.toUtf8(), c.raw);
        }
    }
}

TEST(PathBytes, EveryOneAndTwoByteStringComesBackUnchanged)
{
    // Zero cannot occur in a file name, so `first` starts at 1, and a `second` of zero stands for
    // the one-byte string. That makes 255 strings of one byte and 255 * 255 of two.
    for (int first = 1; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            QByteArray raw(1, char(first));
            if (second)
                raw += char(second);
            // ASSERT stops at the first mismatch instead of reporting up to 65280 of them; hex
            // keeps unprintable bytes readable in the message.
            ASSERT_EQ(pathBytes(pathFromBytes(raw)), raw) << raw.toHex().constData();
        }
    }
}

TEST(PathBytes, AShownNameIsTheTextWhenValidAndTheBytesOtherwise)
{
    EXPECT_EQ(shownPath(QStringLiteral("/home/zoë/EVENT.DB")),
              QStringLiteral("/home/zoë/EVENT.DB"));
    EXPECT_EQ(shownPath(pathFromBytes("/srv/caf\xe9/x")), QStringLiteral("/srv/caf\\xe9/x"));
    // One invalid byte switches the whole name to escapes: the valid pair C3 AB is shown as
    // \xc3\xab too, while ASCII letters stay as they are.
    EXPECT_EQ(shownPath(pathFromBytes("zo\xc3\xab\xe9")), QStringLiteral("zo\\xc3\\xab\\xe9"));
}

TEST(PathBytes, AbsolutePathsAreQtsForUtf8Names)
{
    const QString here = QDir::currentPath();
    // Expected values come from Qt at run time, since the relative inputs depend on the working
    // directory. The list mixes relative and absolute paths, dot segments, doubled and trailing
    // slashes, and the bare root.
    for (const QString& path :
         {QStringLiteral("a.pdf"), QStringLiteral("./x/../b.pdf"), QStringLiteral("/srv//c/"),
          QStringLiteral("d/"), QStringLiteral("/"), QStringLiteral("/srv/zoë/./d.pdf"),
          QStringLiteral("..")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(absolutePath(path), QFileInfo(path).absoluteFilePath());
        EXPECT_EQ(absoluteDirectory(path), QFileInfo(path).absolutePath());
        EXPECT_EQ(absolutePathIn(here, path), QDir(here).absoluteFilePath(path));
        // The base itself holds a dot segment, so its treatment has to match QDir's as well.
        EXPECT_EQ(absolutePathIn(QStringLiteral("/srv/x/.."), path),
                  QDir(QStringLiteral("/srv/x/..")).absoluteFilePath(path));
    }
    EXPECT_EQ(currentDirectory(), here);
}

TEST(PathBytes, FileCallsReachTheFileOfThoseBytes)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray base = QFile::encodeName(temporary.path());
    const QString dir = pathFromBytes(base + "/caf\xe9/sub");
    // Qt's decoding loses the byte E9, so this text can no longer lead back to the directory made
    // below.
    const QString lossy = QFile::decodeName(base + "/caf\xe9/sub");

    EXPECT_FALSE(pathExists(dir));
    // Neither caf\xe9 nor sub exists yet, so both levels have to be created.
    ASSERT_TRUE(makeDirectories(dir));
    struct stat info {};
    // The raw system call checks the result independently: an error made alike in both conversions
    // would still pass a test that used just the wrappers.
    ASSERT_EQ(::stat((base + "/caf\xe9/sub").constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(isDirectory(dir));
    EXPECT_FALSE(isDirectory(lossy)); // Qt's own name is another one

    const QString file = dir + u'/' + pathFromBytes("\xe9vent.DB");
    // O_EXCL makes the open fail if the file already exists, so a valid descriptor means this call
    // created it.
    const int fd = openPath(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(::access((base + "/caf\xe9/sub/\xe9vent.DB").constData(), F_OK), 0);
    EXPECT_TRUE(pathExists(file));
    EXPECT_FALSE(isDirectory(file));
    ASSERT_TRUE(fileModificationTime(file).has_value());

    // Listed by their bytes, hidden files and directories left out, letter case ignored.
    for (const char* name : {"b.db", ".hidden", "A.DB"})
        ::close(::open((base + "/caf\xe9/sub/" + name).constData(), O_WRONLY | O_CREAT, 0666));
    ::mkdir((base + "/caf\xe9/sub/dir").constData(), 0777);
    EXPECT_EQ(fileNamesIn(dir), QStringList({QStringLiteral("A.DB"), QStringLiteral("b.db"),
                                             pathFromBytes("\xe9vent.DB")}));

    EXPECT_TRUE(removePath(file));
    EXPECT_FALSE(pathExists(file));
    // Removing a name that is already gone reports false.
    EXPECT_FALSE(removePath(file));
    std::filesystem::remove_all((base + "/caf\xe9").toStdString()); // Qt's removal loses bytes
}

TEST(PathBytes, ASmallFileIsReadAndReplacedUnderItsBytes)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray raw = QFile::encodeName(temporary.path()) + "/caf\xe9.INI";
    const QString file = pathFromBytes(raw);
    QString reason;
    // The target does not exist yet, so the replacement also has to work as a first write.
    ASSERT_TRUE(replaceFile(file, "[A]\nB=1\n", reason)) << reason.toStdString();
    EXPECT_EQ(::access(raw.constData(), F_OK), 0);
    EXPECT_EQ(readSmallFile(file), QByteArray("[A]\nB=1\n"));
    std::filesystem::remove(raw.toStdString());
}

TEST(PathBytes, AProgramIsStartedByItsBytes)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray dir = QFile::encodeName(temporary.path()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(dir.constData(), 0777), 0);
    // The link puts the helper under a directory with a lone E9, so the start succeeds only if the
    // program path reaches the system as its original bytes.
    ASSERT_EQ(::symlink(VANTREL_PLATFORM_TEST_HELPER, (dir + "/helper").constData()), 0);
    // The helper reads its arguments through Qt: its marker lies under a name Qt keeps.
    const QString marker = temporary.filePath(QStringLiteral("marker"));
    ASSERT_TRUE(startDetached(pathFromBytes(dir + "/helper"),
                              {QStringLiteral("marker"), marker, QStringLiteral("started")}));
    // The detached process cannot be waited for, so its marker is polled every 10 ms, for about
    // five seconds at most. The file can appear before its content does, hence the extra pause
    // after the loop.
    for (int i = 0; i < 500 && !pathExists(marker); ++i)
        ::usleep(10000);
    ::usleep(50000); // the helper may still be writing
    EXPECT_EQ(readSmallFile(marker), QByteArray("started"));
    // A missing program has to show in the return value, although the process is detached.
    EXPECT_FALSE(startDetached(pathFromBytes(dir + "/no-such-program")));
    std::filesystem::remove_all(dir.toStdString());
}

TEST(PathBytes, AnEnvironmentPathKeepsItsBytes)
{
    ASSERT_EQ(::setenv("VANTREL_TEST_PATH_BYTES", "/srv/caf\xe9", 1), 0);
    EXPECT_EQ(pathBytes(pathFromEnvironment("VANTREL_TEST_PATH_BYTES")),
              QByteArray("/srv/caf\xe9"));
    ::unsetenv("VANTREL_TEST_PATH_BYTES");
    // QString compares null and empty as equal, so either result is accepted for an unset
    // variable.
    EXPECT_EQ(pathFromEnvironment("VANTREL_TEST_PATH_BYTES"), QString());
}

} // namespace

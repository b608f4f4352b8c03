/*
 * Checks that a settings file reads back with the right trimming and defaults, and that a write
 * changes its key or leaves the old bytes alone. Tests lay down exact bytes with writeAll, act
 * through IniFile and compare with readAll. A helper program, started as separate processes,
 * competes for the file, holds its lock or is killed halfway. Write errors are provoked by
 * permissions, a tiny tmpfs, a file size limit and injected faults. The failure handler, its
 * single report and the injected fault are process-wide, so tests that install them also remove
 * them.
 */
#include "platform/IniFile.h"
#include "platform/System.h"
#include "support/PrintQString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that is missing or cannot be opened gives an empty array, just as an empty file does. A
// test that must tell these apart has to check for the file by other means.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper, not the
// calling test, which then runs on although it is already marked as failed.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is flushed and closed when f goes out of scope, so the bytes can be read as soon as
    // the helper returns.
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Days stands in both sections with different values, 7 and 99, so a lookup in the wrong section
// shows. Num exists in [Databases] alone, which lets a case look for it in [System] and miss.
const QByteArray kSample = "[System]\r\n"
                           "Days=7\r\n"
                           "AutoPrint=TRUE\r\n"
                           "  Spaced Key  = value with spaces  \r\n"
                           "Eq=a=b\r\n"
                           "Hex=0x10\r\n"
                           "Pascal=$1F\r\n"
                           "Neg=-12\r\n"
                           "Padded= 42 \r\n"
                           "Bad=12abc\r\n"
                           "Huge=99999999999\r\n"
                           "Empty=\r\n"
                           "AllPrev = TRUE \r\n"
                           "Tabs=\t a\tb \t\r\n"
                           "BlanksAndTab= \t \r\n"
                           "Blanks=   \r\n"
                           ";Commented=1\r\n"
                           "\r\n"
                           "[Databases]\r\n"
                           "Num=2\r\n"
                           "Days=99\r\n"
                           "Database0 = Main\r\n";

// The same stored value is read as text and as a number, so a case gives both results: TRUE has a
// text but no number, and 7 has both.
struct ReadCase {
    const char* name;
    const char* section;
    const char* key;
    // nullopt means that the key is not found. An empty QString means that the key is there with
    // nothing after the equals sign, and then the default must not be used.
    std::optional<QString> text; // ReadString with default "dflt"
    // nullopt covers a missing key as well as text that is no int, such as 12abc, or 99999999999,
    // which is above 2147483647.
    std::optional<int> number;   // ReadInteger with default -777
};

// Has to stay in the namespace of ReadCase, because googletest finds it by argument-dependent
// lookup.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, GivesStoredValueOrDefault)
{
    // The directory is removed with its contents when dir goes out of scope, so the cases share no
    // file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    writeAll(path, kSample);
    const ReadCase& c = GetParam();
    const IniFile ini(path);
    const QString section = QString::fromUtf8(c.section);
    const QString key = QString::fromUtf8(c.key);
    // Qt compares a null QString equal to an empty one, so QString() in a case matches a value
    // that is present but empty.
    EXPECT_EQ(ini.ReadString(section, key, QStringLiteral("dflt")),
              c.text.value_or(QStringLiteral("dflt")));
    // The sample holds no -777, so getting it back shows that the default was used and not a
    // stored number.
    EXPECT_EQ(ini.ReadInteger(section, key, -777), c.number.value_or(-777));
}

// Blanks around keys and values are trimmed but tabs are kept, so the value " \t " reads as a
// single tab. Integers may be written in C or Pascal hex: 0x10 gives 16 and $1F gives 31. The
// lambda turns the case name into the test name, so names must be unique and use letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IniRead,
                         testing::Values(ReadCase{.name = "Plain",
                                                  .section = "System",
                                                  .key = "Days",
                                                  .text = QStringLiteral("7"),
                                                  .number = 7},
                                         ReadCase{.name = "CaseOfNames",
                                                  .section = "sYSTEM",
                                                  .key = "dAYS",
                                                  .text = QStringLiteral("7"),
                                                  .number = 7},
                                         ReadCase{.name = "SameKeyOtherSection",
                                                  .section = "Databases",
                                                  .key = "Days",
                                                  .text = QStringLiteral("99"),
                                                  .number = 99},
                                         ReadCase{.name = "Text",
                                                  .section = "System",
                                                  .key = "AutoPrint",
                                                  .text = QStringLiteral("TRUE"),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "BlanksAroundKeyAndValueTrimmed",
                                                  .section = "System",
                                                  .key = "spaced key",
                                                  .text = QStringLiteral("value with spaces"),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "BlanksAroundEquals",
                                                  .section = "System",
                                                  .key = "AllPrev",
                                                  .text = QStringLiteral("TRUE"),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "BlanksAroundEqualsOtherSection",
                                                  .section = "Databases",
                                                  .key = "Database0",
                                                  .text = QStringLiteral("Main"),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "TabsStay",
                                                  .section = "System",
                                                  .key = "Tabs",
                                                  .text = QStringLiteral("\t a\tb \t"),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "TabAmongBlanksStays",
                                                  .section = "System",
                                                  .key = "BlanksAndTab",
                                                  .text = QStringLiteral("\t"),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "OnlyBlanksIsEmpty",
                                                  .section = "System",
                                                  .key = "Blanks",
                                                  .text = QString(),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "ValueWithEquals",
                                                  .section = "System",
                                                  .key = "Eq",
                                                  .text = QStringLiteral("a=b"),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "HexC",
                                                  .section = "System",
                                                  .key = "Hex",
                                                  .text = QStringLiteral("0x10"),
                                                  .number = 16},
                                         ReadCase{.name = "HexPascal",
                                                  .section = "System",
                                                  .key = "Pascal",
                                                  .text = QStringLiteral("$1F"),
                                                  .number = 31},
                                         ReadCase{.name = "Negative",
                                                  .section = "System",
                                                  .key = "Neg",
                                                  .text = QStringLiteral("-12"),
                                                  .number = -12},
                                         ReadCase{.name = "BlanksAroundNumber",
                                                  .section = "System",
                                                  .key = "Padded",
                                                  .text = QStringLiteral("42"),
                                                  .number = 42},
                                         ReadCase{.name = "NotAnInteger",
                                                  .section = "System",
                                                  .key = "Bad",
                                                  .text = QStringLiteral("12abc"),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "OutOfRange",
                                                  .section = "System",
                                                  .key = "Huge",
                                                  .text = QStringLiteral("99999999999"),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "EmptyValueIsNotMissing",
                                                  .section = "System",
                                                  .key = "Empty",
                                                  .text = QString(),
                                                  .number = std::nullopt},
                                         ReadCase{.name = "CommentIsNoKey",
                                                  .section = "System",
                                                  .key = ";Commented",
                                                  .text = std::nullopt,
                                                  .number = std::nullopt},
                                         ReadCase{.name = "MissingKey",
                                                  .section = "System",
                                                  .key = "Num",
                                                  .text = std::nullopt,
                                                  .number = std::nullopt},
                                         ReadCase{.name = "MissingSection",
                                                  .section = "Other",
                                                  .key = "Days",
                                                  .text = std::nullopt,
                                                  .number = std::nullopt}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(IniFile, ByteOrderMarkIsSkippedWhenReading)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    // The mark's three bytes stand right before the first bracket. Taken as part of that line,
    // they would hide [System], and the reads below would return their defaults.
    writeAll(path, "\xEF\xBB\xBF[System]\r\nAutoPrint=TRUE\r\nDays=7\r\n[Databases]\r\nNum=1\r\n");
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("System"), QStringLiteral("AutoPrint"), QString()),
              QStringLiteral("TRUE"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("System"), QStringLiteral("Days"), 0), 7);
    // Reading the whole file at once must skip the mark as well, so the count and the number are
    // checked again on the result.
    const IniFile::Keys keys = ini.ReadAll();
    // AutoPrint and Days make 2; Num belongs to the next section and must not be counted here.
    EXPECT_EQ(keys.sectionKeys(QStringLiteral("System")).size(), 2u);
    EXPECT_EQ(keys.ReadInteger(QStringLiteral("Databases"), QStringLiteral("Num"), 0), 1);
}

TEST(IniFile, MissingFileGivesDefaults)
{
    QTemporaryDir dir;
    // The file is not created. For a reader a missing file is no error: both calls hand back the
    // default they were given.
    const IniFile ini(dir.filePath(QStringLiteral("none.INI")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("System"), QStringLiteral("Today"),
                             QStringLiteral("01/01/80")),
              QStringLiteral("01/01/80"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("System"), QStringLiteral("Days"), 0), 0);
}

// A case is a complete file before and after one write, so it also fixes what must not change:
// neighbouring lines, line endings, spelling and the byte order mark.
struct WriteCase {
    const char* name;
    std::optional<QByteArray> before; // nullopt: no file
    const char* section;
    const char* key;
    const char* value;
    // The complete file, compared byte for byte. In the cases that give no earlier file or an
    // empty one, a section header and CRLF endings are expected.
    QByteArray after;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOneKeyAndNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    const WriteCase& c = GetParam();
    // Without earlier bytes the path stays empty, and the write has to create the file itself.
    if (c.before)
        writeAll(path, *c.before);
    IniFile ini(path);
    const QString section = QString::fromUtf8(c.section);
    const QString key = QString::fromUtf8(c.key);
    const QString value = QString::fromUtf8(c.value);
    // A refused write would make the comparisons below pointless, so it ends the test and prints
    // the reason.
    ASSERT_TRUE(ini.WriteString(section, key, value)) << qPrintable(ini.lastError());
    EXPECT_EQ(readAll(path), c.after);
    // A second object does the reading, so the value has to come from the file and not from
    // anything the writing object may remember.
    EXPECT_EQ(IniFile(path).ReadString(section, key, QStringLiteral("dflt")), value);
    // Neither the lock nor a temporary file stays behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("vantrel.INI")});
}

// A new value goes straight after the equals sign, so "  days = 7" becomes "  days =1" with the
// name left as written. A new key goes after the last line with content in its section, before the
// blank line that parts it from the next one. Line endings follow the file: LF stays LF. An
// unfinished last line is closed before a key is added after it, but replacing the value in such a
// line adds no line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    testing::Values(
        WriteCase{.name = "ReplaceWhereItStands",
                  .before = "[System]\r\nDays=7\r\nAutoPrint=TRUE\r\n",
                  .section = "System",
                  .key = "Days",
                  .value = "9",
                  .after = "[System]\r\nDays=9\r\nAutoPrint=TRUE\r\n"},
        WriteCase{.name = "ReplaceKeepsNamesAsWritten",
                  .before = "[SYSTEM]\r\n  days = 7\r\n",
                  .section = "System",
                  .key = "Days",
                  .value = "1",
                  .after = "[SYSTEM]\r\n  days =1\r\n"},
        WriteCase{.name = "ReplaceOnlyInItsSection",
                  .before = "[A]\r\nK=1\r\n[B]\r\nK=2\r\n",
                  .section = "b",
                  .key = "k",
                  .value = "3",
                  .after = "[A]\r\nK=1\r\n[B]\r\nK=3\r\n"},
        WriteCase{.name = "AddKeyAtEndOfSection",
                  .before = "[System]\r\nDays=7\r\n\r\n[Databases]\r\nNum=0\r\n",
                  .section = "System",
                  .key = "AllPrev",
                  .value = "FALSE",
                  .after = "[System]\r\nDays=7\r\nAllPrev=FALSE\r\n\r\n[Databases]\r\nNum=0\r\n"},
        WriteCase{.name = "AddSectionAtEnd",
                  .before = "[System]\r\nDays=7\r\n",
                  .section = "Databases",
                  .key = "Num",
                  .value = "2",
                  .after = "[System]\r\nDays=7\r\n[Databases]\r\nNum=2\r\n"},
        WriteCase{.name = "AddFile",
                  .before = std::nullopt,
                  .section = "System",
                  .key = "Today",
                  .value = "3/5/26",
                  .after = "[System]\r\nToday=3/5/26\r\n"},
        WriteCase{.name = "EmptyFile",
                  .before = QByteArray(),
                  .section = "System",
                  .key = "Days",
                  .value = "1",
                  .after = "[System]\r\nDays=1\r\n"},
        WriteCase{.name = "KeepLineFeedEndings",
                  .before = "[System]\nDays=7\n",
                  .section = "System",
                  .key = "AutoPrint",
                  .value = "TRUE",
                  .after = "[System]\nDays=7\nAutoPrint=TRUE\n"},
        WriteCase{.name = "CloseUnfinishedLastLine",
                  .before = "[System]\r\nDays=7",
                  .section = "System",
                  .key = "X",
                  .value = "1",
                  .after = "[System]\r\nDays=7\r\nX=1\r\n"},
        WriteCase{.name = "ReplaceInUnfinishedLastLine",
                  .before = "[System]\r\nDays=7",
                  .section = "System",
                  .key = "Days",
                  .value = "8",
                  .after = "[System]\r\nDays=8"},
        WriteCase{.name = "ValueWithEquals",
                  .before = "[S]\r\nK=old\r\n",
                  .section = "S",
                  .key = "K",
                  .value = "a=b",
                  .after = "[S]\r\nK=a=b\r\n"},
        WriteCase{.name = "KeepOtherLinesByteForByte",
                  .before = "; note\r\n[S]\r\nName=Caf\xe9\r\n",
                  .section = "S",
                  .key = "N",
                  .value = "x",
                  .after = "; note\r\n[S]\r\nName=Caf\xe9\r\nN=x\r\n"},
        // As some editors save a UTF-8 file: the mark is no part of the first section's name.
        WriteCase{.name = "ByteOrderMarkBeforeTheFirstSection",
                  .before = "\xEF\xBB\xBF[System]\r\nDays=7\r\nAutoPrint=TRUE\r\n",
                  .section = "System",
                  .key = "Days",
                  .value = "8",
                  .after = "\xEF\xBB\xBF[System]\r\nDays=8\r\nAutoPrint=TRUE\r\n"},
        WriteCase{.name = "ByteOrderMarkAndLineFeeds",
                  .before = "\xEF\xBB\xBF[System]\nDays=7\n",
                  .section = "System",
                  .key = "Today",
                  .value = "3/5/26",
                  .after = "\xEF\xBB\xBF[System]\nDays=7\nToday=3/5/26\n"},
        WriteCase{.name = "ByteOrderMarkAlone",
                  .before = "\xEF\xBB\xBF",
                  .section = "System",
                  .key = "Days",
                  .value = "1",
                  .after = "\xEF\xBB\xBF[System]\r\nDays=1\r\n"}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct RefusedCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    // A part of the expected message, looked for with contains, so that the case does not fix the
    // whole wording.
    const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniRefused : public testing::TestWithParam<RefusedCase> {};

// A value that would not read back as itself is refused and the file stays as it was.
TEST_P(IniRefused, LeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    // Two sections and an untouched neighbour key make it visible if a refused write has changed
    // something outside its own key.
    const QByteArray before = "[System]\r\nDays=7\r\n[Databases]\r\nNum=1\r\nDatabase0=Main\r\n";
    writeAll(path, before);
    const RefusedCase& c = GetParam();
    // These writes are meant to fail, so a handler that does nothing takes the failure report.
    IniFile::setWriteFailureHandler([](const QString&) {});
    IniFile ini(path);
    EXPECT_FALSE(ini.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                 QString::fromUtf8(c.value)));
    EXPECT_TRUE(ini.lastError().contains(path)) << qPrintable(ini.lastError());
    EXPECT_TRUE(ini.lastError().contains(QString::fromUtf8(c.reason)))
        << qPrintable(ini.lastError());
    // Within one update, the refusal stops the other writes as well.
    EXPECT_FALSE(ini.update([&](IniFile::Keys& keys) {
        // A valid change on its own. If Num still reads 1 in the file afterwards, the refused
        // value has stopped the whole update and not just its own line.
        keys.WriteInteger(QStringLiteral("Databases"), QStringLiteral("Num"), 2);
        keys.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                         QString::fromUtf8(c.value));
        // Asks for the changes to be written, so the false from update comes from the refused
        // value and not from declining.
        return true;
    }));
    EXPECT_EQ(readAll(path), before);
    // Handler and report outlive the test; put back here, they let a later test see its own first
    // failure reported.
    IniFile::setWriteFailureHandler(nullptr);
    IniFile::resetFailureReport();
}

// Written as it stands, the value with [System] inside would become three lines and add a second
// section of that name. Blanks at either end are refused because reading trims them: " Main" would
// come back as "Main". Names of keys and sections may hold no line break either.
INSTANTIATE_TEST_SUITE_P(Cases, IniRefused,
                         testing::Values(RefusedCase{.name = "LineFeed",
                                                     .section = "Databases",
                                                     .key = "Database0",
                                                     .value = "Ma\nin",
                                                     .reason = "holds a line break"},
                                         RefusedCase{.name = "CarriageReturn",
                                                     .section = "Databases",
                                                     .key = "Database0",
                                                     .value = "Main\r",
                                                     .reason = "holds a line break"},
                                         RefusedCase{.name = "AddsASection",
                                                     .section = "Databases",
                                                     .key = "Database0",
                                                     .value = "x\r\n[System]\r\nDays=1",
                                                     .reason = "holds a line break"},
                                         RefusedCase{.name = "LeadingBlank",
                                                     .section = "Databases",
                                                     .key = "Database0",
                                                     .value = " Main",
                                                     .reason = "blank"},
                                         RefusedCase{.name = "TrailingBlank",
                                                     .section = "Databases",
                                                     .key = "Database0",
                                                     .value = "Main ",
                                                     .reason = "blank"},
                                         RefusedCase{.name = "KeyWithLineFeed",
                                                     .section = "Databases",
                                                     .key = "Data\nbase0",
                                                     .value = "Main",
                                                     .reason = "line break"},
                                         RefusedCase{.name = "SectionWithLineFeed",
                                                     .section = "Data\nbases",
                                                     .key = "Database0",
                                                     .value = "Main",
                                                     .reason = "line break"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(IniFile, ASettingsFileThatIsNoFileIsRefusedNamingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    // A plain open of a FIFO for reading waits until somebody opens it for writing. Nobody does so
    // here, so a reader that did not look at the kind of file first would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const IniFile reader(path);
    const std::string expected = "cannot read " + path.toStdString() + ": it is not a regular file";
    try {
        // Reading reports the problem by throwing, unlike the write below, which returns false and
        // puts the same words into lastError.
        reader.ReadString(QStringLiteral("System"), QStringLiteral("Days"), QString());
        // Reached when nothing was thrown. ADD_FAILURE marks the test as failed but lets the check
        // of the writer run.
        ADD_FAILURE() << "a FIFO was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }
    IniFile::setWriteFailureHandler([](const QString&) {});
    IniFile writer(path);
    EXPECT_FALSE(
        writer.WriteString(QStringLiteral("System"), QStringLiteral("Days"), QStringLiteral("1")));
    EXPECT_TRUE(writer.lastError().contains(QString::fromStdString(expected)))
        << qPrintable(writer.lastError());
    IniFile::setWriteFailureHandler(nullptr);
    IniFile::resetFailureReport();
}

TEST(IniFile, WriteIntegerWritesDecimal)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    IniFile ini(path);
    // The smallest int is included because its magnitude does not fit into an int, so code that
    // negates first would overflow.
    for (const int value : {0, 365, -1, std::numeric_limits<int>::min()}) {
        ASSERT_TRUE(ini.WriteInteger(QStringLiteral("Databases"), QStringLiteral("Num"), value));
        // The first round creates the file and the later ones replace the value, so one Num line
        // is expected each time. An added second line would show here.
        EXPECT_EQ(readAll(path), "[Databases]\r\nNum=" + QByteArray::number(value) + "\r\n");
        // The default 7 is none of the values written, so a key that is not found cannot pass for
        // a good read.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Databases"), QStringLiteral("Num"), 7), value);
    }
}

QString helperPath()
{
    // The macro must be a string literal, since QStringLiteral takes nothing else; the path is
    // thus fixed when the test is compiled.
    return QStringLiteral(VANTREL_PLATFORM_TEST_HELPER);
}

TEST(IniFile, TwoProcessesWritingAtOnceKeepEachOthersKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    // With two writers the section ends up with 1000 keys. If reading, changing and replacing the
    // file were not one locked step, a writer would put back a file without the keys that the
    // other had added meanwhile.
    constexpr int kKeys = 500;
    QProcess a;
    QProcess b;
    const QString count = QString::number(kKeys);
    // start does not wait for the process to finish, so the second writer runs alongside the
    // first. The prefixes keep their names apart: A0 to A499 and B0 to B499.
    a.start(helperPath(),
            {QStringLiteral("keys"), path, QStringLiteral("Keys"), QStringLiteral("A"), count});
    b.start(helperPath(),
            {QStringLiteral("keys"), path, QStringLiteral("Keys"), QStringLiteral("B"), count});
    // A failed wait ends the test early; the QProcess destructors then kill what is still running.
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();

    const IniFile ini(path);
    int missing = 0;
    for (const QString& prefix : {QStringLiteral("A"), QStringLiteral("B")}) {
        for (int i = 0; i < kKeys; ++i) {
            const QString key = prefix + QString::number(i);
            // Key A17 must hold v17. Losses are counted instead of being checked one by one, so a
            // failure shows a single number and not hundreds of messages.
            if (ini.ReadString(QStringLiteral("Keys"), key, QString()) !=
                QStringLiteral("v%1").arg(i))
                ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
}

TEST(IniFile, ProcessesStartedTogetherClaimEachDayOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    // Another key, written between the claims, must survive them.
    writeAll(path, "[System]\r\nDays=7\r\n");
    // Six processes compete for the days 1 to 25, so most attempts meet a day that another process
    // may be about to take.
    constexpr int kDays = 25;
    // Held by pointer because a QProcess can be neither copied nor moved into the vector.
    std::vector<std::unique_ptr<QProcess>> claimers;
    for (int i = 0; i < 6; ++i) {
        claimers.push_back(std::make_unique<QProcess>());
        // The pause between reading and writing lets every copy see an unclaimed day unless the
        // step is locked as a whole.
        claimers.back()->start(helperPath(), {QStringLiteral("claim"), path, QString::number(kDays),
                                              QStringLiteral("3")});
    }
    // Maps a day to the number of processes that say they claimed it.
    std::map<int, int> claims;
    for (const auto& p : claimers) {
        ASSERT_TRUE(p->waitForFinished(120000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
        // The helper prints one day per line. The split leaves an empty piece after the last line
        // break, which would count as day 0 if it were not skipped.
        for (const QByteArray& day : p->readAllStandardOutput().split('\n'))
            if (!day.isEmpty())
                ++claims[day.toInt()];
    }
    // operator[] adds a day that nobody claimed with a count of 0, so a missed day fails in the
    // same way as one claimed twice.
    for (int day = 1; day <= kDays; ++day)
        EXPECT_EQ(claims[day], 1) << "day " << day;
    // Today was not in the file at first, so it is added after Days and ends at the last day, 25.
    EXPECT_EQ(readAll(path), "[System]\r\nDays=7\r\nToday=" + QByteArray::number(kDays) + "\r\n");
}

TEST(IniFile, UpdateWritesNothingWhenItDeclines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    writeAll(path, "[System]\r\nDays=7\r\n");
    IniFile ini(path);
    // A change that is made and then declined stays out of the file.
    EXPECT_TRUE(ini.update([](IniFile::Keys& keys) {
        EXPECT_EQ(keys.ReadInteger(QStringLiteral("System"), QStringLiteral("Days"), 0), 7);
        keys.WriteInteger(QStringLiteral("System"), QStringLiteral("Days"), 8);
        // The change is visible to later reads within the same update, before anything has been
        // written to the file.
        EXPECT_EQ(keys.ReadInteger(QStringLiteral("System"), QStringLiteral("Days"), 0), 8);
        // Declining is no failure: update still returns true, and false stays reserved for a write
        // that went wrong.
        return false;
    }));
    EXPECT_EQ(readAll(path), "[System]\r\nDays=7\r\n");
    // Two changes go out in one write: one replaces a value, the other needs a section that does
    // not exist yet and adds it at the end.
    EXPECT_TRUE(ini.update([](IniFile::Keys& keys) {
        keys.WriteInteger(QStringLiteral("System"), QStringLiteral("Days"), 9);
        keys.WriteString(QStringLiteral("Databases"), QStringLiteral("Num"), QStringLiteral("0"));
        return true;
    }));
    EXPECT_EQ(readAll(path), "[System]\r\nDays=9\r\n[Databases]\r\nNum=0\r\n");
    // Read back without regard to case: "databases" finds [Databases], and the result is a list of
    // name and value pairs.
    const IniFile::Keys keys = ini.ReadAll();
    EXPECT_EQ(
        keys.sectionKeys(QStringLiteral("databases")),
        (std::vector<std::pair<QString, QString>>{{QStringLiteral("Num"), QStringLiteral("0")}}));
}

TEST(IniFile, WriterKilledHalfwayLeavesWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    constexpr int kKeys = 100;
    QByteArray before = "[Keys]\r\n";
    // Starts from K0 to K99, all holding "old", so a line tells whether the writer has reached it,
    // and a missing line shows in the count.
    for (int i = 0; i < kKeys; ++i)
        before += "K" + QByteArray::number(i) + "=old\r\n";
    writeAll(path, before);
    // Accepts the header, or a key with "old" or with "new" and a number. A line cut off as
    // "K12=ne" does not match.
    const QRegularExpression line(QStringLiteral("^(\\[Keys\\]|K\\d+=(old|new\\d+))$"));

    // The moment of the kill is random, so several attempts give it more places to strike. Each
    // attempt starts from the file the last one left.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QProcess writer;
        writer.start(helperPath(), {QStringLiteral("rounds"), path, QStringLiteral("Keys"),
                                    QStringLiteral("K"), QString::number(kKeys)});
        // The first output shows that the helper is running; a kill before that would test
        // nothing.
        ASSERT_TRUE(writer.waitForReadyRead(30000));
        // bounded leaves out its upper end, so the pause is 1000 to 39999 microseconds and the
        // kill falls at a different point each time.
        usleep(static_cast<useconds_t>(QRandomGenerator::global()->bounded(1000, 40000)));
        writer.kill();
        // Reaped, so that the next writer sees the lock's owner gone.
        ASSERT_TRUE(writer.waitForFinished(30000));

        const QByteArray bytes = readAll(path);
        ASSERT_TRUE(bytes.endsWith("\r\n")) << "attempt " << attempt;
        // Splitting at the line feed leaves the carriage return on each piece and an empty piece
        // after the last break: 101 lines give 102 pieces.
        QList<QByteArray> lines = bytes.split('\n');
        lines.removeLast(); // after the final line break
        // The header and 100 keys. ASSERT is used because a file of the wrong length would bring a
        // flood of further failures.
        ASSERT_EQ(lines.size(), kKeys + 1) << "attempt " << attempt;
        for (const QByteArray& l : lines) {
            ASSERT_TRUE(l.endsWith('\r'));
            // The carriage return is chopped off before matching, since the pattern describes the
            // text of a line without its ending.
            EXPECT_TRUE(line.match(QString::fromUtf8(l.chopped(1))).hasMatch()) << l.constData();
        }
    }

    // The dead writer's lock does not stop the next one.
    IniFile ini(path);
    EXPECT_TRUE(
        ini.WriteString(QStringLiteral("Keys"), QStringLiteral("K0"), QStringLiteral("after")))
        << qPrintable(ini.lastError());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Keys"), QStringLiteral("K0"), QString()),
              QStringLiteral("after"));
}

// What a copy killed at the wrong moment, or something else, can leave where the lock goes.
struct LeftoverLockCase {
    const char* name;
    bool symlink;       // the lock's place holds a symbolic link to `target`
    QByteArray content; // the lock file's bytes, or those of the file the link points at
    // Tells a link to a real file from one that leads nowhere. The default lets the cases without
    // a target leave it out.
    bool targetExists = false;
};

void PrintTo(const LeftoverLockCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeftoverLock : public testing::TestWithParam<LeftoverLockCase> {};

TEST_P(LeftoverLock, IsTakenOverWithoutWaiting)
{
    const LeftoverLockCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    // The lock file lies beside the settings file, under the same name with .lock added, so a
    // leftover has to be put exactly there.
    const QString lock = path + QStringLiteral(".lock");
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    writeAll(path, "[System]\r\nDays=7\r\n");
    if (!c.symlink) {
        writeAll(lock, c.content);
    } else {
        // Without this file the link dangles. Opening it for creation in the ordinary way would
        // then make a new file at the target, which the last checks would find.
        if (c.targetExists)
            writeAll(target, c.content);
        ASSERT_TRUE(QFile::link(target, lock));
    }

    IniFile ini(path);
    ini.setLockTimeout(0); // one try: a write that needs to wait fails
    ASSERT_TRUE(ini.WriteInteger(QStringLiteral("System"), QStringLiteral("Days"), 8))
        << qPrintable(ini.lastError());
    EXPECT_EQ(readAll(path), "[System]\r\nDays=8\r\n");
    // exists follows a link and is false for a dangling one, so isSymLink is needed to see that
    // the link itself is gone.
    EXPECT_FALSE(QFileInfo(lock).exists() || QFileInfo(lock).isSymLink());
    // A link is never followed: what it points at is neither created nor changed.
    EXPECT_EQ(QFileInfo::exists(target), c.symlink && c.targetExists);
    if (c.symlink && c.targetExists) {
        // The target's old bytes must still be there; a lock written through the link would have
        // changed or emptied them.
        EXPECT_EQ(readAll(target), c.content);
    }
}

// An empty file, a file with an owner's record, a dangling link and a link to a real file. None of
// them is a lock held by a running process, so what lies there must not make the write wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverLock,
    testing::Values(
        LeftoverLockCase{.name = "EmptyFile", .symlink = false, .content = QByteArray()},
        LeftoverLockCase{.name = "OwnerRecordOfADeadCopy",
                         .symlink = false,
                         .content = "999999\nvantrel\nhost\n"},
        LeftoverLockCase{.name = "DanglingSymlink", .symlink = true, .content = QByteArray()},
        LeftoverLockCase{.name = "SymlinkToAFile",
                         .symlink = true,
                         .content = "keep me\n",
                         .targetExists = true}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(IniFile, LockOfAKilledHolderIsFreeAtOnceAndALiveOneIsRespected)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    writeAll(path, "[System]\r\nDays=7\r\n");
    IniFile probe(path);
    // With no time to wait, a held lock shows as a failed write at once, and a free one as a
    // success at the first try.
    probe.setLockTimeout(0);
    // The calls below pass 1, 2 and 3, so the number in the file tells which attempt got through.
    auto probeWrites = [&probe](int days) {
        return probe.WriteInteger(QStringLiteral("System"), QStringLiteral("Days"), days);
    };

    QProcess holder;
    holder.start(helperPath(), {QStringLiteral("hold"), path});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    // The helper prints this line once it has the lock. Probing earlier could find the lock still
    // free and succeed.
    ASSERT_EQ(holder.readLine(), "locked\n");
    EXPECT_FALSE(probeWrites(1));
    EXPECT_TRUE(probe.lastError().contains(QStringLiteral("holds its lock")))
        << qPrintable(probe.lastError());

    // Killed while holding it: the lock file stays behind, the lock does not.
    holder.kill();
    // Waits until the process is really gone, since kill just sends the signal and the lock may be
    // held until the process has ended.
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".lock")));
    // The leftover file is still in place at this point, so its mere presence must not count as a
    // held lock.
    EXPECT_TRUE(probeWrites(2)) << qPrintable(probe.lastError());
    EXPECT_EQ(readAll(path), "[System]\r\nDays=2\r\n");
    // The writer that took the leftover over also removes it, so no trace of the killed holder
    // remains.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".lock")));

    // A holder that lets go in the ordinary way leaves nothing behind either.
    QProcess polite;
    polite.start(helperPath(), {QStringLiteral("hold"), path});
    ASSERT_TRUE(polite.waitForReadyRead(30000));
    // A line on its standard input tells the helper to let go of the lock and end normally.
    polite.write("\n");
    ASSERT_TRUE(polite.waitForFinished(30000));
    EXPECT_EQ(polite.exitCode(), 0) << polite.readAllStandardError().constData();
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".lock")));
    EXPECT_TRUE(probeWrites(3)) << qPrintable(probe.lastError());
}

// Root writes into any directory; the write is tried as an ordinary user then.
class Unprivileged {
public:
    Unprivileged()
    {
        // The group goes first, because a process that has given up root may no longer change its
        // group. Just the effective ids change, so the destructor can take root back.
        if (geteuid() == 0)
            m_changed = setegid(65534) == 0 && seteuid(65534) == 0;
    }
    ~Unprivileged()
    {
        // False when the process was not root to begin with, and then there is nothing to give
        // back.
        if (m_changed) {
            // The reverse order of the constructor: the user comes back first, because setting the
            // group to 0 takes root's rights.
            [[maybe_unused]] const int user = seteuid(0);
            [[maybe_unused]] const int group = setegid(0);
        }
    }
    // False when root could not be dropped. Permission bits do not stop root, so a test that
    // relies on them has to be skipped.
    bool canTest() const { return geteuid() != 0; }

private:
    bool m_changed = false;
};

// The collecting handlers capture nothing and append their messages here. A test clears the list
// before it counts.
QStringList g_reported;

TEST(IniFile, ReadOnlyDirectoryFailsAndReportsOnlyTheFirstFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    writeAll(path, "[System]\r\nDays=7\r\n");
    // Reading and entering are allowed but writing is not, so neither a lock nor a temporary file
    // can be created in the directory.
    const auto readAndList = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                             QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Comes after the settings file has been written, since from here on nothing new can be put
    // into the directory.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), readAndList));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));

    g_reported.clear();
    // An earlier failure may have used up the run's single report; without the reset this test
    // could count none.
    IniFile::resetFailureReport();
    IniFile::setWriteFailureHandler([](const QString& message) { g_reported.append(message); });
    {
        // Lives in a block of its own, so that root's rights are back before the permissions are
        // changed again below.
        Unprivileged user;
        if (!user.canTest()) {
            // GTEST_SKIP leaves the test at once, so the handler has to be removed before it.
            IniFile::setWriteFailureHandler(nullptr);
            GTEST_SKIP() << "cannot drop root privileges";
        }
        IniFile ini(path);
        EXPECT_FALSE(
            ini.WriteString(QStringLiteral("System"), QStringLiteral("Days"), QStringLiteral("8")));
        EXPECT_TRUE(ini.lastError().contains(path)) << qPrintable(ini.lastError());
        EXPECT_FALSE(ini.WriteInteger(QStringLiteral("System"), QStringLiteral("Days"), 9));
        // A second object with another file: the single report holds for the whole process, not
        // for an object or a path.
        EXPECT_FALSE(
            IniFile(dir.filePath(QStringLiteral("other.INI")))
                .WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")));
        // Reading goes on as before.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("System"), QStringLiteral("Days"), 0), 7);
    }
    // Gives the owner write access again, which the last write needs and which also lets an
    // ordinary user's temporary directory be removed.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Three writes failed and one message came in. The size is asserted because front needs an
    // entry.
    ASSERT_EQ(g_reported.size(), 1);
    EXPECT_TRUE(g_reported.front().contains(path)) << qPrintable(g_reported.front());

    // A later write that can succeed does.
    IniFile ini(path);
    // The file itself is still read-only. Putting a new file in its place by a rename needs write
    // access to the directory, not to the old file.
    EXPECT_TRUE(
        ini.WriteString(QStringLiteral("System"), QStringLiteral("Days"), QStringLiteral("8")))
        << qPrintable(ini.lastError());
    // A write that succeeds must not add a message of its own.
    EXPECT_EQ(g_reported.size(), 1);
    IniFile::setWriteFailureHandler(nullptr);
    IniFile::resetFailureReport();
}

} // namespace

namespace {

// A caller that words the failure itself is the only one to tell it; the run's one report is
// left for the next failure that nobody else tells.
TEST(IniFileFailures, AFailureTheCallerReportsIsNotReportedAgain)
{
    QTemporaryDir dir;
    // The directory named "missing" is not created. The write therefore fails for root as well,
    // and no rights have to be dropped.
    const QString path = dir.filePath(QStringLiteral("missing/vantrel.INI"));
    g_reported.clear();
    IniFile::resetFailureReport();
    IniFile::setWriteFailureHandler([](const QString& message) { g_reported.append(message); });
    IniFile ini(path);
    // lastError is still filled in, but the handler is not called: the caller takes over the
    // telling.
    ini.setCallerReportsFailures(true);
    EXPECT_FALSE(
        ini.WriteString(QStringLiteral("System"), QStringLiteral("Today"), QStringLiteral("1")));
    EXPECT_TRUE(ini.lastError().contains(path)) << qPrintable(ini.lastError());
    EXPECT_TRUE(g_reported.isEmpty()) << qPrintable(g_reported.join(u'\n'));

    // The next failure must reach the handler, which shows that the silent one before it did not
    // use up the single report.
    ini.setCallerReportsFailures(false);
    EXPECT_FALSE(
        ini.WriteString(QStringLiteral("System"), QStringLiteral("Today"), QStringLiteral("2")));
    ASSERT_EQ(g_reported.size(), 1);
    // The handler receives the same text that lastError returns, so both ways of telling agree.
    EXPECT_EQ(g_reported.front(), ini.lastError());
    IniFile::setWriteFailureHandler(nullptr);
    IniFile::resetFailureReport();
}

} // namespace

namespace {

// Used as user and as group for whatever must belong to somebody else. Refusals print it, as in
// "uid 65534", and the link tests look for that.
constexpr uid_t kNobodyId = 65534;

// A settings file as it stands before a write that must not reach it.
const QByteArray kBefore = "[System]\r\nAutoPrint=TRUE\r\nToday=1/1/20\r\nDays=7\r\n";

// The write shared by the failure tests. It replaces 1/1/20 with 12/31/29, so the new file is two
// bytes longer than kBefore and the two are easy to tell apart.
bool claimDay(IniFile& ini)
{
    return ini.WriteString(QStringLiteral("System"), QStringLiteral("Today"),
                           QStringLiteral("12/31/29"));
}

// Every name in a directory, hidden ones too: a failed write leaves neither a temporary file
// nor its lock behind.
QStringList namesIn(const QString& dir)
{
    // QDir::System is needed for links that lead nowhere, which would be left out otherwise.
    // Sorting by name lets callers compare with a fixed list.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The run's failure report goes nowhere while a test fails writes on purpose.
class QuietFailures {
public:
    QuietFailures()
    {
        // A report used up by an earlier test is freed as well, so the state at the start does not
        // depend on the order of the tests.
        IniFile::resetFailureReport();
        IniFile::setWriteFailureHandler([](const QString&) {});
    }
    ~QuietFailures()
    {
        // The handler goes first and the report is freed last, so the failures provoked by this
        // test do not silence a later one.
        IniFile::setWriteFailureHandler(nullptr);
        IniFile::resetFailureReport();
    }
    // A copy would remove the handler when it goes, while the first object still relies on it.
    QuietFailures(const QuietFailures&) = delete;
    QuietFailures& operator=(const QuietFailures&) = delete;
};

// A tmpfs of 64 KiB on a temporary directory while the object lives (root only).
class SmallDisk {
public:
    SmallDisk()
    {
        const QByteArray where = QFile::encodeName(m_dir.path());
        // Mounting needs privileges that a test run may lack. errno is taken straight after the
        // failed call and kept, so that the test can skip and say why.
        m_error = ::mount("vantrel-test", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          "size=64k,mode=0700") == 0
                      ? 0
                      : errno;
    }
    ~SmallDisk()
    {
        // Runs before m_dir is destroyed, so the mount is detached before its directory is
        // removed. MNT_DETACH works even when something inside is still open. Nothing is unmounted
        // if the mount had failed.
        if (m_error == 0)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    // A copy would unmount the directory while the first object is still using it.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_error == 0; }
    int error() const { return m_error; }
    // The path is the same with or without the mount, so a caller must check mounted first, or it
    // would work on the ordinary disk.
    QString path() const { return m_dir.path(); }

    // Takes every block that is left.
    void fill(const QString& name) const
    {
        const QByteArray file = QFile::encodeName(QDir(m_dir.path()).filePath(name));
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::vector<char> block(4096, 'x');
        // A short write counts as progress, so the loop runs until write gives nothing or fails.
        // At most 16 blocks of 4096 bytes fit into 64 KiB.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        // Saved before close, which may set errno itself.
        const int error = errno;
        ::close(fd);
        // Another error would mean that the writing stopped while there was still room.
        ASSERT_EQ(error, ENOSPC) << std::strerror(error);
    }

private:
    QTemporaryDir m_dir;
    // 0 while the tmpfs is mounted, otherwise the errno from mount.
    int m_error = 0;
};

TEST(IniFileFullDisk, AWriteThatFindsNoSpaceLeavesTheFileAsItWasAndSaysSo)
{
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(disk.error())
                     << "); the injected failures below stand in for it";
    const QString path = QDir(disk.path()).filePath(QStringLiteral("vantrel.INI"));
    // Has to come before the filler, which leaves no block for the settings file.
    writeAll(path, kBefore);
    disk.fill(QStringLiteral("filler"));

    QuietFailures quiet;
    IniFile ini(path);
    EXPECT_FALSE(claimDay(ini));
    // The message gives the path and the system's own text for ENOSPC, so the user learns that
    // space is what is lacking.
    EXPECT_EQ(ini.lastError(),
              QStringLiteral("Cannot write %1: No space left on device").arg(path));
    EXPECT_EQ(readAll(path), kBefore);
    // Apart from the two files put there by the test nothing may remain; a leftover temporary file
    // would also hold on to space on a full disk.
    EXPECT_EQ(namesIn(disk.path()),
              (QStringList{QStringLiteral("filler"), QStringLiteral("vantrel.INI")}));

    // With room again, the same write goes through.
    ASSERT_TRUE(QFile::remove(QDir(disk.path()).filePath(QStringLiteral("filler"))));
    // The same object is used again, so a failed write must not leave it in a state that blocks
    // the next one.
    EXPECT_TRUE(claimDay(ini)) << qPrintable(ini.lastError());
    EXPECT_EQ(ini.ReadString(QStringLiteral("System"), QStringLiteral("Today"), QString()),
              QStringLiteral("12/31/29"));
    // A key that the write did not touch has come through both the failed and the successful
    // attempt.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("System"), QStringLiteral("Days"), 0), 7);
}

// Writes past `bytes` into any file fail with EFBIG while the object lives, as writes to a
// full device fail; SIGXFSZ is ignored so that the write fails rather than ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Done before the limit is lowered, so that there is no moment in which a write past it
        // could end the process.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // The soft limit alone is lowered. With the hard limit unchanged, the destructor can raise
        // it again without privileges.
        rlimit limit = m_old;
        // A soft limit above the hard one is rejected by setrlimit, so the smaller of the two is
        // used.
        limit.rlim_cur = std::min(bytes, m_old.rlim_max);
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // The signal's earlier handling returns after the limit has been lifted, the reverse of
        // the order in the constructor.
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Has to be checked before a failure is expected, since without the limit the write would
    // simply succeed.
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};

TEST(IniFileFullDisk, AWriteCutShortByTheDeviceLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    // These are 48 bytes and the new file would have 50. The limit below is half the old size, so
    // 24 bytes can be written before the rest fails.
    writeAll(path, kBefore);
    QuietFailures quiet;
    IniFile ini(path);
    {
        // The first part of the new file reaches it, the rest fails.
        const FileSizeLimit limit(kBefore.size() / 2);
        // The limit holds for every file this process writes, so the block ends right after the
        // one write that is meant to meet it.
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(claimDay(ini));
    }
    // EFBIG has its own wording, so the message shows that the cause comes from the system and is
    // not a fixed phrase.
    EXPECT_EQ(ini.lastError(), QStringLiteral("Cannot write %1: File too large").arg(path));
    EXPECT_EQ(readAll(path), kBefore);
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("vantrel.INI")});
}

using SystemServices::WriteStep;

struct StepFault {
    const char* name;
    WriteStep step;
    // The errno value that the step is made to fail with; reason below is the system's text for
    // the same value.
    int error;
    const char* reason;
    bool replaced; // the new bytes are in place all the same (the rename was done)
};

void PrintTo(const StepFault& c, std::ostream* os)
{
    *os << c.name;
}

// injectFault is passed as a plain function and can carry no case of its own, so it reads the
// current one from here.
StepFault g_fault{};

int injectFault(WriteStep step)
{
    // 0 means no fault. With Sync and EIO set, the Write step gets 0 and goes ahead, and Sync then
    // fails with EIO.
    return step == g_fault.step ? g_fault.error : 0;
}

class IniStepFails : public testing::TestWithParam<StepFault> {};

// Each step of a write that does not reach the disk fails the write, with the system's reason.
TEST_P(IniStepFails, TheWriteFailsNamingFileAndReason)
{
    const StepFault& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    writeAll(path, kBefore);
    QuietFailures quiet;
    IniFile ini(path);
    // Set before the hook is installed, so that the hook cannot answer from the case before.
    g_fault = c;
    SystemServices::setWriteFault(&injectFault);
    // The result is kept and checked later, so that the hook is gone before the checks and the
    // second write run.
    const bool written = claimDay(ini);
    SystemServices::setWriteFault(nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(ini.lastError(),
              QStringLiteral("Cannot write %1: %2").arg(path, QString::fromUtf8(c.reason)));
    // The write counts as failed even where the new bytes are in place. The caller learns from
    // false that the change is not certain to be on the disk, not that the old file still stands.
    EXPECT_EQ(readAll(path).contains("Today=12/31/29"), c.replaced);
    if (!c.replaced) {
        EXPECT_EQ(readAll(path), kBefore);
    }
    // Whichever step failed, the temporary file and the lock must have been cleared away.
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("vantrel.INI")});
    // With the hook removed the same object can write again, also where the new value is already
    // in the file.
    EXPECT_TRUE(claimDay(ini)) << qPrintable(ini.lastError());
}

// The rename is the turning point. A fault in Write, Sync, Close or Rename leaves the old file
// standing; the flush of the directory comes after it, so replaced is true for that case alone.
INSTANTIATE_TEST_SUITE_P(Steps, IniStepFails,
                         testing::Values(StepFault{.name = "WriteFindsTheDiskFull",
                                                   .step = WriteStep::Write,
                                                   .error = ENOSPC,
                                                   .reason = "No space left on device",
                                                   .replaced = false},
                                         StepFault{.name = "WriteOverTheQuota",
                                                   .step = WriteStep::Write,
                                                   .error = EDQUOT,
                                                   .reason = "Disk quota exceeded",
                                                   .replaced = false},
                                         StepFault{.name = "FlushToTheDiskFails",
                                                   .step = WriteStep::Sync,
                                                   .error = EIO,
                                                   .reason = "Input/output error",
                                                   .replaced = false},
                                         StepFault{.name = "CloseReportsALateWriteError",
                                                   .step = WriteStep::Close,
                                                   .error = EDQUOT,
                                                   .reason = "Disk quota exceeded",
                                                   .replaced = false},
                                         StepFault{.name = "RenameFindsNoRoomInTheDirectory",
                                                   .step = WriteStep::Rename,
                                                   .error = ENOSPC,
                                                   .reason = "No space left on device",
                                                   .replaced = false},
                                         StepFault{.name = "DirectoryFlushFailsAfterTheRename",
                                                   .step = WriteStep::SyncDirectory,
                                                   .error = EIO,
                                                   .reason = "Input/output error",
                                                   .replaced = true}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(IniFile, AReplacedFileKeepsItsPermissionsAndOwner)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel.INI"));
    const QByteArray name = QFile::encodeName(path);
    writeAll(path, kBefore);
    // An office-wide file that its group may write, whatever this process's umask.
    ASSERT_EQ(::chmod(name.constData(), 0664), 0);
    // Only root can give a file to somebody else, so an ordinary user checks the permissions and
    // leaves the owner out.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(name.constData(), kNobodyId, kNobodyId), 0);
    }
    IniFile ini(path);
    ASSERT_TRUE(claimDay(ini)) << qPrintable(ini.lastError());
    struct stat st {};
    // Looked up by name after the write, since the name may now lead to a new file that must have
    // taken over the old one's attributes.
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    // The mask removes the file type and keeps the permission bits. A file newly made under a
    // umask of 022 would have at most 0644 and fail here.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    if (root) {
        EXPECT_EQ(st.st_uid, kNobodyId);
        EXPECT_EQ(st.st_gid, kNobodyId);
    }
}

// Who owns each of a chain of symbolic links and the file at its end.
enum class Owner { Me, Other };

struct LinkCase {
    const char* name;
    // Two entries make the chain from the settings file to link1 to real.INI; the owners are given
    // in the order in which the links are followed.
    std::vector<Owner> links;  // vantrel.INI, then each further link, the last leading to the file
    std::optional<Owner> file; // nullopt: the last link leads nowhere yet
    // True when the write must go through to the end of the chain, even if it has to create the
    // file there.
    bool followed;
    const char* named; // what a refusal names besides the link (a file name in the directory)
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniThroughLink : public testing::TestWithParam<LinkCase> {};

// In a shared directory another user could point the settings file at a file of ours; only our
// own or root's links and files are followed.
TEST_P(IniThroughLink, IsFollowedOnlyToWhatTheUserOrRootOwns)
{
    const LinkCase& c = GetParam();
    // Cases with nothing but own links and files need no change of owner and run for an ordinary
    // user too. An absent file compares unequal to Owner::Other.
    const bool others =
        std::count(c.links.begin(), c.links.end(), Owner::Other) > 0 || c.file == Owner::Other;
    if (others && geteuid() != 0)
        GTEST_SKIP() << "giving a link or file to another user needs root";
    QTemporaryDir dir;
    auto at = [&dir](const QString& name) { return dir.filePath(name); };
    const QString path = at(QStringLiteral("vantrel.INI"));
    const QString file = at(QStringLiteral("real.INI"));
    if (c.file) {
        writeAll(file, kBefore);
    }
    // lchown changes the link itself; chown would follow it and change the target instead. For
    // Owner::Me nothing is done, since this process created the entry.
    auto own = [](const QString& p, Owner owner) {
        if (owner == Owner::Other) {
            ASSERT_EQ(::lchown(QFile::encodeName(p).constData(), kNobodyId, kNobodyId), 0);
        }
    };
    if (c.file) {
        own(file, *c.file);
    }
    QStringList links;
    // The first link takes the settings file's own path and the further ones are called link1,
    // link2 and so on.
    for (std::size_t i = 0; i < c.links.size(); ++i)
        links << (i == 0 ? path : at(QStringLiteral("link%1").arg(i)));
    for (qsizetype i = 0; i < links.size(); ++i) {
        // Relative links, as a user makes them with ln -s in the directory.
        const QString next = i + 1 < links.size() ? links[i + 1] : file;
        // symlink does not ask whether its target exists. The chain can therefore be built from
        // the front, and the last link may lead nowhere.
        ASSERT_EQ(::symlink(QFile::encodeName(QFileInfo(next).fileName()).constData(),
                            QFile::encodeName(links[i]).constData()),
                  0);
        own(links[i], c.links[static_cast<std::size_t>(i)]);
    }

    QuietFailures quiet;
    IniFile ini(path);
    const bool written = claimDay(ini);
    EXPECT_EQ(written, c.followed) << qPrintable(ini.lastError());
    // The links stay links either way.
    for (const QString& link : links)
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << qPrintable(link);
    // If the chain led nowhere before, the real file must have been created at its end, not in
    // place of the link.
    if (c.followed) {
        EXPECT_TRUE(readAll(file).contains("Today=12/31/29")) << readAll(file).constData();
    } else {
        // readAll gives an empty array for a missing file, which is what a refusal must leave
        // where there was none.
        EXPECT_EQ(readAll(file), c.file ? kBefore : QByteArray());
        // A refusal starts with the path the caller knows, then names the entry that was found in
        // the way and the user id of the owner.
        EXPECT_TRUE(ini.lastError().startsWith(QStringLiteral("Cannot write %1: ").arg(path)))
            << qPrintable(ini.lastError());
        EXPECT_TRUE(ini.lastError().contains(at(QString::fromUtf8(c.named))))
            << qPrintable(ini.lastError());
        EXPECT_TRUE(ini.lastError().contains(QStringLiteral("uid %1").arg(kNobodyId)))
            << qPrintable(ini.lastError());
    }
    QStringList expected;
    for (const QString& link : links)
        expected << QFileInfo(link).fileName();
    // The real file is in the directory either because the test put it there or because the write
    // created it; a refused dangling link adds nothing.
    if (c.file || c.followed)
        expected << QStringLiteral("real.INI");
    // namesIn returns its names sorted, so the expected list is put into the same order.
    expected.sort();
    EXPECT_EQ(namesIn(dir.path()), expected);
}

// One link or file of another user is enough for a refusal, wherever it stands in the chain: a
// foreign link is not followed even to an own file, and an own link is not followed to a foreign
// file. Own links are followed even when the file has yet to be created.
INSTANTIATE_TEST_SUITE_P(Cases, IniThroughLink,
                         testing::Values(LinkCase{.name = "OwnLinkToOwnFile",
                                                  .links = {Owner::Me},
                                                  .file = Owner::Me,
                                                  .followed = true,
                                                  .named = ""},
                                         LinkCase{.name = "OwnChainToOwnFile",
                                                  .links = {Owner::Me, Owner::Me},
                                                  .file = Owner::Me,
                                                  .followed = true,
                                                  .named = ""},
                                         LinkCase{.name = "OwnLinkLeadingNowhereYet",
                                                  .links = {Owner::Me},
                                                  .file = std::nullopt,
                                                  .followed = true,
                                                  .named = ""},
                                         LinkCase{.name = "AnotherUsersLink",
                                                  .links = {Owner::Other},
                                                  .file = Owner::Me,
                                                  .followed = false,
                                                  .named = "real.INI"},
                                         LinkCase{.name = "OwnLinkToAnotherUsersFile",
                                                  .links = {Owner::Me},
                                                  .file = Owner::Other,
                                                  .followed = false,
                                                  .named = "real.INI"},
                                         LinkCase{.name = "ChainThroughAnotherUsersLink",
                                                  .links = {Owner::Me, Owner::Other},
                                                  .file = Owner::Me,
                                                  .followed = false,
                                                  .named = "link1"},
                                         LinkCase{.name = "AnotherUsersLinkLeadingNowhereYet",
                                                  .links = {Owner::Other},
                                                  .file = std::nullopt,
                                                  .followed = false,
                                                  .named = "real.INI"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

} // namespace

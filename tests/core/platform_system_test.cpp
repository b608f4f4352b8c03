#include "platform/System.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(UserName, fitsABufferOf128WithItsTerminator)
{
    struct Case {
        qsizetype length;
        bool kept;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{6, true}, Case{127, true},
                         Case{128, false}, Case{300, false}}) {
        const QByteArray raw(c.length, 'a');
        EXPECT_EQ(SystemServices::userNameFromRaw(raw),
                  c.kept ? QString::fromLatin1(raw) : QString())
            << c.length;
    }
}

TEST(UserName, isTheLoginOfThisProcess)
{
    const QString name = SystemServices::userName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains(u'/'));
}

TEST(SettingsPath, replacesTheLastExtensionWithIni)
{
    struct Case {
        const char* program;
        const char* settings;
    };
    for (const Case c : {Case{"vantrel", "vantrel.INI"}, Case{"/opt/v/VANTREL.EXE", "VANTREL.INI"},
                         Case{"/opt/v/vantrel.1.bin", "vantrel.1.INI"},
                         Case{"C:/APPS/PROGRAM.EXE", "PROGRAM.INI"}}) {
        EXPECT_EQ(SystemServices::settingsFileName(QString::fromUtf8(c.program)),
                  QString::fromUtf8(c.settings))
            << c.program;
    }
}

TEST(SettingsPath, liesInTheProgramDirectory)
{
    QTemporaryDir home;
    const QString exe = SystemServices::programPath();
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << qPrintable(exe);
    const QString ini = QFileInfo(exe).completeBaseName() + QStringLiteral(".INI");

    qunsetenv("VANTREL_HOME");
    EXPECT_EQ(SystemServices::programDir(), QFileInfo(exe).absolutePath() + u'/');
    EXPECT_EQ(SystemServices::settingsPath(), QFileInfo(exe).absolutePath() + u'/' + ini);

    qputenv("VANTREL_HOME", home.path().toLocal8Bit());
    EXPECT_EQ(SystemServices::programDir(), home.path() + u'/');
    EXPECT_EQ(SystemServices::settingsPath(), home.path() + u'/' + ini);
    EXPECT_EQ(SystemServices::programPath(), exe);
    qputenv("VANTREL_HOME", (home.path() + u'/').toLocal8Bit());
    EXPECT_EQ(SystemServices::programDir(), home.path() + u'/');
    qunsetenv("VANTREL_HOME");
}

TEST(FileModificationTime, isTheFilesLastWriteInLocalTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantrel"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QDateTime stamp(QDate(2000, 6, 19), QTime(14, 30, 12));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    const auto got = SystemServices::fileModificationTime(path);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(got->date(), stamp.date());
    EXPECT_EQ(got->time(), stamp.time());
    EXPECT_FALSE(SystemServices::fileModificationTime(dir.filePath(QStringLiteral("none"))));
}

TEST(StartDetached, startsAProgramAndReturnsAtOnce)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    ASSERT_TRUE(SystemServices::startDetached(
        QStringLiteral(VANTREL_PLATFORM_TEST_HELPER),
        {QStringLiteral("marker"), marker, QStringLiteral("started")}));
    for (int i = 0; i < 500 && !QFileInfo::exists(marker); ++i)
        QThread::msleep(10);
    QThread::msleep(50); // the helper may still be writing
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "started");

    EXPECT_FALSE(SystemServices::startDetached(dir.filePath(QStringLiteral("no-such-program"))));
}

} // namespace

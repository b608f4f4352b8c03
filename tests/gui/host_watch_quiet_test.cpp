// The window's watch of the host's files says that they changed only once they have been still
// for as long as a reading of them needs, so that the reading that follows waits for nothing
// on the window's thread.

#include "schedulewindow/HostWatch.h"

#include "paradox/Table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(HostWatchQuiet, AChangeIsSaidOnceTheFilesAreStillForWhatAReadingNeeds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("EVENT.DB"));
    const auto append = [&](const QByteArray& bytes) {
        QFile file(db);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    append(QByteArray(128, '\0'));
    HostWatch watch;
    watch.setPollInterval(20);
    int changes = 0;
    QObject::connect(&watch, &HostWatch::settledChange, [&] { ++changes; });
    watch.follow({db});
    append(QByteArray(16, 'x'));
    QElapsedTimer since;
    since.start();
    while (changes == 0 && since.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    const auto needed = pdx::Table::quietNeeded(db.toStdString());
    EXPECT_EQ(needed, pdx::OpenOptions{}.quietInterval);
    EXPECT_EQ(changes, 1);
    EXPECT_GE(since.elapsed(), needed.count());
    watch.stop();
}

} // namespace

// A second program for the platform tests, so that two processes can write one settings file
// at the same time and a writer can be killed halfway.
//   platform_test_helper keys FILE SECTION PREFIX COUNT   writes PREFIX0..PREFIX<COUNT-1>
//   platform_test_helper rounds FILE SECTION PREFIX COUNT rewrites them until killed
//   platform_test_helper marker FILE TEXT                  writes TEXT to FILE
//   platform_test_helper claim FILE DAYS PAUSE_MS          claims [System] Today for days
//       1..DAYS, pausing between the read and the write; prints each day it claimed
//   platform_test_helper hold FILE                         holds the file's lock, prints
//       "locked" and keeps it until a line arrives on stdin

#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QFile>

#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("marker")) {
        QFile file(args[2]);
        return file.open(QIODevice::WriteOnly) && file.write(args[3].toUtf8()) >= 0 ? 0 : 1;
    }
    if (args.size() == 3 && args[1] == QLatin1String("hold")) {
        IniFile ini(args[2]);
        const bool ok = ini.update([](IniFile::Keys&) {
            std::puts("locked");
            std::fflush(stdout);
            char line[16];
            // Holds the lock until the parent writes a line or goes; writes nothing either way.
            [[maybe_unused]] const char* got = std::fgets(line, sizeof line, stdin);
            return false;
        });
        if (!ok)
            std::fprintf(stderr, "%s\n", qPrintable(ini.lastError()));
        return ok ? 0 : 1;
    }
    if (args.size() == 5 && args[1] == QLatin1String("claim")) {
        IniFile ini(args[2]);
        const int days = args[3].toInt();
        const unsigned long pauseMs = args[4].toULong();
        for (int day = 1; day <= days; ++day) {
            const QString text = QString::number(day);
            bool claimed = false;
            const bool ok = ini.update([&](IniFile::Keys& keys) {
                if (keys.ReadInteger(QStringLiteral("System"), QStringLiteral("Today"), 0) >= day)
                    return false;
                QThread::msleep(pauseMs);
                keys.WriteString(QStringLiteral("System"), QStringLiteral("Today"), text);
                return claimed = true;
            });
            if (!ok) {
                std::fprintf(stderr, "%s\n", qPrintable(ini.lastError()));
                return 1;
            }
            if (claimed)
                std::printf("%d\n", day);
        }
        return 0;
    }
    if (args.size() != 6)
        return 2;
    const QString& mode = args[1];
    IniFile ini(args[2]);
    const QString& section = args[3];
    const QString& prefix = args[4];
    const int count = args[5].toInt();
    for (int round = 1;; ++round) {
        for (int i = 0; i < count; ++i) {
            const QString value = mode == QLatin1String("keys")
                                      ? QStringLiteral("v%1").arg(i)
                                      : QStringLiteral("new%1").arg(round);
            if (!ini.WriteString(section, prefix + QString::number(i), value)) {
                std::fprintf(stderr, "%s\n", qPrintable(ini.lastError()));
                return 1;
            }
            if (round == 1 && i == 0) {
                std::puts("ready");
                std::fflush(stdout);
            }
        }
        if (mode == QLatin1String("keys"))
            return 0;
    }
}

#include "platform/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <cstdio>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace SystemServices {
namespace {

void terminalBell()
{
    if (isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

std::atomic<BeepHandler> g_beep{&terminalBell};

// The size of the buffer the platform hands to its user-name call, terminator included.
constexpr qsizetype kUserNameBuffer = 128;

QByteArray rawUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return QByteArray(found->pw_name);
    // Big enough for any login name, so the 128-character rule is applied to the whole name.
    char login[1024] = {};
    if (getlogin_r(login, sizeof login) == 0 && *login)
        return QByteArray(login);
    return qgetenv("USER");
}

} // namespace

QString programDir()
{
    QString dir = qEnvironmentVariable("VANTREL_HOME");
    if (dir.isEmpty())
        dir = QFileInfo(programPath()).absolutePath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString programPath()
{
    // Tests and tools may run without a QCoreApplication; the kernel knows the path as well.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString settingsFileName(const QString& programPath)
{
    return QFileInfo(programPath).completeBaseName() + QStringLiteral(".INI");
}

QString settingsPath()
{
    return programDir() + settingsFileName(programPath());
}

QString userNameFromRaw(const QByteArray& raw)
{
    if (raw.isEmpty() || raw.size() >= kUserNameBuffer)
        return {};
    return QString::fromLocal8Bit(raw);
}

QString userName()
{
    return userNameFromRaw(rawUserName());
}

void beepExclamation()
{
    if (const BeepHandler beep = g_beep.load())
        beep();
}

BeepHandler setBeepHandler(BeepHandler handler)
{
    return g_beep.exchange(handler ? handler : &terminalBell);
}

bool startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

std::optional<QDateTime> fileModificationTime(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.lastModified().toLocalTime();
}

} // namespace SystemServices

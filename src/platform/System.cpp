#include "platform/System.h"

#include "host/SettingsKeys.h"
#include "platform/IniFile.h"
#include "platform/ProgramError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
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

QString withSlash(QString dir)
{
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

const QString kEngineFile = QLatin1String(SettingsKeys::dbengine::File);

// The directories a system installation looks in for its files, in order.
QStringList systemDirectories()
{
    QStringList dirs;
    for (const QString& base :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        dirs << withSlash(base) + QStringLiteral("vantrel/");
    dirs << QStringLiteral("/etc/vantrel/");
    dirs.removeDuplicates();
    return dirs;
}

} // namespace

Installation findInstallation(const QString& programPath)
{
    Installation found;
    const QString settingsName = settingsFileName(programPath);
    const QString home = qEnvironmentVariable("VANTREL_HOME");
    const QString programDirectory = withSlash(QFileInfo(programPath).absolutePath());
    if (!home.isEmpty() || QFileInfo::exists(programDirectory + kEngineFile)) {
        found.kind = Installation::Kind::Portable;
        found.why = home.isEmpty() ? kEngineFile + QStringLiteral(" beside the program")
                                   : QStringLiteral("VANTREL_HOME");
        found.dir = home.isEmpty() ? programDirectory : withSlash(home);
        found.searched = {found.dir};
        found.settingsFile = found.dir + settingsName;
        found.privateRoot = found.dir + QStringLiteral("priv/vantrel/");
        return found;
    }

    found.kind = Installation::Kind::System;
    found.searched = systemDirectories();
    const auto hit =
        std::find_if(found.searched.begin(), found.searched.end(),
                     [](const QString& d) { return QFileInfo::exists(d + kEngineFile); });
    found.found = hit != found.searched.end();
    found.dir = found.found ? *hit : found.searched.front();
    found.why = found.found ? kEngineFile + QStringLiteral(" in ") + found.dir
                            : QStringLiteral("no ") + kEngineFile + QStringLiteral(" found");

    const QString office = found.found ? IniFile(found.dir + kEngineFile)
                                             .ReadString(SettingsKeys::dbengine::Vantrel,
                                                         SettingsKeys::dbengine::SettingsFile, {})
                                             .trimmed()
                                       : QString();
    found.sharedSettings = !office.isEmpty();
    found.settingsFile =
        found.sharedSettings
            ? QDir::cleanPath(QDir(found.dir).absoluteFilePath(office))
            : withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
                  QStringLiteral("vantrel/") + settingsName;
    found.privateRoot =
        withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)) +
        QStringLiteral("vantrel/priv/");
    return found;
}

Installation installation()
{
    return findInstallation(programPath());
}

QString missingFileText(const QString& dir, const QString& name)
{
    const Installation here = installation();
    if (here.kind == Installation::Kind::System && !here.found && withSlash(dir) == here.dir) {
        QStringList places;
        for (const QString& d : here.searched)
            places << QDir::toNativeSeparators(QDir::cleanPath(d));
        return QStringLiteral("no %1 in any of %2").arg(name, places.join(QStringLiteral(", ")));
    }
    return QDir::toNativeSeparators(withSlash(dir) + name) + QStringLiteral(" does not exist");
}

QString programDir()
{
    return installation().dir;
}

PasswordFile passwordFile(const QString& dir)
{
    const QString named = qEnvironmentVariable("VANTREL_PASSWORD_FILE");
    if (!named.isEmpty())
        return {.path = named, .named = true};
    const QString name = QLatin1String(kPasswordFileName);
    return {.path = dir.isEmpty() ? name : withSlash(dir) + name, .named = false};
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
    return installation().settingsFile;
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

QString systemReason(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    auto refuse = [&path](const QString& reason) {
        return ProgramError(QStringLiteral("cannot read %1: %2")
                                .arg(QDir::toNativeSeparators(path), reason)
                                .toStdString());
    };
    // Looked at before it is opened: opening a FIFO for reading waits for a writer.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw refuse(systemReason(errno));
    }
    if (!S_ISREG(info.st_mode))
        throw refuse(S_ISDIR(info.st_mode) ? QStringLiteral("it is a directory")
                                           : QStringLiteral("it is not a regular file"));
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw refuse(systemReason(errno));
    }
    QByteArray bytes;
    int error = 0;
    // The file may have been replaced between the look and the open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = -1;
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0)
                break;
            bytes.append(buffer, n);
            if (bytes.size() > maxBytes) {
                error = -2;
                break;
            }
        }
    }
    ::close(fd);
    if (error == -1)
        throw refuse(QStringLiteral("it is not a regular file"));
    if (error == -2)
        throw refuse(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    if (error != 0)
        throw refuse(systemReason(error));
    return bytes;
}

} // namespace SystemServices

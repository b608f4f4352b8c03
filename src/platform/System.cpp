#include "platform/System.h"

#include "host/SettingsKeys.h"
#include "platform/IniFile.h"
#include "platform/PathBytes.h"
#include "platform/ProgramError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Qt reads the XDG variables as UTF-8 and would look in other directories than those named by
// bytes that are not: for such a value the XDG rules are followed here, keeping its bytes.
bool allUtf8(std::initializer_list<const char*> variables)
{
    return std::all_of(variables.begin(), variables.end(), [](const char* name) {
        return QByteArrayView(qgetenv(name)).isValidUtf8();
    });
}

// XDG_CONFIG_HOME or XDG_CACHE_HOME when set to an absolute path, else HOME/`fallback`.
QString xdgHome(const char* variable, const QString& fallback)
{
    const QString set = pathFromEnvironment(variable);
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return QDir::cleanPath(set);
    const QString home = pathFromEnvironment("HOME");
    return (home.isEmpty() ? QDir::homePath() : QDir::cleanPath(home)) + u'/' + fallback;
}

QString configHome()
{
    if (allUtf8({"HOME", "XDG_CONFIG_HOME"}))
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return xdgHome("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString cacheHome()
{
    if (allUtf8({"HOME", "XDG_CACHE_HOME"}))
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return xdgHome("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QStringList configLocations()
{
    if (allUtf8({"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}))
        return QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    QStringList dirs{configHome()};
    QString list = pathFromEnvironment("XDG_CONFIG_DIRS");
    if (list.isEmpty())
        list = QStringLiteral("/etc/xdg");
    for (const QString& dir : list.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs << QDir::cleanPath(dir);
    return dirs;
}

// The directories a system installation looks in for its files, in order.
QStringList systemDirectories()
{
    QStringList dirs;
    for (const QString& base : configLocations())
        dirs << withSlash(base) + QStringLiteral("vantrel/");
    dirs << QStringLiteral("/etc/vantrel/");
    dirs.removeDuplicates();
    return dirs;
}

std::atomic<WriteFault> g_writeFault{nullptr};

// The system's words for an error number, as they follow "Cannot write FILE: ".
QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The error of one step of replaceFile: the one a test injects, else the call's own, else 0.
template <class Call> int stepError(WriteStep step, Call call)
{
    if (const WriteFault fault = g_writeFault.load()) {
        if (const int injected = fault(step))
            return injected;
    }
    return call() == 0 ? 0 : errno;
}

QString ownerName(uid_t uid)
{
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

// Someone else's link or file in a shared directory could turn our write onto a file of ours.
bool trustedOwner(uid_t owner)
{
    return owner == geteuid() || owner == 0;
}

QByteArray directoryOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

std::optional<QByteArray> linkText(const QByteArray& link, int& error)
{
    for (std::size_t size = 256;; size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t n = ::readlink(link.constData(), buffer.data(), buffer.size());
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < size)
            return QByteArray(buffer.data(), n);
    }
}

// The file a write to a path replaces: the path itself, or where its symbolic links lead.
struct WriteTarget {
    QByteArray path;
    std::optional<struct stat> existing; // nullopt: the file is yet to be made
};

std::optional<WriteTarget> writeTarget(const QString& path, QString& reason)
{
    constexpr int kMaxLinks = 40; // the kernel's own limit
    QByteArray current = pathBytes(path);
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(current.constData(), &st) != 0) {
            if (errno == ENOENT)
                return WriteTarget{current, std::nullopt};
            reason = errorText(errno);
            return std::nullopt;
        }
        const QString shown = shownBytes(current);
        if (!S_ISLNK(st.st_mode)) {
            if (hops > 0 && !trustedOwner(st.st_uid)) {
                reason = QStringLiteral("it is a symbolic link to %1, which belongs to %2, not "
                                        "to you or root")
                             .arg(shown, ownerName(st.st_uid));
                return std::nullopt;
            }
            if (!S_ISREG(st.st_mode)) {
                reason = hops == 0 ? QStringLiteral("it is not a regular file")
                                   : QStringLiteral("it is a symbolic link to %1, which is not a "
                                                    "regular file")
                                         .arg(shown);
                return std::nullopt;
            }
            return WriteTarget{current, st};
        }
        if (hops == kMaxLinks) {
            reason = errorText(ELOOP);
            return std::nullopt;
        }
        int error = 0;
        std::optional<QByteArray> next = linkText(current, error);
        if (!next) {
            reason = errorText(error);
            return std::nullopt;
        }
        if (!next->startsWith('/'))
            next = directoryOf(current) + '/' + *next;
        if (!trustedOwner(st.st_uid)) {
            reason = hops == 0 ? QStringLiteral("it is a symbolic link to %1, and the link "
                                                "belongs to %2, not to you or root")
                                     .arg(shownBytes(*next), ownerName(st.st_uid))
                               : QStringLiteral("it leads through the symbolic link %1, which "
                                                "belongs to %2, not to you or root")
                                     .arg(shown, ownerName(st.st_uid));
            return std::nullopt;
        }
        current = *next;
    }
}

// A new file beside `target`, made by us alone (O_EXCL), with the permissions a new file gets.
int openTemporary(const QByteArray& target, QByteArray& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        const int fd =
            ::open(name.constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        ssize_t n = 0;
        const int error = stepError(WriteStep::Write, [&] {
            n = ::write(fd, data, left);
            return n < 0 ? -1 : 0;
        });
        if (error == EINTR)
            continue;
        if (error != 0)
            return error;
        if (n == 0) // no progress and no reason: as good as a full disk
            return ENOSPC;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

QString shownBytes(const QByteArray& bytes)
{
    if (QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QString shown;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F)
            shown += QLatin1Char(c);
        else
            shown += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return shown;
}

QString pathFromEnvironment(const char* name)
{
    return pathFromBytes(qgetenv(name));
}

Installation findInstallation(const QString& programPath)
{
    Installation found;
    const QString settingsName = settingsFileName(programPath);
    const QString home = pathFromEnvironment("VANTREL_HOME");
    const QString programDirectory = withSlash(absoluteDirectory(programPath));
    if (!home.isEmpty() || pathExists(programDirectory + kEngineFile)) {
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
    const auto hit = std::find_if(found.searched.begin(), found.searched.end(),
                                  [](const QString& d) { return pathExists(d + kEngineFile); });
    found.found = hit != found.searched.end();
    found.dir = found.found ? *hit : found.searched.front();
    found.why = found.found ? kEngineFile + QStringLiteral(" in ") + shownPath(found.dir)
                            : QStringLiteral("no ") + kEngineFile + QStringLiteral(" found");

    const QString office = found.found ? IniFile(found.dir + kEngineFile)
                                             .ReadString(SettingsKeys::dbengine::Vantrel,
                                                         SettingsKeys::dbengine::SettingsFile, {})
                                             .trimmed()
                                       : QString();
    found.sharedSettings = !office.isEmpty();
    found.settingsFile = found.sharedSettings
                             ? QDir::cleanPath(absolutePathIn(found.dir, office))
                             : withSlash(configHome()) + QStringLiteral("vantrel/") + settingsName;
    found.privateRoot = withSlash(cacheHome()) + QStringLiteral("vantrel/priv/");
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
            places << shownPath(QDir::cleanPath(d));
        return QStringLiteral("no %1 in any of %2").arg(name, places.join(QStringLiteral(", ")));
    }
    return shownPath(withSlash(dir) + name) + QStringLiteral(" does not exist");
}

QString programDir()
{
    return installation().dir;
}

PasswordFile passwordFile(const QString& dir)
{
    const QString named = pathFromEnvironment("VANTREL_PASSWORD_FILE");
    if (!named.isEmpty())
        return {.path = named, .named = true};
    const QString name = QLatin1String(kPasswordFileName);
    return {.path = dir.isEmpty() ? name : withSlash(dir) + name, .named = false};
}

namespace {

// Qt's name for the program file, unless the file's real name has bytes that are not UTF-8:
// then the kernel's link keeps them.
QString ownPath(const QString& qtPath)
{
    int error = 0;
    const std::optional<QByteArray> link = linkText(QByteArrayLiteral("/proc/self/exe"), error);
    if (!link || QByteArrayView(*link).isValidUtf8())
        return qtPath;
    return pathFromBytes(*link);
}

} // namespace

QString programPath()
{
    // Tests and tools may run without a QCoreApplication; the kernel knows the path as well.
    if (QCoreApplication::instance())
        return ownPath(QCoreApplication::applicationFilePath());
    return ownPath(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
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

namespace {

// QProcess would look for the program under other bytes than a name that is not UTF-8 has:
// such a program is started here, in a grandchild of ours that nobody needs to wait for.
bool startDetachedByBytes(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> bytes{pathBytes(program)};
    for (const QString& argument : arguments)
        bytes.push_back(pathBytes(argument));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild <= 0) {
            if (grandchild == 0)
                ::execvp(argv[0], argv.data());
            const int error = errno; // no program runs: the parent learns why
            [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n = 0;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return n == 0;
}

} // namespace

bool startDetached(const QString& program, const QStringList& arguments)
{
    if (!QByteArrayView(pathBytes(program)).isValidUtf8())
        return startDetachedByBytes(program, arguments);
    return QProcess::startDetached(program, arguments);
}

std::optional<QDateTime> fileModificationTime(const QString& path)
{
    struct stat info {};
    if (::stat(pathBytes(path).constData(), &info) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 +
                                          info.st_mtim.tv_nsec / 1000000)
        .toLocalTime();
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
    const QByteArray name = pathBytes(path);
    auto refuse = [&path](const QString& reason) {
        return ProgramError(
            QStringLiteral("cannot read %1: %2").arg(shownPath(path), reason).toStdString());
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

void setWriteFault(WriteFault fault)
{
    g_writeFault.store(fault);
}

bool replaceFile(const QString& path, const QByteArray& bytes, QString& reason)
{
    const std::optional<WriteTarget> target = writeTarget(path, reason);
    if (!target)
        return false;
    QByteArray temporary;
    const int fd = openTemporary(target->path, temporary);
    if (fd < 0) {
        reason = errorText(errno);
        return false;
    }
    auto failWith = [&](int error) {
        ::unlink(temporary.constData());
        reason = errorText(error);
        return false;
    };
    if (const auto& old = target->existing) {
        // Kept as made where the system does not allow it (another user's file, a group we are
        // not in): the permissions still follow the old file.
        if (old->st_uid != geteuid() || old->st_gid != getegid()) {
            [[maybe_unused]] const int kept = ::fchown(fd, old->st_uid, old->st_gid);
        }
        if (::fchmod(fd, old->st_mode & 0777) != 0) {
            const int error = errno;
            ::close(fd);
            return failWith(error);
        }
    }
    int error = writeAll(fd, bytes);
    if (error == 0)
        error = stepError(WriteStep::Sync, [fd] { return ::fsync(fd); });
    if (error == EINVAL) // a file system that has nothing to flush
        error = 0;
    if (error != 0) {
        ::close(fd);
        return failWith(error);
    }
    // A file system that writes at close (NFS) reports a failed write here.
    error = stepError(WriteStep::Close, [fd] { return ::close(fd); });
    if (error != 0 && error != EINTR)
        return failWith(error);
    error = stepError(WriteStep::Rename,
                      [&] { return ::rename(temporary.constData(), target->path.constData()); });
    if (error != 0)
        return failWith(error);
    // The rename itself reaches the disk with the directory. A directory we may write but not
    // read cannot be opened to flush it; the file is in place all the same.
    const int dir = ::open(directoryOf(target->path).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (dir >= 0) {
        error = stepError(WriteStep::SyncDirectory, [dir] { return ::fsync(dir); });
        ::close(dir);
        if (error != 0 && error != EINVAL) {
            reason = errorText(error);
            return false;
        }
    }
    return true;
}

} // namespace SystemServices

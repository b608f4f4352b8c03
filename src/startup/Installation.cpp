/*
 * Gives a table session its directory and passwords, creates the settings directory where one is
 * needed, and writes a text report of where the program finds its files. prepareSession reads the
 * passwords through tablePasswords, which also has the file's mode checked and a warning printed
 * on stderr. The report uses a session of its own and turns a failed lookup of the host tables
 * into a line of text instead of an exception.
 */
#include "startup/Installation.h"

#include "host/SettingsKeys.h"
#include "platform/IniFile.h"
#include "platform/PathBytes.h"
#include "platform/System.h"
#include "schedule/HostTables.h"
#include "startup/NetworkDirectory.h"
#include "tables/Tables.h"

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QTextStream>

#include <sys/stat.h>

namespace Installation {
namespace {

void warnIfOpenToOthers(const QString& path)
{
    struct stat info {};
    // If the mode can't be read there is nothing to judge, so no warning is given.
    if (::stat(SystemServices::pathBytes(path).constData(), &info) != 0)
        return;
    const QString warning = passwordFileWarning(path, static_cast<unsigned>(info.st_mode));
    if (warning.isEmpty())
        return;
    // Shared by the whole process: the lock is held from the lookup to the insert, so two threads
    // can't both print the warning for one path.
    static QMutex mutex;
    static QSet<QString> warned;
    const QMutexLocker lock(&mutex);
    if (warned.contains(path))
        return;
    warned.insert(path);
    QTextStream(stderr) << "vantrel: warning: " << warning << '\n';
}

} // namespace

QString passwordFileWarning(const QString& path, unsigned mode)
{
    // Readable by its group is how an office shares the file (mode 640, the group of its
    // users); only a file that every user of the machine can read gives the passwords away.
    // The fix keeps the owner's and the group's access.
    if ((mode & 004U) == 0)
        return {};
    const QString file = SystemServices::shownPath(SystemServices::absolutePath(path));
    // The mask drops the file type bits, so 0100644 is shown as 0644.
    return QStringLiteral("%1 is readable by every user (mode %2); run: chmod o-rwx %1")
        .arg(file)
        .arg(mode & 0777U, 4, 8, QLatin1Char('0'));
}

// A file that can't be read gives an empty list, not an error. Each line that isn't empty is one
// password, in file order, with its spaces kept.
QStringList tablePasswords(const QString& programDir)
{
    const QString path = SystemServices::passwordFile(programDir).path;
    QStringList passwords;
    const std::optional<QByteArray> bytes = SystemServices::readSmallFile(path);
    if (!bytes)
        return passwords;
    warnIfOpenToOthers(path);
    const QList<QByteArray> lines = bytes->split('\n');
    for (QByteArray line : lines) {
        // Accepts files with CRLF line ends; the carriage return would otherwise become part of
        // the password.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            passwords << QString::fromLatin1(line);
    }
    return passwords;
}

void prepareSession(TSession& session, const QString& programDir)
{
    session.setConfigDir(programDir);
    for (const QString& password : tablePasswords(programDir))
        session.AddPassword(password);
}

// True also means there was nothing to do: a portable installation, or a system one with shared
// settings, gets no directory here.
bool createSettingsDirectory()
{
    const SystemServices::Installation here = SystemServices::installation();
    if (here.kind != SystemServices::Installation::Kind::System || here.sharedSettings)
        return true;
    return SystemServices::makeDirectories(SystemServices::absoluteDirectory(here.settingsFile));
}

QString where(const QString& userName)
{
    const SystemServices::Installation here = SystemServices::installation();
    const bool system = here.kind == SystemServices::Installation::Kind::System;
    QString text;
    const auto line = [&text](const QString& name, const QString& value) {
        text += name + QStringLiteral(": ") + value + u'\n';
    };
    // Existence is tested on the path as given; cleaning it is for display only.
    const auto file = [](const QString& path) {
        const QString shown = SystemServices::shownPath(QDir::cleanPath(path));
        return SystemServices::pathExists(path) ? shown : shown + QStringLiteral(" (not there)");
    };
    line(QStringLiteral("installation"),
         (system ? QStringLiteral("system") : QStringLiteral("portable")) + QStringLiteral(" (") +
             here.why + u')');
    if (system) {
        QStringList places;
        for (const QString& dir : here.searched)
            places << SystemServices::shownPath(QDir::cleanPath(dir));
        line(QStringLiteral("searched"), places.join(QStringLiteral(", ")));
    }
    line(QStringLiteral("installation directory"),
         SystemServices::shownPath(QDir::cleanPath(here.dir)));
    // The names are appended directly, so here.dir has to end with a slash.
    for (const char* name : {"DBENGINE.INI", "NETDIR.INI"})
        line(QLatin1String(name), file(here.dir + QLatin1String(name)));
    line(QLatin1String(SystemServices::kPasswordFileName),
         file(SystemServices::passwordFile(here.dir).path));
    line(QStringLiteral("netdir.exe"), file(here.dir + QStringLiteral("netdir.exe")));
    line(QStringLiteral("settings"),
         file(here.settingsFile) +
             (here.sharedSettings ? QStringLiteral(" (office-wide)") : QString()));
    // Taken from a separate root in a system installation, and from the installation directory
    // otherwise.
    line(QStringLiteral("private directory"),
         file(system ? privateDirectoryIn(here.privateRoot, userName)
                     : privateDirectory(here.dir, userName)));
    QString netDir =
        IniFile(here.dir + QLatin1String(SettingsKeys::netdir::File))
            .ReadString(SettingsKeys::netdir::Options, SettingsKeys::netdir::NetDir, {});
    // Shown without its closing slash: /srv/net/ becomes /srv/net.
    if (netDir.endsWith(u'/'))
        netDir.chop(1);
    line(QStringLiteral("network control directory"),
         netDir.isEmpty() ? QStringLiteral("(not set)") : netDir);
    // Not the program's shared session, whose directory would be changed by setConfigDir. No
    // passwords are added, as only the alias is looked up.
    TSession session;
    session.setConfigDir(here.dir);
    try {
        line(QStringLiteral("host tables"),
             SystemServices::shownPath(session.aliasDirectory(HostTables::Alias)));
    } catch (const std::exception& e) {
        line(QStringLiteral("host tables"),
             QStringLiteral("(not found: ") + QString::fromUtf8(e.what()) + u')');
    }
    return text;
}

} // namespace Installation

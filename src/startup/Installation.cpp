#include "startup/Installation.h"

#include "platform/System.h"
#include "tables/Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTextStream>

#include <sys/stat.h>

namespace Installation {
namespace {

void warnIfOpenToOthers(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return;
    const QString warning = passwordFileWarning(path, static_cast<unsigned>(info.st_mode));
    if (warning.isEmpty())
        return;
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
    if ((mode & 077U) == 0)
        return {};
    const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    return QStringLiteral("%1 is open to other users (mode %2); run: chmod 600 %1")
        .arg(file)
        .arg(mode & 0777U, 4, 8, QLatin1Char('0'));
}

QStringList tablePasswords(const QString& programDir)
{
    QString path = qEnvironmentVariable("VANTREL_PASSWORD_FILE");
    if (path.isEmpty())
        path = programDir + QStringLiteral("PASSWORDS");
    QFile file(path);
    QStringList passwords;
    if (!file.open(QIODevice::ReadOnly))
        return passwords;
    warnIfOpenToOthers(path);
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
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

bool createSettingsDirectory()
{
    const SystemServices::Installation here = SystemServices::installation();
    if (here.kind != SystemServices::Installation::Kind::System || here.sharedSettings)
        return true;
    return QDir().mkpath(QFileInfo(here.settingsFile).absolutePath());
}

} // namespace Installation

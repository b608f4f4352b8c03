#include "startup/Installation.h"

#include "tables/Tables.h"

#include <QFile>

namespace Installation {

QStringList tablePasswords(const QString& programDir)
{
    QString path = qEnvironmentVariable("VANTREL_PASSWORD_FILE");
    if (path.isEmpty())
        path = programDir + QStringLiteral("PASSWORDS");
    QFile file(path);
    QStringList passwords;
    if (!file.open(QIODevice::ReadOnly))
        return passwords;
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

} // namespace Installation

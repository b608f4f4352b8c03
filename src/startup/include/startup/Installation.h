#pragma once

#include <QString>
#include <QStringList>

class TSession;

namespace Installation {

// The table passwords of the installation, in the order they go to the session: the lines of
// VANTREL_PASSWORD_FILE, or of PASSWORDS in the installation directory. None when unreadable.
QStringList tablePasswords(const QString& programDir);

// Hands the passwords to the session and points it at the installation's engine configuration.
void prepareSession(TSession& session, const QString& programDir);

} // namespace Installation

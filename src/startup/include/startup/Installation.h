#pragma once

#include <QString>
#include <QStringList>

class TSession;

namespace Installation {

// The table passwords of the installation, in the order they go to the session: the lines of
// VANTREL_PASSWORD_FILE, or of PASSWORDS in the installation directory. None when the file does
// not exist; throws ProgramError naming it when it cannot be read or is no regular file.
// A file that every user may read is still used, with a warning on stderr (once a run) that
// names it and the fix.
QStringList tablePasswords(const QString& programDir);

// The warning for a password file whose mode lets every user read it; empty when only its
// owner and its group can.
QString passwordFileWarning(const QString& path, unsigned mode);

// Hands the passwords to the session and points it at the installation's engine configuration.
void prepareSession(TSession& session, const QString& programDir);

// Creates the directory of the settings file when it is the user's own in a system
// installation, so that the first write finds it. False when it cannot be created.
bool createSettingsDirectory();

// What --where shows: the kind of installation and every file and directory in use, one
// "name: path" a line (a file that is not there says so after its path).
QString where(const QString& userName);

} // namespace Installation

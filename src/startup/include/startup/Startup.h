#pragma once

#include <QString>

class TSession;

// The program's own error box: the exclamation sound, then the error box with OK.
void ShowErrorMessage(const QString& text);

// The login name of the user running the program; empty when it cannot be read.
QString GetWindowsUserName();

// What start-up does before any window exists: the table passwords to the session, the
// network control directory (false when it is not set up or an installation file cannot be
// read, which is shown as an error: the program then ends), and the
// private directory, created and handed to the session. The private directory lies in
// privateRoot (a system installation's cache) or, when that is empty, in programDir's
// priv/vantrel/.
struct StartupOutcome {
    bool proceed = false;
    QString netDir;
    QString privateDir;
};

StartupOutcome prepareStartup(TSession& session, const QString& programDir, const QString& userName,
                              const QString& privateRoot = {});

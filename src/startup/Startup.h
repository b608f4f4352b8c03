#pragma once

#include <QString>

class TSession;

// What start-up does before any window exists: the table passwords to the session, the
// network control directory (false when it is not set up: the program then ends), and the
// private directory, created and handed to the session.
struct StartupOutcome {
    bool proceed = false;
    QString netDir;
    QString privateDir;
};

StartupOutcome prepareStartup(TSession& session, const QString& programDir,
                              const QString& userName);

/*
 * Readies the session before any window exists. Passwords and engine configuration come first,
 * then the network control directory, then the private directory; a failure in the first two steps
 * returns early with proceed still false.
 */
#include "startup/Startup.h"

#include "platform/Dialogs.h"
#include "platform/PathBytes.h"
#include "platform/System.h"
#include "startup/Installation.h"
#include "startup/NetworkDirectory.h"
#include "tables/Tables.h"

#include <stdexcept>

void ShowErrorMessage(const QString& text)
{
    SystemServices::beepExclamation();
    MessageDlg(text, MsgDlgType::mtError, mbOK);
}

QString GetWindowsUserName()
{
    return SystemServices::userName();
}

StartupOutcome prepareStartup(TSession& session, const QString& programDir, const QString& userName,
                              const QString& privateRoot)
{
    StartupOutcome outcome;
    // An installation file that is there but cannot be read ends the start with its reason.
    try {
        Installation::prepareSession(session, programDir);
        // No error box here, as CheckNetDir has already asked the user. netDir may be filled even
        // so; only proceed tells whether the start goes on.
        if (!CheckNetDir(programDir, outcome.netDir))
            return outcome;
    } catch (const std::exception& e) {
        ShowErrorMessage(QString::fromUtf8(e.what()));
        return outcome;
    }
    session.setNetFileDir(outcome.netDir);

    outcome.privateDir = privateRoot.isEmpty() ? privateDirectory(programDir, userName)
                                               : privateDirectoryIn(privateRoot, userName);
    // A failure is shown but does not end the start: the session still receives the path and
    // proceed becomes true.
    if (!SystemServices::makeDirectories(outcome.privateDir))
        ShowErrorMessage(QStringLiteral("Could not create the private directory ") +
                         SystemServices::shownPath(outcome.privateDir));
    session.setPrivateDir(outcome.privateDir);
    outcome.proceed = true;
    return outcome;
}

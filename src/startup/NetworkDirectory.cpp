/*
 * Works out the two directories a start needs: the shared network control directory, read from an
 * ini file, and the private one, whose last part comes from the user name. The private path is
 * only put together here, not created.
 */
#include "startup/NetworkDirectory.h"

#include "host/SettingsKeys.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/System.h"

#include <algorithm>

bool IsBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
               c == QLatin1Char('\b');
    });
}

bool CheckNetDir(const QString& programDir, QString& dir)
{
    dir = IniFile(programDir + QLatin1String(SettingsKeys::netdir::File))
              .ReadString(SettingsKeys::netdir::Options, SettingsKeys::netdir::NetDir,
                          QStringLiteral("xx"));
    // A lone "/" becomes empty here and so counts as blank below.
    if (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    if (dir == QLatin1String("xx") || IsBlank(dir)) {
        const ModalResult answer =
            MessageDlg(QStringLiteral("The shared network control directory has not been "
                                      "initialized.  Do you wish to run the NETDIR command now?"),
                       MsgDlgType::mtInformation, mbYes | mbNo);
        // Either answer returns false, and dir may then still hold the "xx" default, so callers
        // must go by the result.
        if (answer == ModalResult::mrYes)
            SystemServices::startDetached(programDir + QStringLiteral("netdir.exe"));
        return false;
    }
    return true;
}

QString privateDirectory(const QString& programDir, const QString& userName)
{
    return privateDirectoryIn(programDir + QStringLiteral("priv/vantrel/"), userName);
}

QString privateDirectoryIn(const QString& root, const QString& userName)
{
    QString name = userName;
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\\'));
    name.remove(QChar(0));
    name = name.left(6);
    // Tested after the removals and the cut, which can themselves produce such a name: "./." has
    // become ".." by now and yields root alone.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    return root + name;
}

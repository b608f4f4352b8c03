/*
 * Small helpers for start-up: an error box that sounds before it waits for OK, a blank test that
 * an empty text passes, and the login name.
 */
#include "startup/Utility.h"

#include "platform/Dialogs.h"
#include "platform/System.h"

#include <algorithm>

void ShowErrorMessage(const QString& text)
{
    SystemServices::beepExclamation();
    MessageDlg(text, MsgDlgType::mtError, mbOK);
}

bool IsBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
               c == QLatin1Char('\b');
    });
}

QString GetWindowsUserName()
{
    return SystemServices::userName();
}

#pragma once

#include <QString>

// The program's own error box: the exclamation sound, then the error box with OK.
void ShowErrorMessage(const QString& text);

// True when the text is empty or holds only blanks, carriage returns, line feeds and
// backspaces (a tab is not blank).
bool IsBlank(const QString& text);

// The login name of the user running the program; empty when it cannot be read.
QString GetWindowsUserName();

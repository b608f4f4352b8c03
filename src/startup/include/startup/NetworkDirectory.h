#pragma once

#include <QString>

// True when the text is empty or holds only blanks, carriage returns, line feeds and
// backspaces (a tab is not blank).
bool IsBlank(const QString& text);

// Whether the host's shared network control directory is set up (NETDIR.INI beside the
// program, key NetDir of [Options]); `dir` receives the directory. When it is not, offers to
// start the host's netdir.exe. programDir ends with a separator.
bool CheckNetDir(const QString& programDir, QString& dir);

// The private working directory: programDir + "priv/vantrel/" + the first six characters of
// the user name. The name part never holds a path separator and is never "." or "..", so it
// cannot lead outside priv/vantrel/.
QString privateDirectory(const QString& programDir, const QString& userName);
// The same rule inside another root directory (ending with a separator): root + the name part.
QString privateDirectoryIn(const QString& root, const QString& userName);

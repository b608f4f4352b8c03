#pragma once

// Small operating-system services the program relies on.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace SystemServices {

// The installation directory: VANTREL_HOME when set, else the executable's directory; always
// with a trailing '/'.
QString programDir();
// The program's own full path (for the settings file and the About box).
QString programPath();
// programPath() with its extension replaced by ".INI" (in VANTREL_HOME when that is set).
QString settingsPath();
// The settings file's name for a program file: its name with the last extension replaced by
// ".INI" ("vantrel" gives "vantrel.INI", "VANTREL.EXE" gives "VANTREL.INI").
QString settingsFileName(const QString& programPath);

// The login name of the user running the program; empty when it cannot be read or does not fit
// a buffer of 128 characters including the terminator.
QString userName();
QString userNameFromRaw(const QByteArray& raw); // the 128-character rule, testable

// The system's exclamation sound. Without widgets it is the terminal bell on stderr (when that
// is a terminal); the GUI installs the real beep.
void beepExclamation();
using BeepHandler = void (*)();
BeepHandler setBeepHandler(BeepHandler handler); // returns the previous one; nullptr: the bell

// Starts a program and returns at once without waiting for it; false when it could not start.
bool startDetached(const QString& program, const QStringList& arguments = {});

// Last-write time of a file, local time; nullopt when it does not exist.
std::optional<QDateTime> fileModificationTime(const QString& path);

} // namespace SystemServices

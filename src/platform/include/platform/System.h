#pragma once

// Small operating-system services the program relies on.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace SystemServices {

// Where the program finds its files. A portable installation is one directory: VANTREL_HOME,
// or the executable's own directory when it holds DBENGINE.INI; everything lies there. Otherwise
// it is a system installation: DBENGINE.INI, NETDIR.INI, PASSWORDS and netdir.exe come from the
// first of $XDG_CONFIG_HOME/vantrel, $XDG_CONFIG_DIRS/vantrel (default /etc/xdg/vantrel) and
// /etc/vantrel that holds DBENGINE.INI; the settings file is the user's own in
// $XDG_CONFIG_HOME/vantrel, unless DBENGINE.INI names an office-wide one
// ([Vantrel] SettingsFile=, relative to its own directory); the private directories lie under
// $XDG_CACHE_HOME/vantrel/priv.
struct Installation {
    enum class Kind { Portable, System };
    Kind kind = Kind::Portable;
    QString why;          // how it was chosen, for --where
    QString dir;          // the installation files' directory, with a trailing '/'
    QStringList searched; // the directories looked in for DBENGINE.INI, in order
    bool found = true;    // false: DBENGINE.INI lies in none of them (dir is the first)
    QString settingsFile;
    bool sharedSettings = false; // the settings file was named by DBENGINE.INI
    QString privateRoot;         // each user's private directory lies in here; trailing '/'
};

// The installation as the environment and the files give it now (nothing is cached: tests and
// administrators change them between calls).
Installation installation();
Installation findInstallation(const QString& programPath);

// The text for an installation file that is not there: "DIR/NAME does not exist", or for a
// system installation that found no DBENGINE.INI, every directory that was looked in.
QString missingFileText(const QString& dir, const QString& name);

// The installation files' directory (installation().dir): always with a trailing '/'.
QString programDir();

// The file of the table passwords: the one VANTREL_PASSWORD_FILE names, or PASSWORDS in the
// installation directory `dir`.
inline constexpr char kPasswordFileName[] = "PASSWORDS";
struct PasswordFile {
    QString path;
    bool named = false; // VANTREL_PASSWORD_FILE named it
};
PasswordFile passwordFile(const QString& dir);
// The program's own full path (for the settings file's name and the About box).
QString programPath();
// The settings file (installation().settingsFile).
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

// Far above any initialisation or password file: a file that size is something else.
constexpr qint64 kSmallFileLimit = 16 * 1024 * 1024;

// The bytes of a small file of the installation (an initialisation file, the passwords);
// nullopt when it does not exist. Throws ProgramError "cannot read FILE: REASON" when it
// cannot be read, is no regular file (a FIFO, a device, a directory: they are never opened for
// reading) or is larger than maxBytes.
std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes = kSmallFileLimit);
// The system's reason for an error number, as a message goes on: "permission denied".
QString systemReason(int error);

// Replaces the file at `path` with `bytes`, so that it holds its old bytes or all the new ones
// whatever happens: a temporary file beside it is written, flushed to the disk and renamed over
// it, then the directory is flushed. The file keeps its permissions (and, where the system
// allows, its owner and group). A symbolic link is followed, and stays a link, only when every
// link on the way and the file it leads to belong to this user or to root. Returns false with
// the reason in the system's words ("No space left on device") when any step fails; the old
// file is then unchanged, unless only the directory's flush failed after the rename.
bool replaceFile(const QString& path, const QByteArray& bytes, QString& reason);

// The steps of replaceFile, so that a test can fail one as a full or failing disk would.
enum class WriteStep { Write, Sync, Close, Rename, SyncDirectory };
using WriteFault = int (*)(WriteStep step); // the error number for the step, 0 to run it
void setWriteFault(WriteFault fault);       // nullptr: every step runs

// Bytes of a file name as text: valid UTF-8 as itself, otherwise every byte outside printable
// ASCII as \xNN ("caf\xe9"), so that a message shows the name's real bytes.
QString shownBytes(const QByteArray& bytes);
// An environment variable that names a file or directory ("" when unset), its bytes kept as
// pathFromBytes keeps them.
QString pathFromEnvironment(const char* name);

} // namespace SystemServices

#pragma once

// File names as the system holds them: bytes. A name that is valid UTF-8 is its text; in any
// other name each byte that is no part of a valid UTF-8 sequence stands as the lone surrogate
// U+DC80 + (byte - 0x80), which no valid UTF-8 decodes to, so that the name goes back to the
// system with the very bytes it came with. Qt's own file classes would turn such a byte into
// U+FFFD for good: every file call on a path that came from outside goes through these.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

#include <sys/types.h>

namespace SystemServices {

// The bytes of a file name as text, and back: pathBytes(pathFromBytes(b)) == b for any bytes.
QString pathFromBytes(QByteArrayView bytes);
QByteArray pathBytes(QStringView path);
// The bytes for the engine, which takes a file name as std::string.
std::string pathStdString(QStringView path);
// A name for a message: the name itself when it is valid UTF-8, otherwise its bytes as
// shownBytes shows them ("caf\xe9").
QString shownPath(const QString& path);

// The absolute, cleaned form of a path (as QFileInfo::absoluteFilePath gives it, but keeping
// the bytes), and the directory it lies in.
QString absolutePath(const QString& path);
QString absoluteDirectory(const QString& path);
// `path` taken from the directory `base` when it is relative, cleaned.
QString absolutePathIn(const QString& base, const QString& path);
// The directory of the running process.
QString currentDirectory();

// Looked up by the path's bytes; symbolic links are followed.
bool pathExists(const QString& path);
bool isDirectory(const QString& path);
// Makes the directory and those above it that are missing; true when it is there at the end.
bool makeDirectories(const QString& path);
// The names of the files in a directory that are no hidden ones (a link to a file counts), in
// the order of their names ignoring letter case; empty when it cannot be read.
QStringList fileNamesIn(const QString& dir);
// open(2) and unlink(2) on the path's bytes.
int openPath(const QString& path, int flags, mode_t mode = 0666);
bool removePath(const QString& path);

} // namespace SystemServices

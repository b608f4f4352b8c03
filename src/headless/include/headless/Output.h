#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

// The one way a headless run tells its operator something: "vantrel: MESSAGE" on stderr. Its
// errors, the line that ends a print, a message box's text and a failed settings write all go
// through here.
void tellOperator(const QString& message);

// A run's result on stdout, the whole of it (or of one piece of it) in one write, so a reader of
// a pipe sees it at once; throws when stdout cannot be written.
// Whether a write to stdout goes out at once or may wait in the stream's buffer.
enum class Flush { Buffered, Now };

void writeStdout(std::string_view bytes, Flush flush);
void writeStdout(const QByteArray& bytes);

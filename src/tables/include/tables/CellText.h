#pragma once

// A text as one cell of a listing line, as the dump tool writes values: tab, newline, CR and
// backslash escaped, the other control characters as \xHH (pdx::appendCell on its UTF-8). The
// listing, the agenda's TSV and the tests that read them all take it from here.

#include "paradox/CellText.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

// Appended to `out` as UTF-8.
inline void appendEscapedCell(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    pdx::appendCell(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// The same as a QString.
inline QString escapeCell(const QString& text)
{
    std::string out;
    appendEscapedCell(out, text);
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

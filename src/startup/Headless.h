#pragma once

#include <QStringList>
#include <QTextStream>

#include <optional>

// The agenda on the command line: the same selection as the window, without widgets.
struct AgendaOptions {
    std::optional<int> days;     // 1..365; default: the settings file's Days
    std::optional<QString> user; // a Who code as the user choice lists it
};

// Prints the status line, then one tab-separated line per filled grid row. Throws on errors.
void printAgenda(const QString& programDir, const AgendaOptions& options, QTextStream& out);

// A cell as the dump tool writes values: tab, newline and backslash escaped.
QString escapeCell(const QString& text);

#pragma once

// The program's options: one table that the parser, the checks and the help text read, and a
// parse that needs no application object, so a usage error is found before anything opens.

#include "headless/HeadlessSchedule.h"

#include <QString>
#include <QStringList>

#include <QPageSize>

#include <optional>
#include <variant>

namespace CommandLine {

// What a run does. Window is the run without a mode option.
enum class Mode { Window, List, Pdf, StartupPrint, Print, Where, Help, Version };

enum class Format { Rows, Tsv, Json, Ics };

struct Command {
    Mode mode = Mode::Window;
    AgendaOptions agenda; // the period, users, databases, filters and order
    Format format = Format::Rows;
    QString pdfFile; // --pdf; "-" is stdout
    QString printer; // --printer: a print queue; empty is the default queue
    std::optional<QPageSize::PageSizeId> paper; // --paper; default: the queue's or the locale's
    QStringList qtArguments; // Qt's own options (-style fusion, -platform offscreen), for Qt
};

// The reason a command line was refused, without the program's name.
struct UsageError {
    QString message;
};

// Exit statuses, the same for every mode.
enum Status { Done = 0, Failed = 1, Usage = 2, NothingSelected = 3 };

// `arguments` without the program name. Never touches the installation or a display.
std::variant<Command, UsageError> parse(const QStringList& arguments);

// The synopsis lines that follow a usage error, made from the option table.
QString usage();
// The modes that run without a window: "--list, --pdf, --startup-print, --print and --where".
QString modesWithoutAWindow();
// --help: every option with its value and default, the environment, exit statuses, examples.
QString help();

} // namespace CommandLine

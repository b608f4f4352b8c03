#pragma once

// The command line's options: one table that the parser, --help, the usage and the man page
// check all read.

#include "headless/CommandLine.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace CommandLine::detail {

inline constexpr unsigned bit(Mode mode)
{
    return 1u << static_cast<unsigned>(mode);
}

inline constexpr unsigned AgendaModes =
    bit(Mode::List) | bit(Mode::Pdf) | bit(Mode::StartupPrint) | bit(Mode::Print);
inline constexpr unsigned PrintModes = bit(Mode::Pdf) | bit(Mode::StartupPrint) | bit(Mode::Print);

enum class Group { Mode, Agenda };

// One option: its names, its value, the help line, which mode it asks for (if any) and which
// modes read it. `apply` checks the value and stores it; it returns the reason it refuses.
struct OptionSpec {
    QStringList names;
    QString valueName = {}; // empty for a flag
    QString description;
    QString defaultText = {}; // shown as "(default: ...)" when not empty
    Group group;
    std::optional<Mode> selects = {};
    unsigned readBy = 0;
    std::function<QString(const QString& value, Command& command)> apply = {};
    bool repeatable = false; // may be given more than once: `apply` takes each value
    // Options that cannot go with this one (names without dashes): two places for the output,
    // or two ways of giving the period's days.
    QStringList excludes = {};
};

const std::vector<OptionSpec>& options();

// A value echoed in a message: quoted, control characters shown, a long one cut.
QString quoted(const QString& value);
// "-h", "--list"
QString dashed(const QString& name);
QString longName(const OptionSpec& spec);
// "--list", "--list or --pdf", "--list, --pdf or --startup-print"
QString modeList(unsigned modes);

} // namespace CommandLine::detail

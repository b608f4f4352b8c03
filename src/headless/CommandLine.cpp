/*
 * Turns the command line into one Command or one UsageError, and writes the usage and help texts.
 * The option table behind options() drives both: parse builds Qt's parser from it, picks the mode,
 * and checks and applies each given option through its entry, while usage, help and
 * modesWithoutAWindow format the same entries. Which mode reads an option is a bit mask, readBy,
 * tested against bit(mode). The checks in parse run in a fixed order and the first failure is the
 * one reported, so moving one changes which error a user sees.
 */
#include "headless/CommandLine.h"
#include "OptionTable.h"

#include "platform/DateFormats.h"
#include "platform/EchoText.h"
#include "schedule/Settings.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <functional>
#include <vector>

namespace CommandLine {

using namespace detail;

namespace {

// Qt's own options, which the application object takes from the command line: with a value,
// and without one. Given with one dash or two, and a value after a blank or an '='.
const QStringList& qtValueOptions()
{
    // Names stand without dashes because withoutQtOptions strips them before it looks here; the
    // whole name must match, so "style" does not catch "stylesheet".
    static const QStringList names = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("qmljsdebugger")};
    return names;
}
const QStringList& qtFlagOptions()
{
    static const QStringList names = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb")};
    return names;
}

// The arguments without Qt's own options, which go to Qt with their values.
QStringList withoutQtOptions(const QStringList& arguments, QStringList& qtArguments)
{
    QStringList ours;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Everything from "--" on stays ours, the "--" included, so that the parser still sees it
        // and takes what follows as positional, even a word such as "-style".
        if (argument == QLatin1String("--")) {
            ours << arguments.mid(i);
            break;
        }
        // Two dashes are tested before one, or "--style" would keep a dash and match nothing. A
        // word without a dash is never Qt's here, since a value of a Qt option is taken together
        // with its option below.
        QString name = argument;
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 2);
        else if (name.startsWith(u'-'))
            name.remove(0, 1);
        else {
            ours << argument;
            continue;
        }
        // For "-style=fusion" the '=' is at index 5 of "style=fusion", which leaves "style" to
        // look up.
        const qsizetype equals = name.indexOf(u'=');
        const QString bare = equals < 0 ? name : name.left(equals);
        if (qtValueOptions().contains(bare)) {
            qtArguments << argument;
            // Only without an '=' is the next argument the value, and the increment keeps the loop
            // from reading it again. Given last, the option goes to Qt alone.
            if (equals < 0 && i + 1 < arguments.size())
                qtArguments << arguments[++i];
        } else if (equals < 0 && qtFlagOptions().contains(bare)) {
            qtArguments << argument;
        } else {
            ours << argument;
        }
    }
    return ours;
}

// One wording for a value that is not there, whoever finds it missing.
QString needsAValue(const OptionSpec& spec)
{
    // The last of an option's names is the one that messages use and that the excludes lists refer
    // to, so the order of names in the table matters.
    return QStringLiteral("--") + spec.names.last() + QStringLiteral(" needs a value (") +
           spec.valueName + QStringLiteral(")");
}

} // namespace

// Neither prints nor exits: each failure comes back as a UsageError with one message, and a
// Command comes back only when all checks have passed or help or the version was asked for.
std::variant<Command, UsageError> parse(const QStringList& allArguments)
{
    QStringList qtArguments;
    const QStringList arguments = withoutQtOptions(allArguments, qtArguments);
    QCommandLineParser parser;
    // "-pdf" is read as "--pdf", not as the three short options p, d and f.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Runs parallel to options(): entry i here belongs to table entry i, and the loops below rely
    // on it when they call isSet and values.
    std::vector<QCommandLineOption> qtOptions;
    for (const OptionSpec& spec : options()) {
        qtOptions.emplace_back(spec.names);
        // The value name is what makes Qt's parser expect a value; without one the option is a
        // flag.
        if (!spec.valueName.isEmpty())
            qtOptions.back().setValueName(spec.valueName);
        parser.addOption(qtOptions.back());
    }
    // The parser skips the first entry as the program's name, so one is put in front; without it
    // the first real argument would be lost. parse, unlike process, returns on an error instead of
    // ending the program.
    if (!parser.parse(QStringList{QStringLiteral("vantrel")} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // A name of letters, digits and dashes is shown as it is; one with other characters
            // goes through quoted.
            const QString name = dashed(unknown.first());
            static const QRegularExpression plain(QStringLiteral("^-[-A-Za-z0-9]*$"));
            return UsageError{QStringLiteral("unknown option ") +
                              (plain.match(name).hasMatch() ? name : quoted(name))};
        }
        QString text = parser.errorText();
        // The parser's own "Missing value after '--pdf'." for a value option given last.
        static const QRegularExpression missing(QStringLiteral("^Missing value after '-+([^']*)'"));
        // The captured name may be any of the option's names, but the message gives the last one.
        // Text that does not match falls through to the general rewording.
        if (const auto m = missing.match(text); m.hasMatch()) {
            for (const OptionSpec& spec : options())
                if (spec.names.contains(m.captured(1)) && !spec.valueName.isEmpty())
                    return UsageError{needsAValue(spec)};
        }
        // Qt's sentence is fitted to our style: "Unexpected value after '--print'." becomes
        // "unexpected value after '--print'".
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return UsageError{text};
    }

    // The options given, in the table's order.
    std::vector<const OptionSpec*> given;
    // Keeps pointers into the table, which are compared by address further down, so options() must
    // return the same table on each call.
    for (std::size_t i = 0; i < options().size(); ++i)
        if (parser.isSet(qtOptions[i]))
            given.push_back(&options()[i]);

    Command command;
    // Help and version win over every check below, so "--help" with clashing modes still prints
    // the help. An unknown option has already been refused above.
    for (const OptionSpec* spec : given)
        if (spec->selects == Mode::Help || spec->selects == Mode::Version) {
            command.mode = *spec->selects;
            return command;
        }

    // The mode: the one mode option that every other mode option given is read by.
    std::vector<const OptionSpec*> selectors;
    for (const OptionSpec* spec : given)
        if (spec->selects)
            selectors.push_back(spec);
    const OptionSpec* modeSpec = nullptr;
    // If the table lets --startup-print read --pdf but not the reverse, giving both selects
    // --startup-print, and --pdf only supplies its file. A lone mode option passes at once, having
    // no other to test.
    for (const OptionSpec* candidate : selectors) {
        bool readsAll = true;
        for (const OptionSpec* other : selectors)
            if (other != candidate && !(other->readBy & bit(*candidate->selects)))
                readsAll = false;
        if (readsAll) {
            modeSpec = candidate;
            break;
        }
    }
    // At least two selectors exist here, because a single one always becomes the mode; the first
    // two in table order are named.
    if (!selectors.empty() && !modeSpec)
        return UsageError{longName(*selectors[0]) + QStringLiteral(" and ") +
                          longName(*selectors[1]) + QStringLiteral(" cannot be used together")};
    command.mode = modeSpec ? *modeSpec->selects : Mode::Window;

    for (std::size_t i = 0; i < options().size(); ++i) {
        const OptionSpec& spec = options()[i];
        if (!parser.isSet(qtOptions[i]) || &spec == modeSpec)
            continue;
        // Needs command.mode settled. A further mode option passes this test too, having been
        // accepted above because this mode reads it.
        if (!(spec.readBy & bit(command.mode))) {
            QString message =
                longName(spec) + QStringLiteral(" applies only to ") + modeList(spec.readBy);
            if (command.mode == Mode::Window)
                message += QStringLiteral("; the window takes its choices from the settings file");
            return UsageError{message};
        }
    }
    // Tries each pair in both directions, so it is enough that one of the two options lists the
    // other.
    for (const OptionSpec* spec : given)
        for (const OptionSpec* other : given)
            if (spec->excludes.contains(other->names.last()))
                return UsageError{longName(*spec) + QStringLiteral(" and ") + longName(*other) +
                                  QStringLiteral(" cannot be used together")};
    // Values are applied in the table's order, whatever the order on the command line; only the
    // values of one repeatable option keep the order in which they were typed.
    for (std::size_t i = 0; i < options().size(); ++i) {
        const OptionSpec& spec = options()[i];
        if (!parser.isSet(qtOptions[i]) || !spec.apply)
            continue;
        QStringList values = parser.values(qtOptions[i]);
        if (values.size() > 1 && !spec.repeatable)
            return UsageError{longName(spec) + QStringLiteral(" is given more than once")};
        // Qt returns no values for a flag, so one null string makes the loop call apply once. A
        // flag given twice is therefore not counted as a repetition.
        if (values.isEmpty())
            values << QString(); // a flag
        // A single dash is let through, since "--pdf -" means stdout.
        for (const QString& value : values) {
            // "--pdf --days 3" would otherwise name a file "--days".
            if (!spec.valueName.isEmpty() &&
                (value.isEmpty() || value.startsWith(QLatin1String("--"))))
                return UsageError{needsAValue(spec)};
            // apply stores the value in command and returns an empty string, or returns the
            // message for a value it refuses; the partly filled command is then dropped.
            if (const QString refused = spec.apply(value, command); !refused.isEmpty())
                return UsageError{refused};
        }
    }
    // Waits until both ends are applied, as neither alone can be judged. Equal dates pass and
    // select one day.
    if (command.agenda.from && command.agenda.to && *command.agenda.to < *command.agenda.from)
        return UsageError{QStringLiteral("--to ") +
                          DateFormats::formatShortDate(*command.agenda.to) +
                          QStringLiteral(" is before --from ") +
                          DateFormats::formatShortDate(*command.agenda.from)};
    if (!parser.positionalArguments().isEmpty())
        return UsageError{QStringLiteral("unexpected argument ") +
                          quoted(parser.positionalArguments().first())};
    command.qtArguments = qtArguments;
    return command;
}

// The names for the window's no-display message, gathered from the table so that a new mode shows
// up there by itself.
QString modesWithoutAWindow()
{
    unsigned modes = 0;
    for (const OptionSpec& spec : options())
        if (spec.selects && *spec.selects != Mode::Help && *spec.selects != Mode::Version)
            modes |= bit(*spec.selects);
    QString text = modeList(modes);
    // "--list, --pdf ... or --where" reads as one list: "and" joins what all run.
    const qsizetype last = text.lastIndexOf(QStringLiteral(" or "));
    // With a single mode there is no " or " and the text stays as it is; the 4 is the length of "
    // or " with its blanks.
    if (last >= 0)
        text.replace(last, 4, QStringLiteral(" and "));
    return text;
}

QString usage()
{
    // "--pdf FILE", "--days N", "--list"
    const auto shown = [](const OptionSpec& spec) {
        return spec.valueName.isEmpty() ? longName(spec) : longName(spec) + u' ' + spec.valueName;
    };
    QStringList lines;
    QStringList alone; // modes that read no other option: --help | --version
    for (const OptionSpec& mode : options()) {
        if (!mode.selects)
            continue;
        const unsigned self = bit(*mode.selects);
        // What else the mode reads, in the table's order; an option and those it excludes
        // make one group of alternatives; the agenda options are named once, below.
        QStringList parts;
        // Options already shown in a group, so that two that exclude each other appear once as "[A
        // | B]" and not again as "[B | A]".
        QStringList placed;
        for (const OptionSpec& other : options()) {
            // Only a mask equal to AgendaModes sends an option to the shared list; one read by
            // just some of those modes is shown on the line of each mode that reads it.
            if (&other == &mode || !(other.readBy & self) || other.readBy == AgendaModes ||
                placed.contains(other.names.last()))
                continue;
            QStringList group = {shown(other)};
            placed << other.names.last();
            for (const OptionSpec& excluded : options())
                if (other.excludes.contains(excluded.names.last()) && (excluded.readBy & self)) {
                    group << shown(excluded);
                    placed << excluded.names.last();
                }
            parts << u'[' + group.join(QStringLiteral(" | ")) + u']';
        }
        // --where is kept out by name and so gets a line of its own.
        if (mode.readBy == 0 && mode.valueName.isEmpty() && !(AgendaModes & self) &&
            parts.isEmpty() && *mode.selects != Mode::Where) {
            alone << longName(mode);
            continue;
        }
        if (AgendaModes & self)
            parts << QStringLiteral("[AGENDA OPTIONS]");
        lines << QStringLiteral("vantrel ") + (QStringList{shown(mode)} + parts).join(u' ');
    }
    if (!alone.isEmpty())
        lines << QStringLiteral("vantrel ") + alone.join(QStringLiteral(" | "));
    QStringList agenda;
    for (const OptionSpec& spec : options())
        if (spec.readBy == AgendaModes)
            agenda << shown(spec);
    QString text = QStringLiteral("Usage: vantrel                      open the schedule window\n");
    for (const QString& line : lines)
        text += QStringLiteral("       ") + line + u'\n';
    // The agenda options wrapped to 80 columns under their heading.
    QString line = QStringLiteral("AGENDA OPTIONS:");
    for (const QString& option : agenda) {
        // The 1 is the blank before the option: a line of 70 takes an option of 8, making 79,
        // while one of 9 starts a new line, indented by the 15 characters of the heading.
        if (line.size() + 1 + option.size() > 79) {
            text += line + u'\n';
            line = QString(15, u' ');
        }
        line += u' ' + option;
    }
    text += line + u'\n';
    text += QStringLiteral("Try 'vantrel --help' for more.\n");
    return text;
}

QString help()
{
    // The mode list in this first line is fixed text, as are the formats, variables, exit statuses
    // and examples at the end; a change to the table reaches only the two sections between them.
    QString text = QStringLiteral(
        "Usage: vantrel [--list | --pdf FILE | --startup-print | --print | --where] [OPTIONS]\n"
        "\n"
        "Shows and prints the scheduled events of the host's tables: the events that are not\n"
        "done, from today to N days ahead, of one user or all, whose contacts lie in the chosen\n"
        "databases. Without a mode option it opens the schedule window, which takes its choices\n"
        "from the settings file. The modes below run without a window and never write the\n"
        "settings file (except the start-up print's Today stamp).\n");
    const auto section = [&text](Group group, const QString& title) {
        text += QLatin1Char('\n') + title + QLatin1Char('\n');
        for (const OptionSpec& spec : options()) {
            if (spec.group != group)
                continue;
            QStringList names;
            for (const QString& name : spec.names)
                names << dashed(name);
            QString left = QStringLiteral("  ") + names.join(QStringLiteral(", "));
            if (!spec.valueName.isEmpty())
                left += QLatin1Char(' ') + spec.valueName;
            QString right = spec.description;
            // Named only for an agenda option that some but not all agenda modes read; the
            // section's title already covers the rest.
            if (spec.readBy && group == Group::Agenda && spec.readBy != AgendaModes)
                right +=
                    QStringLiteral(" With ") + modeList(spec.readBy) + QStringLiteral(" only.");
            for (const QString& excluded : spec.excludes)
                right += QStringLiteral(" Not with --") + excluded + u'.';
            if (!spec.defaultText.isEmpty())
                right += QStringLiteral(" (default: ") + spec.defaultText + QLatin1Char(')');
            // Left column 26 wide; the description wrapped to 78 columns.
            QStringList lines;
            QString line;
            for (const QString& word : right.split(QLatin1Char(' '))) {
                // 52 is 78 less the left column's 26. A longer word is not cut but gets a line to
                // itself, and the test for an empty line keeps a blank one from going before it.
                if (!line.isEmpty() && line.size() + 1 + word.size() > 52) {
                    lines << line;
                    line.clear();
                }
                line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
            }
            // Adds the last line even when it is empty, so an option without a description still
            // gets its names printed below.
            lines << line;
            // Beyond 24 characters fewer than two blanks would separate the columns, so the names
            // take their own line and the description starts on the next.
            if (left.size() > 24) {
                text += left + QLatin1Char('\n');
                left.clear();
            }
            for (const QString& l : lines) {
                text += left.leftJustified(26) + l + QLatin1Char('\n');
                // Once printed, the names are cleared, and the following lines are padded with 26
                // blanks instead.
                left.clear();
            }
        }
    };
    section(Group::Mode, QStringLiteral("Modes:"));
    section(Group::Agenda,
            QStringLiteral("Agenda options (with --list, --pdf, --startup-print or --print):"));
    text += QStringLiteral(
        "\n"
        "Formats of --list:\n"
        "  rows   the window's status line, then one tab-separated line per grid row\n"
        "  tsv    a header row, then one line per event with every field the printout shows;\n"
        "         ISO 8601 dates and times, \\t \\n \\r \\\\ and \\xHH escaped, NULL empty\n"
        "  json   {\"period\", \"user\", \"databases\", \"events\": [...]}, null for NULL\n"
        "  ics    an iCalendar file, one VEVENT per event, in floating local time, its UID\n"
        "         from the host's stamp of when the event was added (kept when it is moved)\n"
        "\n"
        "Environment:\n"
        "  VANTREL_HOME              a portable installation in this directory (default: the\n"
        "                            program's own when it holds DBENGINE.INI, else the\n"
        "                            first of $XDG_CONFIG_HOME/vantrel, $XDG_CONFIG_DIRS/vantrel\n"
        "                            and /etc/vantrel that does; see --where)\n"
        "  VANTREL_PASSWORD_FILE     the table passwords, one a line (default: PASSWORDS in\n"
        "                            the installation directory)\n"
        "  VANTREL_ALIAS_MELDB       the host tables' directory, instead of DBENGINE.INI's\n"
        "  VANTREL_SHORT_DATE        the date format, a Qt pattern such as M/d/yy (default:\n"
        "                            the locale's)\n"
        "  VANTREL_LONG_TIME         the time format, such as h:mm:ss AP (default: the\n"
        "                            locale's)\n"
        "  VANTREL_QT_MESSAGES=1     let Qt's own messages through to stderr\n"
        "\n"
        "Exit status:\n"
        "  0  done\n"
        "  1  an error, named on stderr\n"
        "  2  a usage error: an unknown option, a missing or bad value, a stray argument,\n"
        "     options that do not go together\n"
        "  3  nothing to print or list: the selection is empty (--pdf still writes the file,\n"
        "     one page with the heading and an empty table)\n"
        "\n"
        "Examples:\n"
        "  vantrel --list --days 7 --format tsv | cut -f3,4,19      (date, start, summary)\n"
        "  vantrel --pdf week.pdf --days 7 --user ABC && lp week.pdf\n"
        "  vantrel --print --printer office --paper a4 --days 7\n"
        "  vantrel --list --format ics --days 30 > agenda.ics && khal import --batch agenda.ics\n"
        "  vantrel --list --format json --databases Main,Clients | jq '.events[].summary'\n"
        "  vantrel --list --date tomorrow --order earliest-first --user ABC --user DEF\n"
        "  vantrel --pdf march.pdf --from 2027-03-01 --to 2027-03-31 --type CALL,MEETING\n"
        "  vantrel --list --days 30 --match smith               (Smith in any name or text)\n");
    return text;
}

} // namespace CommandLine

#include "headless/CommandLine.h"

#include "platform/EchoText.h"
#include "schedule/Settings.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <functional>
#include <vector>

namespace CommandLine {

namespace {

constexpr unsigned bit(Mode mode)
{
    return 1u << static_cast<unsigned>(mode);
}

constexpr unsigned AgendaModes =
    bit(Mode::List) | bit(Mode::Pdf) | bit(Mode::StartupPrint) | bit(Mode::Print);
constexpr unsigned PrintModes = bit(Mode::Pdf) | bit(Mode::StartupPrint) | bit(Mode::Print);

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
};

// A value echoed in a message: quoted, control characters shown, a long one cut.
QString quoted(const QString& value)
{
    return EchoText::quoted(value);
}

const std::vector<OptionSpec>& options()
{
    static const std::vector<OptionSpec> table{
        {.names = {QStringLiteral("list")},
         .description = QStringLiteral("Write the agenda to stdout."),
         .group = Group::Mode,
         .selects = Mode::List},
        {.names = {QStringLiteral("pdf")},
         .valueName = QStringLiteral("FILE"),
         .description = QStringLiteral("Print the calendar to a PDF file; '-' writes it to stdout. "
                                       "With nothing selected the file still holds one page with "
                                       "the heading and an empty table."),
         .group = Group::Mode,
         .selects = Mode::Pdf,
         .readBy = bit(Mode::StartupPrint),
         .apply =
             [](const QString& value, Command& c) {
                 c.pdfFile = value;
                 return QString();
             }},
        {.names = {QStringLiteral("startup-print")},
         .description = QStringLiteral("Run the once-a-day start-up print: to the default "
                                       "printer, or to --pdf FILE. Stamps Today in the settings "
                                       "file."),
         .group = Group::Mode,
         .selects = Mode::StartupPrint},
        {.names = {QStringLiteral("print")},
         .description = QStringLiteral("Print the calendar now on a print queue, as the window's "
                                       "Print button does (it stamps Today)."),
         .group = Group::Mode,
         .selects = Mode::Print},
        {.names = {QStringLiteral("where")},
         .description = QStringLiteral("Show the kind of installation and every file and "
                                       "directory in use, one 'name: path' a line."),
         .group = Group::Mode,
         .selects = Mode::Where},
        {.names = {QStringLiteral("h"), QStringLiteral("help")},
         .description = QStringLiteral("Show this help and exit."),
         .group = Group::Mode,
         .selects = Mode::Help},
        {.names = {QStringLiteral("v"), QStringLiteral("version")},
         .description = QStringLiteral("Show the version and exit."),
         .group = Group::Mode,
         .selects = Mode::Version},
        {.names = {QStringLiteral("days")},
         .valueName = QStringLiteral("N"),
         .description =
             QStringLiteral("Days ahead, %1, today included.").arg(Settings::dayRangeText()),
         .defaultText =
             QStringLiteral("the settings file's Days, at least %1").arg(Settings::kFewestDays),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 bool ok = false;
                 const int days = value.toInt(&ok);
                 if (!ok || !Settings::inDayRange(days))
                     return QStringLiteral("--days takes a number from ") +
                            Settings::dayRangeText() + QStringLiteral(", not ") + quoted(value);
                 c.agenda.days = days;
                 return QString();
             }},
        {.names = {QStringLiteral("user")},
         .valueName = QStringLiteral("WHO"),
         .description = QStringLiteral("Only the events of one user, a code as the user list "
                                       "(USERDB.DB) gives it; letter case does not matter."),
         .defaultText = QStringLiteral("all users"),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 c.agenda.user = value;
                 return QString();
             }},
        {.names = {QStringLiteral("databases")},
         .valueName = QStringLiteral("NAME[,NAME...]"),
         .description = QStringLiteral("The host databases whose contacts' events are shown, "
                                       "for this run only."),
         .defaultText = QStringLiteral("the settings file's list, or every database"),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 QStringList names;
                 for (const QString& name : value.split(QLatin1Char(','))) {
                     if (name.trimmed().isEmpty())
                         return QStringLiteral(
                                    "--databases takes names separated by commas, not ") +
                                quoted(value);
                     names << name.trimmed();
                 }
                 c.agenda.databases = names;
                 return QString();
             }},
        {.names = {QStringLiteral("all-previous")},
         .description = QStringLiteral("Also the events of earlier dates that are not done, for "
                                       "this run only."),
         .defaultText = QStringLiteral("the settings file's AllPrev"),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString&, Command& c) {
                 c.agenda.allPrevious = true;
                 return QString();
             }},
        {.names = {QStringLiteral("printer")},
         .valueName = QStringLiteral("QUEUE"),
         .description = QStringLiteral("The print queue (a CUPS queue name, as lpstat -e lists "
                                       "them)."),
         .defaultText = QStringLiteral("the default printer"),
         .group = Group::Agenda,
         .readBy = bit(Mode::StartupPrint) | bit(Mode::Print),
         .apply =
             [](const QString& value, Command& c) {
                 c.printer = value;
                 return QString();
             }},
        {.names = {QStringLiteral("paper")},
         .valueName = QStringLiteral("SIZE"),
         .description = QStringLiteral("The paper: letter or a4."),
         .defaultText = QStringLiteral("the queue's; for a PDF the locale's, A4 outside the US and "
                                       "Canada"),
         .group = Group::Agenda,
         .readBy = PrintModes,
         .apply =
             [](const QString& value, Command& c) {
                 if (value.compare(QLatin1String("letter"), Qt::CaseInsensitive) == 0)
                     c.paper = QPageSize::Letter;
                 else if (value.compare(QLatin1String("a4"), Qt::CaseInsensitive) == 0)
                     c.paper = QPageSize::A4;
                 else
                     return QStringLiteral("--paper takes letter or a4, not ") + quoted(value);
                 return QString();
             }},
        {.names = {QStringLiteral("format")},
         .valueName = QStringLiteral("FORMAT"),
         .description = QStringLiteral("The agenda's form: rows (the window's status line and "
                                       "rows), tsv (a header row, then every field of each "
                                       "event), json, or ics (iCalendar)."),
         .defaultText = QStringLiteral("rows"),
         .group = Group::Agenda,
         .readBy = bit(Mode::List),
         .apply =
             [](const QString& value, Command& c) {
                 static const std::pair<const char*, Format> formats[] = {{"rows", Format::Rows},
                                                                          {"tsv", Format::Tsv},
                                                                          {"json", Format::Json},
                                                                          {"ics", Format::Ics}};
                 for (const auto& [name, format] : formats)
                     if (value == QLatin1String(name)) {
                         c.format = format;
                         return QString();
                     }
                 return QStringLiteral("--format takes rows, tsv, json or ics, not ") +
                        quoted(value);
             }},
    };
    return table;
}

QString dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString longName(const OptionSpec& spec)
{
    return QStringLiteral("--") + spec.names.last();
}

// "--list", "--list or --pdf", "--list, --pdf or --startup-print"
QString modeList(unsigned modes)
{
    QStringList names;
    for (const OptionSpec& spec : options())
        if (spec.selects && (modes & bit(*spec.selects)))
            names << longName(spec);
    if (names.size() < 2)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

} // namespace

std::variant<Command, UsageError> parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    std::vector<QCommandLineOption> qtOptions;
    for (const OptionSpec& spec : options()) {
        qtOptions.emplace_back(spec.names);
        if (!spec.valueName.isEmpty())
            qtOptions.back().setValueName(spec.valueName);
        parser.addOption(qtOptions.back());
    }
    if (!parser.parse(QStringList{QStringLiteral("vantrel")} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString name = dashed(unknown.first());
            static const QRegularExpression plain(QStringLiteral("^-[-A-Za-z0-9]*$"));
            return UsageError{QStringLiteral("unknown option ") +
                              (plain.match(name).hasMatch() ? name : quoted(name))};
        }
        QString text = parser.errorText();
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return UsageError{text};
    }

    // The options given, in the table's order.
    std::vector<const OptionSpec*> given;
    for (std::size_t i = 0; i < options().size(); ++i)
        if (parser.isSet(qtOptions[i]))
            given.push_back(&options()[i]);

    Command command;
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
    if (!selectors.empty() && !modeSpec)
        return UsageError{longName(*selectors[0]) + QStringLiteral(" and ") +
                          longName(*selectors[1]) + QStringLiteral(" cannot be used together")};
    command.mode = modeSpec ? *modeSpec->selects : Mode::Window;

    for (std::size_t i = 0; i < options().size(); ++i) {
        const OptionSpec& spec = options()[i];
        if (!parser.isSet(qtOptions[i]) || &spec == modeSpec)
            continue;
        if (!(spec.readBy & bit(command.mode))) {
            QString message =
                longName(spec) + QStringLiteral(" applies only to ") + modeList(spec.readBy);
            if (command.mode == Mode::Window)
                message += QStringLiteral("; the window takes its choices from the settings file");
            return UsageError{message};
        }
    }
    for (std::size_t i = 0; i < options().size(); ++i) {
        const OptionSpec& spec = options()[i];
        if (!parser.isSet(qtOptions[i]) || !spec.apply)
            continue;
        const QStringList values = parser.values(qtOptions[i]);
        if (values.size() > 1)
            return UsageError{longName(spec) + QStringLiteral(" is given more than once")};
        const QString value = values.value(0);
        // "--pdf --days 3" would otherwise name a file "--days".
        if (!spec.valueName.isEmpty() && (value.isEmpty() || value.startsWith(QLatin1String("--"))))
            return UsageError{longName(spec) + QStringLiteral(" needs a value (") + spec.valueName +
                              QStringLiteral(")")};
        if (const QString refused = spec.apply(value, command); !refused.isEmpty())
            return UsageError{refused};
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError{QStringLiteral("unexpected argument ") +
                          quoted(parser.positionalArguments().first())};
    return command;
}

QString usage()
{
    return QStringLiteral(
        "Usage: vantrel                      open the schedule window\n"
        "       vantrel --list [--format FORMAT] [AGENDA OPTIONS]\n"
        "       vantrel --pdf FILE [AGENDA OPTIONS]\n"
        "       vantrel --startup-print [--pdf FILE | --printer QUEUE] [--paper SIZE] [AGENDA "
        "OPTIONS]\n"
        "       vantrel --print [--printer QUEUE] [--paper SIZE] [AGENDA OPTIONS]\n"
        "       vantrel --where\n"
        "       vantrel --help | --version\n"
        "AGENDA OPTIONS: --days N --user WHO --databases NAME[,NAME...] --all-previous\n"
        "Try 'vantrel --help' for more.\n");
}

QString help()
{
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
            if (spec.readBy && group == Group::Agenda && spec.readBy != AgendaModes)
                right +=
                    QStringLiteral(" With ") + modeList(spec.readBy) + QStringLiteral(" only.");
            if (!spec.defaultText.isEmpty())
                right += QStringLiteral(" (default: ") + spec.defaultText + QLatin1Char(')');
            // Left column 26 wide; the description wrapped to 78 columns.
            QStringList lines;
            QString line;
            for (const QString& word : right.split(QLatin1Char(' '))) {
                if (!line.isEmpty() && line.size() + 1 + word.size() > 52) {
                    lines << line;
                    line.clear();
                }
                line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
            }
            lines << line;
            if (left.size() > 24) {
                text += left + QLatin1Char('\n');
                left.clear();
            }
            for (const QString& l : lines) {
                text += left.leftJustified(26) + l + QLatin1Char('\n');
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
        "  VANTREL_QT_MESSAGES=1     let Qt's own messages through in the modes above\n"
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
        "  vantrel --list --format json --databases Main,Clients | jq '.events[].summary'\n");
    return text;
}

} // namespace CommandLine

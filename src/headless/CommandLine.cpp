#include "headless/CommandLine.h"

#include "platform/DateFormats.h"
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
    bool repeatable = false; // may be given more than once: `apply` takes each value
    // Options that cannot go with this one (names without dashes): two places for the output,
    // or two ways of giving the period's days.
    QStringList excludes = {};
};

// A value echoed in a message: quoted, control characters shown, a long one cut.
QString quoted(const QString& value)
{
    return EchoText::quoted(value);
}

// A day as a user writes it: ISO 8601, the short date, today, tomorrow or yesterday.
std::optional<QDate> dayOf(const QString& value)
{
    const QDate today = QDate::currentDate();
    const QString word = value.trimmed().toLower();
    if (word == QLatin1String("today"))
        return today;
    if (word == QLatin1String("tomorrow"))
        return today.addDays(1);
    if (word == QLatin1String("yesterday"))
        return today.addDays(-1);
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (iso.match(word).hasMatch()) {
        const QDate date = QDate::fromString(word, Qt::ISODate);
        return date.isValid() ? std::optional(date) : std::nullopt;
    }
    return DateFormats::parseShortDate(value.trimmed(), today);
}

// The reason a day's value is refused.
QString notADay(const char* option, const QString& value)
{
    return QStringLiteral("--") + QLatin1String(option) +
           QStringLiteral(" takes a date (YYYY-MM-DD, ") + DateFormats::shortDateFormat() +
           QStringLiteral(", today, tomorrow or yesterday), not ") + quoted(value);
}

// Names separated by commas, blanks around each dropped; empty when one is empty.
QStringList commaList(const QString& value)
{
    QStringList names;
    for (const QString& name : value.split(QLatin1Char(','))) {
        if (name.trimmed().isEmpty())
            return {};
        names << name.trimmed();
    }
    return names;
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
             },
         .excludes = {QStringLiteral("printer")}},
        {.names = {QStringLiteral("startup-print")},
         .description = QStringLiteral("Run the once-a-day start-up print: to the default "
                                       "printer, or to --pdf FILE. Claims Today in the settings "
                                       "file, or in the user's state file when that cannot be "
                                       "written."),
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
         .description = QStringLiteral("Days ahead, %1, today (or --from) included.")
                            .arg(Settings::dayRangeText()),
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
             },
         .excludes = {QStringLiteral("to"), QStringLiteral("date")}},
        {.names = {QStringLiteral("from")},
         .valueName = QStringLiteral("DATE"),
         .description = QStringLiteral("The period's first day, instead of today: YYYY-MM-DD, "
                                       "the short date, today, tomorrow or yesterday. It runs "
                                       "--days days, or to --to."),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 c.agenda.from = dayOf(value);
                 return c.agenda.from ? QString() : notADay("from", value);
             },
         .excludes = {QStringLiteral("date")}},
        {.names = {QStringLiteral("to")},
         .valueName = QStringLiteral("DATE"),
         .description = QStringLiteral("The period's last day, included, instead of --days: "
                                       "from today or --from. Written as for --from."),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 c.agenda.to = dayOf(value);
                 return c.agenda.to ? QString() : notADay("to", value);
             },
         .excludes = {QStringLiteral("date")}},
        {.names = {QStringLiteral("date")},
         .valueName = QStringLiteral("DATE"),
         .description = QStringLiteral("One day only, as --from DATE --to DATE; written as "
                                       "for --from."),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 c.agenda.from = c.agenda.to = dayOf(value);
                 return c.agenda.from ? QString() : notADay("date", value);
             }},
        {.names = {QStringLiteral("user")},
         .valueName = QStringLiteral("WHO"),
         .description = QStringLiteral("Only the events of this user, a code as the user list "
                                       "(USERDB.DB) gives it; letter case does not matter. "
                                       "Give it again for more users."),
         .defaultText = QStringLiteral("all users"),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 c.agenda.users << value;
                 return QString();
             },
         .repeatable = true},
        {.names = {QStringLiteral("databases")},
         .valueName = QStringLiteral("NAME[,NAME...]"),
         .description = QStringLiteral("The host databases whose contacts' events are shown, "
                                       "for this run only."),
         .defaultText = QStringLiteral("the settings file's list, or every database"),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 const QStringList names = commaList(value);
                 if (names.isEmpty())
                     return QStringLiteral("--databases takes names separated by commas, not ") +
                            quoted(value);
                 c.agenda.databases = names;
                 return QString();
             }},
        {.names = {QStringLiteral("all-previous")},
         .description = QStringLiteral("Also the events of earlier dates that are not done, for "
                                       "this run only."),
         .defaultText = QStringLiteral("the settings file's AllPrev, but not for a --from "
                                       "or --date period"),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString&, Command& c) {
                 c.agenda.allPrevious = true;
                 return QString();
             },
         .excludes = {QStringLiteral("from"), QStringLiteral("date")}},
        {.names = {QStringLiteral("type")},
         .valueName = QStringLiteral("TYPE[,TYPE...]"),
         .description = QStringLiteral("Only the events of these types (CALL, MEETING...), "
                                       "letter case ignored; give it again for more."),
         .defaultText = QStringLiteral("every type"),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 const QStringList types = commaList(value);
                 if (types.isEmpty())
                     return QStringLiteral("--type takes types separated by commas, not ") +
                            quoted(value);
                 for (const QString& type : types)
                     if (!c.agenda.types.contains(type, Qt::CaseInsensitive))
                         c.agenda.types << type;
                 return QString();
             },
         .repeatable = true},
        {.names = {QStringLiteral("match")},
         .valueName = QStringLiteral("TEXT"),
         .description = QStringLiteral("Only the events that hold TEXT, letter case ignored, in "
                                       "Summary, Where, Company or the contact's first or last "
                                       "name."),
         .defaultText = QStringLiteral("every event"),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 c.agenda.match = value;
                 return QString();
             }},
        {.names = {QStringLiteral("order")},
         .valueName = QStringLiteral("ORDER"),
         .description = QStringLiteral("latest-first (the window's and the printout's order) or "
                                       "earliest-first (the same events read backwards)."),
         .defaultText = QStringLiteral("latest-first"),
         .group = Group::Agenda,
         .readBy = AgendaModes,
         .apply =
             [](const QString& value, Command& c) {
                 if (value == QLatin1String("latest-first"))
                     c.agenda.order = EventOrder::LatestFirst;
                 else if (value == QLatin1String("earliest-first"))
                     c.agenda.order = EventOrder::EarliestFirst;
                 else
                     return QStringLiteral("--order takes latest-first or earliest-first, not ") +
                            quoted(value);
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

namespace {

// Qt's own options, which the application object takes from the command line: with a value,
// and without one. Given with one dash or two, and a value after a blank or an '='.
const QStringList& qtValueOptions()
{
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
        if (argument == QLatin1String("--")) {
            ours << arguments.mid(i);
            break;
        }
        QString name = argument;
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 2);
        else if (name.startsWith(u'-'))
            name.remove(0, 1);
        else {
            ours << argument;
            continue;
        }
        const qsizetype equals = name.indexOf(u'=');
        const QString bare = equals < 0 ? name : name.left(equals);
        if (qtValueOptions().contains(bare)) {
            qtArguments << argument;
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
    return QStringLiteral("--") + spec.names.last() + QStringLiteral(" needs a value (") +
           spec.valueName + QStringLiteral(")");
}

} // namespace

std::variant<Command, UsageError> parse(const QStringList& allArguments)
{
    QStringList qtArguments;
    const QStringList arguments = withoutQtOptions(allArguments, qtArguments);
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
        // The parser's own "Missing value after '--pdf'." for a value option given last.
        static const QRegularExpression missing(QStringLiteral("^Missing value after '-+([^']*)'"));
        if (const auto m = missing.match(text); m.hasMatch()) {
            for (const OptionSpec& spec : options())
                if (spec.names.contains(m.captured(1)) && !spec.valueName.isEmpty())
                    return UsageError{needsAValue(spec)};
        }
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
    for (const OptionSpec* spec : given)
        for (const OptionSpec* other : given)
            if (spec->excludes.contains(other->names.last()))
                return UsageError{longName(*spec) + QStringLiteral(" and ") + longName(*other) +
                                  QStringLiteral(" cannot be used together")};
    for (std::size_t i = 0; i < options().size(); ++i) {
        const OptionSpec& spec = options()[i];
        if (!parser.isSet(qtOptions[i]) || !spec.apply)
            continue;
        QStringList values = parser.values(qtOptions[i]);
        if (values.size() > 1 && !spec.repeatable)
            return UsageError{longName(spec) + QStringLiteral(" is given more than once")};
        if (values.isEmpty())
            values << QString(); // a flag
        for (const QString& value : values) {
            // "--pdf --days 3" would otherwise name a file "--days".
            if (!spec.valueName.isEmpty() &&
                (value.isEmpty() || value.startsWith(QLatin1String("--"))))
                return UsageError{needsAValue(spec)};
            if (const QString refused = spec.apply(value, command); !refused.isEmpty())
                return UsageError{refused};
        }
    }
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

QString modesWithoutAWindow()
{
    unsigned modes = 0;
    for (const OptionSpec& spec : options())
        if (spec.selects && *spec.selects != Mode::Help && *spec.selects != Mode::Version)
            modes |= bit(*spec.selects);
    QString text = modeList(modes);
    // "--list, --pdf ... or --where" reads as one list: "and" joins what all run.
    const qsizetype last = text.lastIndexOf(QStringLiteral(" or "));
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
        QStringList placed;
        for (const OptionSpec& other : options()) {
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
            for (const QString& excluded : spec.excludes)
                right += QStringLiteral(" Not with --") + excluded + u'.';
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

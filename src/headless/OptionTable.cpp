/*
 * Describes the command line as one table, in which an entry holds an option's names, its help
 * texts, the modes that read it, the options it excludes and a function that stores its value in a
 * Command. Such a function returns an empty string when it accepts the value and the message to
 * show when it refuses it. The small parsers ahead of the table turn text into days and lists of
 * names for these functions. The functions after it build option names and lists of modes from the
 * same entries, so messages follow the table when it changes.
 */
#include "OptionTable.h"

#include "platform/DateFormats.h"
#include "platform/EchoText.h"
#include "schedule/Settings.h"

#include <QRegularExpression>

namespace CommandLine::detail {

// A value echoed in a message: quoted, control characters shown, a long one cut.
QString quoted(const QString& value)
{
    // Forwards to EchoText, so that messages made here show a value in the same form as those
    // HeadlessSchedule throws.
    return EchoText::quoted(value);
}

namespace {

// A day as a user writes it: ISO 8601, the short date, today, tomorrow or yesterday.
std::optional<QDate> dayOf(const QString& value)
{
    // Read once, so that the words and the short date below are all judged against the same day.
    const QDate today = QDate::currentDate();
    // Lower case serves the three words, so Today and TODAY work too; the ISO form has only digits
    // and hyphens and is not affected.
    const QString word = value.trimmed().toLower();
    if (word == QLatin1String("today"))
        return today;
    if (word == QLatin1String("tomorrow"))
        return today.addDays(1);
    if (word == QLatin1String("yesterday"))
        return today.addDays(-1);
    // Tests the shape before the value: 2024-03-05 goes on as ISO, while 2024-3-5 does not fit and
    // is left to the short date. Static, so the pattern is built once.
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (iso.match(word).hasMatch()) {
        const QDate date = QDate::fromString(word, Qt::ISODate);
        // A text of the right shape can still name no day, such as 2023-02-30. It is refused here
        // and not tried again as a short date.
        return date.isValid() ? std::optional(date) : std::nullopt;
    }
    // Takes the value in its own letter case, not the lowered word, with today as the reference
    // day.
    return DateFormats::parseShortDate(value.trimmed(), today);
}

// The reason a day's value is refused.
QString notADay(const char* option, const QString& value)
{
    // Names the option without its dashes in the parameter, so that --from, --to and --date share
    // one message.
    return QStringLiteral("--") + QLatin1String(option) +
           QStringLiteral(" takes a date (YYYY-MM-DD, ") + DateFormats::shortDateFormat() +
           QStringLiteral(", today, tomorrow or yesterday), not ") + quoted(value);
}

// Names separated by commas, blanks around each dropped; empty when one is empty.
QStringList commaList(const QString& value)
{
    QStringList names;
    // "CALL, MEETING" gives CALL and MEETING. An empty value splits into one empty part and so is
    // refused as well.
    for (const QString& name : value.split(QLatin1Char(','))) {
        // One empty part, as in "A,,B" or "A,", drops the names already collected: callers take an
        // empty list as a refusal, so a partial list must not get out.
        if (name.trimmed().isEmpty())
            return {};
        names << name.trimmed();
    }
    return names;
}

} // namespace

const std::vector<OptionSpec>& options()
{
    // Built on the first call and shared by later ones, so the reference stays valid for the rest
    // of the run. No entry may call options() or modeList() while it is being built, since that
    // would enter this initialization again; inside an apply function, which runs later, it is
    // fine. The order of the entries is also the order in which modeList names the modes.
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
                 // Kept as typed, '-' included; no file is opened while the options are read. The
                 // entry both selects a mode of its own and gives --startup-print its file, hence
                 // selects and readBy together.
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
                 // toInt returns 0 for text and for a number too large for an int, so ok has to be
                 // tested and not the result alone.
                 bool ok = false;
                 const int days = value.toInt(&ok);
                 if (!ok || !Settings::inDayRange(days))
                     return QStringLiteral("--days takes a number from ") +
                            Settings::dayRangeText() + QStringLiteral(", not ") + quoted(value);
                 // The HeadlessSchedule constructor checks the range again, for options that did
                 // not come through this function.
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
                 // The parsed day is stored first and then serves as the test: a refused value
                 // leaves from empty and returns the message.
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
                 // The day itself belongs to the period: --from 2024-03-04 --to 2024-03-06 covers
                 // three days. With from left empty, the schedule starts at the current day unless
                 // earlier dates are asked for.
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
                 // Parsed once for both ends. Two calls could fall on either side of midnight and
                 // make "today" a period of two days.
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
                 // Added to the names given before, since the option may be repeated. The name is
                 // not checked here because the user list comes from a host table; the
                 // HeadlessSchedule constructor opens it, matches the name and throws for an
                 // unknown one.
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
                 // Set only with at least one name, so a value present in agenda.databases means a
                 // real choice and an absent one leaves the settings file's list in force. The
                 // names themselves are matched later against the host's table.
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
                 // Can only switch the earlier dates on. Without the option the stored choice
                 // decides, and a period with its own first day ignores that choice.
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
                 // Keeps the first spelling of a type, also across repeated options: --type
                 // CALL,call --type Meeting leaves CALL and Meeting.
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
                 // Stored untrimmed, so blanks around the text remain part of what is passed to
                 // the query.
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
                 // Compared with letter case, unlike the paper's name: Latest-First is refused.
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
                 // Taken as typed; whether such a queue exists is not looked up at this point.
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
                 // Letter case is ignored, so A4 and a4 mean the same. A refused value leaves
                 // c.paper as it was.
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
                 // A new format needs more than a pair here: the message below lists the names by
                 // hand, and the switch in printAgenda sends a format without a case of its own to
                 // iCalendar.
                 static const std::pair<const char*, Format> formats[] = {{"rows", Format::Rows},
                                                                          {"tsv", Format::Tsv},
                                                                          {"json", Format::Json},
                                                                          {"ics", Format::Ics}};
                 for (const auto& [name, format] : formats)
                     if (value == QLatin1String(name)) {
                         c.format = format;
                         return QString();
                     }
                 // Reached only when no name matched exactly, with c.format unchanged.
                 return QStringLiteral("--format takes rows, tsv, json or ics, not ") +
                        quoted(value);
             }},
    };
    return table;
}

QString dashed(const QString& name)
{
    // One letter takes one dash: h gives -h, help gives --help.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString longName(const OptionSpec& spec)
{
    // Relies on the long name standing last in names, as in h, help, which gives --help. An entry
    // must have at least one name, since last() may not be called on an empty list.
    return QStringLiteral("--") + spec.names.last();
}

// "--list", "--list or --pdf", "--list, --pdf or --startup-print"
QString modeList(unsigned modes)
{
    QStringList names;
    // Options that select no mode are passed over, whatever bits are set in modes.
    for (const OptionSpec& spec : options())
        if (spec.selects && (modes & bit(*spec.selects)))
            names << longName(spec);
    // Without a second name there is nothing to join with "or": one name comes back alone and none
    // gives an empty text. This also keeps takeLast() from an empty list.
    if (names.size() < 2)
        return names.join(QString());
    // Taken off before the join, so that with three names the comma falls only between the first
    // two and "or" goes before the third.
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

} // namespace CommandLine::detail

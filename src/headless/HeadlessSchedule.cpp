/*
 * Works out what a run without a window selects, from the command's options, the stored settings
 * and the host's tables. The constructor opens the tables, settles days, state and query once, and
 * throws on a user or database it cannot match. turnFilterOn then applies these to the tables and
 * fills rows. The period's ends and the user text are derived from the same fields, so they
 * describe the selection as made.
 */
#include "headless/HeadlessSchedule.h"

#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "platform/EchoText.h"
#include "platform/IniFile.h"
#include "platform/ProgramError.h"
#include "platform/System.h"
#include "schedule/CalendarDays.h"
#include "schedule/HostTables.h"
#include "schedule/Settings.h"
#include "startup/Installation.h"

bool HeadlessSchedule::turnFilterOn(Reads reads)
{
    // The loop has no end condition of its own: it ends by a return, or by the rethrow once
    // kSelectionAttempts tries have failed.
    for (int attempt = 1;; ++attempt) {
        try {
            // The filters read texts of the rows found, which the host may have changed.
            const bool found =
                EventSelection(events, contacts).turnFilterOn(days, state, query, rows);
            if (!found || reads == Reads::RowsOnly)
                return found;
            // Inside the try, so that a change met while reading the records repeats the selection
            // too.
            events.readVisibleRecords();
            return found;
        } catch (const pdx::Changed&) {
            if (attempt == kSelectionAttempts)
                throw;
        }
    }
}

namespace {

QStringList databaseNames(TTable& databases)
{
    QStringList names;
    for (databases.First(); !databases.Eof(); databases.Next())
        names << databases.FieldByName(host::databases::Db).AsString();
    return names;
}

} // namespace

HeadlessSchedule::HeadlessSchedule(const QString& programDir, const AgendaOptions& options)
{
    // Checked before the session is prepared, so a bad number fails before any table is opened.
    if (options.days && !Settings::inDayRange(*options.days))
        throw ProgramError("--days takes a number from " + Settings::dayRangeText().toStdString());
    Installation::prepareSession(Session(), programDir);

    HostTables::openScheduleTables({events, contacts, databases, users},
                                   [this](const QStringList& choices) { userChoices = choices; });

    const IniFile ini(SystemServices::settingsPath());
    const Settings::StoredChoices stored = Settings::readStoredChoices(ini);
    // The option was checked above, so only a stored number can still need bringing into range.
    days = Settings::keptToDayRange(options.days.value_or(stored.days));
    if (options.databases) {
        // Letter case as DATABASE.DB spells the name, as the window's list holds it.
        const QStringList known = databaseNames(databases);
        for (const QString& name : *options.databases) {
            const auto it = std::find_if(known.begin(), known.end(), [&](const QString& k) {
                return k.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (it == known.end())
                throw ProgramError("unknown database " + EchoText::quoted(name).toStdString() +
                                   " (" + host::databases::Table + " lists " +
                                   known.join(QStringLiteral(", ")).toStdString() + ")");
            state.databases << *it;
        }
    } else {
        state.databases = Settings::readDatabaseList(ini, databases);
    }
    // A period of its own starts where it says, not on earlier dates.
    state.all = options.allPrevious || (stored.allPrevious && !options.from);
    QStringList chosen;     // as USERDB.DB spells them, each once
    bool everyUser = false; // the list's first entry, "All users", was named
    for (const QString& user : options.users) {
        const auto it = std::find_if(userChoices.begin(), userChoices.end(), [&](const QString& c) {
            return c.compare(user, Qt::CaseInsensitive) == 0;
        });
        // With an empty list begin() is also end(), but the next test then throws.
        everyUser = everyUser || it == userChoices.begin();
        if (it == userChoices.end())
            throw ProgramError("unknown user " + EchoText::quoted(user).toStdString() + " (" +
                               host::users::Table + " lists " +
                               userChoices.mid(1).join(QStringLiteral(", ")).toStdString() + ")");
        // Two spellings of one user, such as smith and SMITH, count once and stay on the
        // single-user path.
        if (!chosen.contains(*it)) {
            chosen << *it;
            state.userIndex = static_cast<int>(it - userChoices.begin());
            state.userText = *it;
        }
    }
    // All users wins over names given beside it; query.users stays empty.
    if (everyUser) {
        state.userIndex = 0;
        state.userText = userChoices.value(0);
    } else if (chosen.size() > 1) {
        // The window's user list chooses one: several are a filter of the query.
        state.userIndex = 0;
        state.userText = userChoices.value(0);
        query.users = chosen;
    }
    query.from = options.from;
    query.through = options.to;
    // Both ends count: from 10 March with 7 days runs through 16 March.
    if (options.from && !options.to)
        query.through = options.from->addDays(days - 1);
    query.types = options.types;
    query.match = options.match;
    query.order = options.order;
}

std::optional<QDate> HeadlessSchedule::firstDay(const QDateTime& now) const
{
    if (state.all)
        return std::nullopt;
    return query.from.value_or(now.date());
}

QDate HeadlessSchedule::lastDay(const QDateTime& now) const
{
    // A start date already gave query.through a value in the constructor, so counting from now
    // serves only when no start date was given.
    return query.through ? *query.through : AdvanceDays(days, now).date().addDays(-1);
}

QString HeadlessSchedule::userEntry() const
{
    if (!query.users.isEmpty())
        return query.users.join(QStringLiteral(", "));
    // A negative index reads as the first entry, and an empty list gives an empty text.
    return userChoices.value(std::max(0, state.userIndex));
}

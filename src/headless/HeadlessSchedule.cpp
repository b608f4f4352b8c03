#include "headless/HeadlessSchedule.h"

#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "platform/EchoText.h"
#include "platform/IniFile.h"
#include "platform/ProgramError.h"
#include "platform/System.h"
#include "schedule/HostTables.h"
#include "schedule/Settings.h"
#include "startup/Installation.h"

bool HeadlessSchedule::turnFilterOn(Reads reads)
{
    for (int attempt = 1;; ++attempt) {
        const bool found = EventSelection(events, contacts).turnFilterOn(days, state, rows);
        if (!found || reads == Reads::RowsOnly)
            return found;
        try {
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
    if (options.days && !Settings::inDayRange(*options.days))
        throw ProgramError("--days takes a number from " + Settings::dayRangeText().toStdString());
    Installation::prepareSession(Session(), programDir);

    HostTables::openScheduleTables({events, contacts, databases, users},
                                   [this](const QStringList& choices) { userChoices = choices; });

    const IniFile ini(SystemServices::settingsPath());
    const Settings::StoredChoices stored = Settings::readStoredChoices(ini);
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
    state.all = options.allPrevious || stored.allPrevious;
    if (options.user) {
        const auto it = std::find_if(userChoices.begin(), userChoices.end(), [&](const QString& c) {
            return c.compare(*options.user, Qt::CaseInsensitive) == 0;
        });
        if (it == userChoices.end())
            throw ProgramError("unknown user " + EchoText::quoted(*options.user).toStdString() +
                               " (" + host::users::Table + " lists " +
                               userChoices.mid(1).join(QStringLiteral(", ")).toStdString() + ")");
        state.userIndex = static_cast<int>(it - userChoices.begin());
        state.userText = *it;
    }
}

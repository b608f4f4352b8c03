/*
 * Works out what a schedule run without a window should show, and escapes cell text for
 * tab-separated output. The constructor checks the options, prepares the session, opens the tables
 * and then settles days, databases, the all-previous switch and the user, with command line values
 * ahead of the settings file. A bad option ends it with an exception whose text names the problem.
 */
#include "startup/Headless.h"

#include "platform/EchoText.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "schedule/HostTables.h"
#include "schedule/Settings.h"
#include "startup/Installation.h"

#include <stdexcept>

QString escapeCell(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // The backslash is doubled too; otherwise a backslash followed by t in the text would look
        // the same as an escaped tab.
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

namespace {

QStringList databaseNames(TTable& databases)
{
    QStringList names;
    for (databases.First(); !databases.Eof(); databases.Next())
        names << databases.FieldByName(QStringLiteral("db")).AsString();
    return names;
}

} // namespace

HeadlessSchedule::HeadlessSchedule(const QString& programDir, const AgendaOptions& options)
{
    // Checked before a table is opened. A bad number on the command line is an error, while one
    // from the settings file is clamped below.
    if (options.days && (*options.days < 1 || *options.days > 365))
        throw std::runtime_error("--days takes a number from 1 to 365");
    // Comes before the tables are opened, so that the session already has its directory and
    // passwords.
    Installation::prepareSession(Session(), programDir);

    TTable users;
    users.setDatabaseName(HostTables::Alias);
    users.setTableName(QStringLiteral("USERDB.DB"));
    userChoices = HostTables::readUserChoices(users);

    for (auto [table, name] : {std::pair<TTable*, const char*>{&contacts, "CONTACT.DB"},
                               {&events, "EVENT.DB"},
                               {&databases, "DATABASE.DB"}}) {
        table->setDatabaseName(HostTables::Alias);
        table->setTableName(QLatin1String(name));
        table->Open();
    }
    HostTables::addContactLookups(events, contacts);

    const IniFile ini(SystemServices::settingsPath());
    // A missing Days reads as 0 and becomes 1; 400 becomes 365.
    days = std::clamp(
        options.days.value_or(ini.ReadInteger(Settings::System, QStringLiteral("Days"), 0)), 1,
        365);
    if (options.databases) {
        // Letter case as DATABASE.DB spells the name, as the window's list holds it.
        const QStringList known = databaseNames(databases);
        for (const QString& name : *options.databases) {
            const auto it = std::find_if(known.begin(), known.end(), [&](const QString& k) {
                return k.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (it == known.end())
                throw std::runtime_error(
                    "unknown database " + EchoText::quoted(name).toStdString() +
                    " (DATABASE.DB lists " + known.join(QStringLiteral(", ")).toStdString() + ")");
            state.databases << *it;
        }
    } else {
        state.databases = Settings::readDatabaseList(ini, databases);
    }
    // The option can only switch this on, and the setting counts only when spelled exactly TRUE.
    state.all =
        options.allPrevious || ini.ReadString(Settings::System, QStringLiteral("AllPrev"),
                                              QStringLiteral("FALSE")) == QLatin1String("TRUE");
    if (options.user) {
        const auto it = std::find_if(userChoices.begin(), userChoices.end(), [&](const QString& c) {
            return c.compare(*options.user, Qt::CaseInsensitive) == 0;
        });
        if (it == userChoices.end())
            throw std::runtime_error(
                "unknown user " + EchoText::quoted(*options.user).toStdString() +
                " (USERDB.DB lists " + userChoices.mid(1).join(QStringLiteral(", ")).toStdString() +
                ")");
        // The index counts from the first choice, including the entry that the message above
        // leaves out with mid(1).
        state.userIndex = static_cast<int>(it - userChoices.begin());
        state.userText = *it;
    }
}

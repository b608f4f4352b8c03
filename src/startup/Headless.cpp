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

HeadlessSchedule::HeadlessSchedule(const QString& programDir, const AgendaOptions& options)
{
    if (options.days && (*options.days < 1 || *options.days > 365))
        throw std::runtime_error("--days takes a number from 1 to 365");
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
    days = std::clamp(
        options.days.value_or(ini.ReadInteger(Settings::System, QStringLiteral("Days"), 0)), 1,
        365);
    state.databases = Settings::readDatabaseList(ini, databases);
    state.all = ini.ReadString(Settings::System, QStringLiteral("AllPrev"),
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
        state.userIndex = static_cast<int>(it - userChoices.begin());
        state.userText = *it;
    }
}

void printAgenda(const QString& programDir, const AgendaOptions& options, QTextStream& out)
{
    HeadlessSchedule schedule(programDir, options);
    schedule.turnFilterOn();
    out << schedule.rows.caption << '\n';
    for (const GridRow& row : schedule.rows.rows) {
        QStringList cells;
        for (const QString& cell : row)
            cells << escapeCell(cell);
        out << cells.join(QLatin1Char('\t')) << '\n';
    }
    out.flush();
}

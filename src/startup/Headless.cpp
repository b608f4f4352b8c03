#include "startup/Headless.h"

#include "engine/Tables.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "schedule/EventSelection.h"
#include "schedule/HostTables.h"
#include "schedule/Settings.h"
#include "startup/Installation.h"

#include <stdexcept>

namespace {

class CollectedRows : public SelectionTarget {
public:
    QString caption;
    std::vector<GridRow> rows;
    void clearRows() override { rows.clear(); }
    void setRows(std::vector<GridRow> r) override { rows = std::move(r); }
    void setCaption(const QString& c) override { caption = c; }
    void setDefaultCursor() override {}
};

} // namespace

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

void printAgenda(const QString& programDir, const AgendaOptions& options, QTextStream& out)
{
    Installation::prepareSession(Session(), programDir);

    TTable users;
    users.setDatabaseName(HostTables::Alias);
    users.setTableName(QStringLiteral("USERDB.DB"));
    const QStringList choices = HostTables::readUserChoices(users);

    TTable contacts, databases;
    TwwTable events;
    for (auto [table, name] : {std::pair<TTable*, const char*>{&contacts, "CONTACT.DB"},
                               {&events, "EVENT.DB"},
                               {&databases, "DATABASE.DB"}}) {
        table->setDatabaseName(HostTables::Alias);
        table->setTableName(QLatin1String(name));
        table->Open();
    }
    HostTables::addContactLookups(events, contacts);

    const IniFile ini(SystemServices::settingsPath());
    SelectionState state;
    int days = options.days.value_or(ini.ReadInteger(Settings::System, QStringLiteral("Days"), 0));
    if (options.days && (days < 1 || days > 365))
        throw std::runtime_error("--days takes a number from 1 to 365");
    days = std::clamp(days, 1, 365);
    state.databases = Settings::readDatabaseList(ini, databases);
    state.all = ini.ReadString(Settings::System, QStringLiteral("AllPrev"),
                               QStringLiteral("FALSE")) == QLatin1String("TRUE");
    if (options.user) {
        const auto it = std::find_if(choices.begin(), choices.end(), [&](const QString& c) {
            return c.compare(*options.user, Qt::CaseInsensitive) == 0;
        });
        if (it == choices.end())
            throw std::runtime_error("unknown user " + options.user->toStdString() +
                                     " (USERDB.DB lists " +
                                     choices.mid(1).join(QStringLiteral(", ")).toStdString() + ")");
        state.userIndex = static_cast<int>(it - choices.begin());
        state.userText = *it;
    }

    CollectedRows target;
    EventSelection(events, contacts).turnFilterOn(days, state, target);
    out << target.caption << '\n';
    for (const GridRow& row : target.rows) {
        QStringList cells;
        for (const QString& cell : row)
            cells << escapeCell(cell);
        out << cells.join(QLatin1Char('\t')) << '\n';
    }
    out.flush();
}

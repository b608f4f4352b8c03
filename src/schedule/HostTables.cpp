#include "schedule/HostTables.h"

#include "tables/Tables.h"

namespace HostTables {

QStringList readUserChoices(TTable& users)
{
    QStringList choices{QStringLiteral("All users")};
    users.Open();
    for (users.First(); !users.Eof(); users.Next()) {
        const QString who = users.FieldByName(QStringLiteral("Who")).AsString();
        if (!choices.contains(who, Qt::CaseInsensitive))
            choices << who;
    }
    users.Close();
    return choices;
}

void addContactLookups(TwwTable& events, TTable& contacts)
{
    static const char* const sameName[] = {"FirstName", "LastName", "Addr1", "City",  "State",
                                           "Zip",       "Company",  "DB",    "Phone2"};
    const QString recno = QStringLiteral("Recno");
    for (const char* name : sameName)
        events.addLookupField(QLatin1String(name), contacts, recno, QLatin1String(name));
    events.addLookupField(QStringLiteral("Phone"), contacts, recno, QStringLiteral("Phone1"));
    events.addLookupField(QStringLiteral("Fax"), contacts, recno, QStringLiteral("Fax1"));
}

void openScheduleTables(const ScheduleTables& t,
                        const std::function<void(const QStringList& userChoices)>& usersRead)
{
    for (auto [table, name] : {std::pair<TTable*, const char*>{&t.users, "USERDB.DB"},
                               {&t.contacts, "CONTACT.DB"},
                               {&t.events, "EVENT.DB"},
                               {&t.databases, "DATABASE.DB"}}) {
        table->setDatabaseName(Alias);
        table->setTableName(QLatin1String(name));
    }
    usersRead(readUserChoices(t.users));
    t.contacts.Open();
    t.events.Open();
    addContactLookups(t.events, t.contacts);
    t.databases.Open();
}

} // namespace HostTables

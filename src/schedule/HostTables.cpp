/*
 * Prepares the schedule's four tables: gives each its database, name and expected field types,
 * then opens them in one fixed sequence. openScheduleTables drives the rest. It reads the user
 * choices through a table that is opened and closed again, declares the fields to hold, and leaves
 * contacts, events and databases open for the caller, who owns them.
 */
#include "schedule/HostTables.h"

#include "tables/Tables.h"

namespace HostTables {

const TIndexDef& dateTimeIndex()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const TIndexDef index{QLatin1String(host::DateTimeIndex.name),
                                 {QLatin1String(host::DateTimeIndex.keyFields[0]),
                                  QLatin1String(host::DateTimeIndex.keyFields[1])}};
    return index;
}

QStringList readUserChoices(TTable& users)
{
    QStringList choices{QStringLiteral("All users")};
    users.setExpectedTypes(host::userFields());
    users.Open();
    for (users.First(); !users.Eof(); users.Next()) {
        const QString who = users.FieldByName(host::users::Who).AsString();
        // The first spelling wins: "JD" followed by "jd" lists only "JD". The fixed first entry is
        // compared too, so a Who spelled "ALL USERS" adds nothing.
        if (!choices.contains(who, Qt::CaseInsensitive))
            choices << who;
    }
    users.Close();
    return choices;
}

void addContactLookups(TwwTable& events, TTable& contacts)
{
    using namespace host::contacts;
    // These carry one name in both tables; Phone and Fax are added apart because the contact's
    // fields are called Phone1 and Fax1.
    static const char* const sameName[] = {FirstName, LastName, Addr1, City,  State,
                                           Zip,       Company,  DB,    Phone2};
    const QString recno = QLatin1String(host::events::Recno);
    for (const char* field : sameName)
        events.addLookupField(QLatin1String(field), contacts, recno, QLatin1String(field));
    events.addLookupField(QLatin1String(host::lookups::Phone), contacts, recno,
                          QLatin1String(Phone1));
    events.addLookupField(QLatin1String(host::lookups::Fax), contacts, recno, QLatin1String(Fax1));
}

void holdWhatTheSelectionReads(TTable& events, TTable& contacts)
{
    events.setHeldFields({QLatin1String(host::events::Recno), QLatin1String(host::events::Who),
                          QLatin1String(host::events::EventDate),
                          QLatin1String(host::events::EventTime),
                          QLatin1String(host::events::Completed)});
    contacts.setHeldFields(
        {QLatin1String(host::contacts::Recno), QLatin1String(host::contacts::DB)});
}

void openScheduleTables(const ScheduleTables& t,
                        const std::function<void(const QStringList& userChoices)>& usersRead)
{
    for (auto [table, name] : {std::pair<TTable*, const char*>{&t.users, host::users::Table},
                               {&t.contacts, host::contacts::Table},
                               {&t.events, host::events::Table},
                               {&t.databases, host::databases::Table}}) {
        table->setDatabaseName(Alias);
        table->setTableName(QLatin1String(name));
    }
    // The choices are handed over before the other tables open, so the caller has them even if a
    // later Open fails.
    usersRead(readUserChoices(t.users));
    t.events.setExpectedTypes(host::eventFieldsRead());
    t.contacts.setExpectedTypes(host::contactFields());
    t.databases.setExpectedTypes(host::databaseFields());
    holdWhatTheSelectionReads(t.events, t.contacts);
    t.contacts.Open();
    t.events.Open();
    addContactLookups(t.events, t.contacts);
    t.databases.Open();
}

} // namespace HostTables

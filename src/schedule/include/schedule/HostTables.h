#pragma once

// How the program opens and reads the host's tables, shared by the window and the command line.

#include "host/HostSchema.h"

#include <QString>
#include <QStringList>

#include <functional>

class TTable;
class TwwTable;
struct TIndexDef;

namespace HostTables {

inline const QString Alias = QLatin1String(host::Alias);

// EVENT.DB's index iDateTime, to be given to the event table.
const TIndexDef& dateTimeIndex();

// "All users" followed by each Who of USERDB.DB once, at the place of its first record;
// a code that differs from an earlier one only in letter case is left out. Opens and closes
// `users` (set to the alias and USERDB.DB by the caller).
QStringList readUserChoices(TTable& users);

// The contact fields looked up for each event, by the event's Recno (host::lookups).
void addContactLookups(TwwTable& events, TTable& contacts);

// Before the tables open: what the selection tests, orders and looks up by is read for every
// record; the texts it shows are read for the rows shown, printed or listed.
void holdWhatTheSelectionReads(TTable& events, TTable& contacts);

// The four tables of a schedule.
struct ScheduleTables {
    TwwTable& events;
    TTable& contacts;
    TTable& databases;
    TTable& users;
};

// The one opening sequence of the window's creation step and the headless modes: the user
// choices are read (and handed to `usersRead`), then the contacts, the events with their
// contact lookups and the databases are opened. A failure ends it where it arose.
void openScheduleTables(const ScheduleTables& tables,
                        const std::function<void(const QStringList& userChoices)>& usersRead);

} // namespace HostTables

#pragma once

// How the program opens and reads the host's tables, shared by the window and the command line.

#include <QString>
#include <QStringList>

class TTable;
class TwwTable;

namespace HostTables {

inline const QString Alias = QStringLiteral("MELDB");

// "All users" followed by each Who of USERDB.DB once, at the place of its first record;
// a code that differs from an earlier one only in letter case is left out. Opens and closes
// `users` (set to the alias and USERDB.DB by the caller).
QStringList readUserChoices(TTable& users);

// The contact fields looked up for each event, by the event's Recno.
void addContactLookups(TwwTable& events, TTable& contacts);

} // namespace HostTables

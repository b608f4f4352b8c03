#pragma once

// The settings file's database list, shared by the window and the command line. The
// sections and keys are those of host/SettingsKeys.h.

#include <QString>
#include <QStringList>

class IniFile;
class TTable;

namespace Settings {

// The key of the list's entry i: Database0, Database1, ...
QString databaseKey(qsizetype i);

// The window's stored choices, read by its show step and by the headless modes alike.
struct StoredChoices {
    QString autoPrint;        // AutoPrint exactly as written; "FALSE" when absent
    int days = 0;             // Days as written; 0 when absent (each user keeps it to 1..365)
    bool allPrevious = false; // AllPrev is exactly "TRUE"
};
StoredChoices readStoredChoices(const IniFile& ini);

// Stored database names (Num and Database0...), each kept only when DATABASE.DB knows it;
// with Num 0 (or missing) every "db" value of DATABASE.DB in table order. The keys below Num
// that the file lacks read as "XX", which is listed once for all of them (where the first is
// missing) when DATABASE.DB knows it. `databases` is an
// open table on DATABASE.DB; it is closed afterwards when every database was listed.
QStringList readDatabaseList(const IniFile& ini, TTable& databases);

// Num and Database0... from the list as given (the caller passes it sorted), in one step: when
// a name cannot be stored (a line break in it) nothing is written and the result is false.
bool writeDatabaseList(IniFile& ini, const QStringList& list);

} // namespace Settings

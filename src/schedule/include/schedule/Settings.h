#pragma once

// The settings file's database list, shared by the window and the command line. The
// sections and keys are those of host/SettingsKeys.h.

#include <QString>
#include <QStringList>

#include <algorithm>

class IniFile;
class TTable;

namespace Settings {

// The key of the list's entry i: Database0, Database1, ...
QString databaseKey(qsizetype i);

// The day count's range, today included: the window's spin edit, --days and a stored Days
// all keep to it.
inline constexpr int kFewestDays = 1;
inline constexpr int kMostDays = 365;
constexpr int keptToDayRange(int days)
{
    return std::clamp(days, kFewestDays, kMostDays);
}
constexpr bool inDayRange(int days)
{
    return days >= kFewestDays && days <= kMostDays;
}
// The range as messages and the help name it: "1 to 365".
QString dayRangeText();

// The window's stored choices, read by its show step and by the headless modes alike.
struct StoredChoices {
    QString autoPrint;        // AutoPrint exactly as written; "FALSE" when absent
    int days = 0;             // Days as written; 0 when absent (each user keeps it to the range)
    bool allPrevious = false; // AllPrev is exactly "TRUE"
};
StoredChoices readStoredChoices(const IniFile& ini);
// Each choice written as the window changes it, in the form its read above takes: false when
// the file cannot be written (its failure handler has been told).
bool writeDays(IniFile& ini, int days);
bool writeAutoPrint(IniFile& ini, bool on);
bool writeAllPrevious(IniFile& ini, bool on);

// Stored database names (Num and Database0...), each kept only when DATABASE.DB knows it;
// with Num 0 (or missing) every "db" value of DATABASE.DB in table order. The keys below Num
// that the file lacks read as "XX", which is listed once for all of them (where the first is
// missing) when DATABASE.DB knows it. `databases` is an
// open table on DATABASE.DB; it is closed afterwards when every database was listed.
QStringList readDatabaseList(const IniFile& ini, TTable& databases);

// Num and Database0... from the list as given (the caller passes it sorted), in one step. A name
// the file cannot hold as itself (a line break, a blank at either end) is left out and added to
// `leftOut`; the others are stored. False when the file could not be written.
bool writeDatabaseList(IniFile& ini, const QStringList& list, QStringList* leftOut = nullptr);

} // namespace Settings

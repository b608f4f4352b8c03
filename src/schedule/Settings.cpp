#include "schedule/Settings.h"

#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "platform/IniFile.h"
#include "schedule/EventSelection.h"
#include "tables/Tables.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

namespace Settings {

QString dayRangeText()
{
    return QStringLiteral("%1 to %2").arg(kFewestDays).arg(kMostDays);
}

StoredChoices readStoredChoices(const IniFile& ini)
{
    const QString falseText = QLatin1String(SettingsKeys::FalseText);
    StoredChoices stored;
    stored.autoPrint = ini.ReadString(SettingsKeys::System, SettingsKeys::AutoPrint, falseText);
    stored.days = ini.ReadInteger(SettingsKeys::System, SettingsKeys::Days, 0);
    stored.allPrevious = ini.ReadString(SettingsKeys::System, SettingsKeys::AllPrev, falseText) ==
                         QLatin1String(SettingsKeys::TrueText);
    return stored;
}

namespace {

QString flagText(bool on)
{
    return QLatin1String(on ? SettingsKeys::TrueText : SettingsKeys::FalseText);
}

} // namespace

bool writeDays(IniFile& ini, int days)
{
    return ini.WriteInteger(SettingsKeys::System, SettingsKeys::Days, days);
}

bool writeAutoPrint(IniFile& ini, bool on)
{
    return ini.WriteString(SettingsKeys::System, SettingsKeys::AutoPrint, flagText(on));
}

bool writeAllPrevious(IniFile& ini, bool on)
{
    return ini.WriteString(SettingsKeys::System, SettingsKeys::AllPrev, flagText(on));
}

namespace {

// The index of a key "Database<i>" as ReadString would find it (the same name comparison,
// decimal without leading zeros); nullopt for other keys.
std::optional<int> databaseIndex(const QString& key)
{
    const QString prefix = QLatin1String(SettingsKeys::DatabasePrefix);
    if (key.size() <= prefix.size() || key.size() > prefix.size() + 10 ||
        key.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString digits = key.mid(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(),
                     [](QChar c) { return c >= u'0' && c <= u'9'; }) ||
        (digits.size() > 1 && digits.front() == u'0'))
        return std::nullopt;
    const qlonglong index = digits.toLongLong();
    if (index > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(index);
}

} // namespace

QString databaseKey(qsizetype i)
{
    return QLatin1String(SettingsKeys::DatabasePrefix) + QString::number(i);
}

QStringList readDatabaseList(const IniFile& ini, TTable& databases)
{
    QStringList list;
    const IniFile::Keys keys = ini.ReadAll();
    const int num = keys.ReadInteger(SettingsKeys::Databases, SettingsKeys::Num, 0);
    if (num == 0) {
        databases.setExpectedTypes(host::databaseFields());
        databases.Open();
        for (databases.First(); !databases.Eof(); databases.Next())
            list << databases.FieldByName(host::databases::Db).AsString();
        databases.Close();
        return list;
    }
    // The keys the file holds below Num, the first of each index as a lookup would find it.
    // Every other index reads as "XX"; those are looked up once, however many there are, so a
    // huge Num costs no more than the file holds.
    std::map<int, QString> stored;
    for (const auto& [key, value] : keys.sectionKeys(SettingsKeys::Databases)) {
        const auto index = databaseIndex(key);
        if (index && *index < num)
            stored.emplace(*index, value);
    }
    const QString missing = QStringLiteral("XX");
    bool missingListed = false;
    auto listMissing = [&] {
        if (!missingListed && EventSelection::IsCurrentDatabase(databases, missing))
            list << missing;
        missingListed = true;
    };
    int next = 0;
    for (const auto& [index, name] : stored) {
        if (index > next)
            listMissing();
        next = index + 1;
        if (EventSelection::IsCurrentDatabase(databases, name))
            list << name;
    }
    if (next < num)
        listMissing();
    return list;
}

bool writeDatabaseList(IniFile& ini, const QStringList& list, QStringList* leftOut)
{
    // Every name the file can hold, in one step; a name it cannot (a line break, a blank at
    // either end) is left out, never the rest with it.
    QStringList stored;
    for (const QString& name : list) {
        if (IniFile::readsBack(name))
            stored << name;
        else if (leftOut)
            *leftOut << name;
    }
    return ini.update([&stored](IniFile::Keys& keys) {
        keys.WriteInteger(SettingsKeys::Databases, SettingsKeys::Num,
                          static_cast<int>(stored.size()));
        for (qsizetype i = 0; i < stored.size(); ++i)
            keys.WriteString(SettingsKeys::Databases, databaseKey(i), stored[i]);
        return true;
    });
}

} // namespace Settings

#include "schedule/Settings.h"

#include "platform/IniFile.h"
#include "schedule/EventSelection.h"
#include "tables/Tables.h"

namespace Settings {

StoredChoices readStoredChoices(const IniFile& ini)
{
    const QString falseText = QStringLiteral("FALSE");
    StoredChoices stored;
    stored.autoPrint = ini.ReadString(System, QStringLiteral("AutoPrint"), falseText);
    stored.days = ini.ReadInteger(System, QStringLiteral("Days"), 0);
    stored.allPrevious =
        ini.ReadString(System, QStringLiteral("AllPrev"), falseText) == QLatin1String("TRUE");
    return stored;
}

QStringList readDatabaseList(const IniFile& ini, TTable& databases)
{
    QStringList list;
    const int num = ini.ReadInteger(Databases, QStringLiteral("Num"), 0);
    if (num == 0) {
        databases.Open();
        for (databases.First(); !databases.Eof(); databases.Next())
            list << databases.FieldByName(QStringLiteral("db")).AsString();
        databases.Close();
        return list;
    }
    for (int i = 0; i < num; ++i) {
        const QString name = ini.ReadString(
            Databases, QStringLiteral("Database") + QString::number(i), QStringLiteral("XX"));
        if (EventSelection::IsCurrentDatabase(databases, name))
            list << name;
    }
    return list;
}

bool writeDatabaseList(IniFile& ini, const QStringList& list)
{
    bool ok = ini.WriteInteger(Databases, QStringLiteral("Num"), static_cast<int>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        ok = ini.WriteString(Databases, QStringLiteral("Database") + QString::number(i), list[i]) &&
             ok;
    return ok;
}

} // namespace Settings

#include "agenda/AgendaText.h"

#include "tables/CellText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString isoTime(const QTime& t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

// "PT0M", "PT45M", "PT2H", "PT1H30M"
QString isoDuration(int minutes)
{
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    QString text = QStringLiteral("PT");
    if (hours)
        text += QString::number(hours) + QLatin1Char('H');
    if (rest || !hours)
        text += QString::number(rest) + QLatin1Char('M');
    return text;
}

// One field: its name in the header and the JSON, and its value; a null value is none.
struct Field {
    const char* name;
    std::optional<QString> text;
    QJsonValue json;
};

QJsonValue jsonText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

std::vector<Field> fields(const AgendaEvent& e)
{
    const auto t = [](const char* name, const std::optional<QString>& v) {
        return Field{name, v, jsonText(v)};
    };
    const std::optional<QString> date =
        e.date ? std::optional(e.date->toString(Qt::ISODate)) : std::nullopt;
    const std::optional<QString> start = e.start ? std::optional(isoTime(*e.start)) : std::nullopt;
    const std::optional<QString> end = e.end ? std::optional(isoTime(*e.end)) : std::nullopt;
    return {
        t("database", e.database),
        t("who", e.who),
        t("date", date),
        t("start", start),
        t("end", end),
        {"duration", e.duration ? std::optional(QString::number(*e.duration)) : std::nullopt,
         e.duration ? QJsonValue(isoDuration(*e.duration)) : QJsonValue(QJsonValue::Null)},
        t("type", e.type),
        t("company", e.company),
        t("first_name", e.firstName),
        t("last_name", e.lastName),
        t("address", e.address),
        t("city", e.city),
        t("state", e.state),
        t("zip", e.zip),
        t("phone1", e.phone1),
        t("phone2", e.phone2),
        t("fax", e.fax),
        t("where", e.where),
        t("summary", e.summary),
        t("key", e.key),
    };
}

} // namespace

QByteArray agendaTsv(const std::vector<AgendaEvent>& events)
{
    QString out;
    QStringList header;
    for (const Field& f : fields(AgendaEvent{}))
        header << QString::fromLatin1(f.name);
    // The duration column counts minutes, which its name says.
    header[5] = QStringLiteral("duration_min");
    out += header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const AgendaEvent& e : events) {
        QStringList cells;
        for (const Field& f : fields(e))
            cells << escapeCell(f.text.value_or(QString()));
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

QByteArray agendaJson(const AgendaScope& scope, const std::vector<AgendaEvent>& events)
{
    QJsonArray list;
    for (const AgendaEvent& e : events) {
        QJsonObject object;
        for (const Field& f : fields(e))
            object.insert(QLatin1String(f.name), f.json);
        list.append(object);
    }
    QJsonObject period{
        {QStringLiteral("from"),
         scope.from ? QJsonValue(scope.from->toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("through"), scope.through.toString(Qt::ISODate)},
    };
    const QJsonObject envelope{
        {QStringLiteral("period"), period},
        {QStringLiteral("user"), jsonText(scope.user)},
        {QStringLiteral("databases"), QJsonArray::fromStringList(scope.databases)},
        {QStringLiteral("events"), list},
    };
    return QJsonDocument(envelope).toJson(QJsonDocument::Indented);
}

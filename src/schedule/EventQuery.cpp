#include "schedule/EventQuery.h"

#include "platform/EchoText.h"

namespace {

bool anyEquals(const QStringList& list, const QString& text)
{
    const QString trimmed = text.trimmed();
    for (const QString& item : list)
        if (item.trimmed().compare(trimmed, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool EventQuery::passes(const EventTexts& e) const
{
    if (!users.isEmpty() && !anyEquals(users, e.who))
        return false;
    if (!types.isEmpty() && !anyEquals(types, e.type))
        return false;
    if (match.isEmpty())
        return true;
    // The whole name too, so that "ann smith" finds Ann Smith.
    const QString fullName = e.firstName + QLatin1Char(' ') + e.lastName;
    for (const QString* text :
         {&e.summary, &e.where, &e.company, &e.firstName, &e.lastName, &fullName})
        if (text->contains(match, Qt::CaseInsensitive))
            return true;
    return false;
}

QString EventQuery::headingText() const
{
    QStringList parts;
    if (!types.isEmpty())
        parts << (types.size() == 1 ? QStringLiteral("Type ") : QStringLiteral("Types ")) +
                     types.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (!match.isEmpty())
        parts << QStringLiteral("Matching ") + EchoText::quoted(match) + QLatin1Char('.');
    if (order == EventOrder::EarliestFirst)
        parts << QStringLiteral("Earliest first.");
    return parts.join(QLatin1Char(' '));
}

/*
 * Decides whether an event's texts meet the chosen users, types and search text, and words some of
 * these choices as a heading. An event must pass all three filters, and an empty filter lets every
 * event through. EventSelection also calls the single tests separately, so they and passes have to
 * agree.
 */
#include "schedule/EventQuery.h"

#include "platform/EchoText.h"

namespace {

// Compares whole names, not parts: " Ann " equals "ann" but not "Anna". An empty list gives false,
// so callers check for that first.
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
    return passesUser(e.who) && passesType(e.type) &&
           (match.isEmpty() || matchesEvent(e.summary, e.where) ||
            matchesContact(e.company, e.firstName, e.lastName));
}

bool EventQuery::passesUser(const QString& who) const
{
    return users.isEmpty() || anyEquals(users, who);
}

bool EventQuery::passesType(const QString& type) const
{
    return types.isEmpty() || anyEquals(types, type);
}

bool EventQuery::matchesEvent(const QString& summary, const QString& where) const
{
    // The search text is used untrimmed, so a space typed at its end must be found too.
    return summary.contains(match, Qt::CaseInsensitive) ||
           where.contains(match, Qt::CaseInsensitive);
}

bool EventQuery::matchesContact(const QString& company, const QString& firstName,
                                const QString& lastName) const
{
    // The whole name too, so that "ann smith" finds Ann Smith.
    return company.contains(match, Qt::CaseInsensitive) ||
           firstName.contains(match, Qt::CaseInsensitive) ||
           lastName.contains(match, Qt::CaseInsensitive) ||
           (firstName + QLatin1Char(' ') + lastName).contains(match, Qt::CaseInsensitive);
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

#include "schedule/EventSelection.h"

#include "platform/DateFormats.h"
#include "schedule/CalendarDays.h"
#include "tables/Tables.h"

#include <QSet>

namespace {

QSet<QString> foldedNames(const QStringList& names)
{
    QSet<QString> set;
    set.reserve(names.size());
    for (const QString& n : names)
        set.insert(n.toCaseFolded());
    return set;
}

} // namespace

bool EventSelection::turnFilterOn(int days, const SelectionState& state, SelectionTarget& target,
                                  const QDateTime& now)
{
    const QDateTime lower = state.all ? QDateTime(QDate(1980, 1, 1), QTime(0, 0)) : now;
    target.clearRows();
    const QDateTime upper = AdvanceDays(days, now);
    // The period ends on the day before the upper bound, the last day that the caption names.
    const QDate lastDay = upper.date().addDays(-1);

    m_events.setIndexName(QStringLiteral("iDateTime"));
    m_events.SetRange(QDateTime(lastDay, QTime(0, 0)), lower);

    if (state.all)
        target.setCaption(QStringLiteral("Displaying all not done events thru ") +
                          DateFormats::formatShortDate(lastDay));
    else
        target.setCaption(QStringLiteral("Displaying events from ") +
                          DateFormats::formatShortDate(now.date()) + QStringLiteral(" thru ") +
                          DateFormats::formatShortDate(lastDay));

    m_events.Filter().clear();
    m_events.Filter().append(QStringLiteral("(COMPLETED <> \"T\")"));
    if (state.userIndex >= 1)
        m_events.Filter().append(QStringLiteral("(WHO = ") + state.userText + QStringLiteral(")"));
    m_events.FilterActivate();

    m_contacts.setIndexName(QString());

    if (m_events.RecordCount() == 0) {
        target.setDefaultCursor();
        return false;
    }

    const QSet<QString> wanted = foldedNames(state.databases);
    if (wanted.isEmpty()) {
        // No database is chosen, so no event can have a row: spare the walk.
        target.setRows({});
        return true;
    }
    TField& recno = m_events.FieldByName(QStringLiteral("RecNo"));
    TField& who = m_events.FieldByName(QStringLiteral("Who"));
    TField& eventDate = m_events.FieldByName(QStringLiteral("EventDate"));
    TField& eventTime = m_events.FieldByName(QStringLiteral("EventTime"));
    TField& type = m_events.FieldByName(QStringLiteral("Type"));
    TField& summary = m_events.FieldByName(QStringLiteral("Summary"));
    TField& contactDb = m_contacts.FieldByName(QStringLiteral("DB"));
    TField& company = m_contacts.FieldByName(QStringLiteral("Company"));
    TField& lastName = m_contacts.FieldByName(QStringLiteral("LastName"));

    // Only the events whose contact lies in a chosen database get a row, so the grid is sized
    // by them rather than by every selected event.
    std::vector<GridRow> rows;
    for (m_events.First(); !m_events.Eof(); m_events.Next()) {
        if (!m_contacts.FindKey(recno.AsString()))
            continue;
        const QString db = contactDb.AsString();
        if (!wanted.contains(db.toCaseFolded()))
            continue;
        QString whoText = who.AsString();
        if (whoText.isEmpty())
            whoText = QStringLiteral("All");
        rows.push_back({db + QStringLiteral(" (") + whoText + QStringLiteral(")"),
                        eventDate.AsString(), eventTime.AsString(), type.AsString(),
                        company.AsString(), lastName.AsString(), summary.AsString()});
    }
    target.setRows(std::move(rows));
    return true;
}

bool EventSelection::EventIsOkToShow(const QStringList& databases) const
{
    // An event whose contact is missing is never shown, even when an empty database name
    // has been chosen.
    if (!m_contacts.FindKey(m_events.FieldByName(QStringLiteral("RecNo")).AsString()))
        return false;
    const QString db = m_events.FieldByName(QStringLiteral("DB")).AsString();
    for (const QString& name : databases)
        if (name.compare(db, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool EventSelection::IsCurrentDatabase(TTable& databases, const QString& name)
{
    return databases.FindKey(name);
}

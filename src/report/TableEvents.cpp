/*
 * Presents a table's current record as the calendar's event walk. The table is held by reference,
 * so it must outlive this object, and moving its cursor elsewhere moves the walk too.
 */
#include "report/TableEvents.h"

#include "tables/Tables.h"

TableEvents::TableEvents(TwwTable& table, QStringList databases)
    : m_table(table), m_databases(std::move(databases))
{
}

TableEvents::TableEvents(TwwTable& table, std::function<bool()> okToShow)
    : m_table(table), m_okToShow(std::move(okToShow))
{
}

void TableEvents::First()
{
    m_table.First();
}

void TableEvents::Next()
{
    m_table.Next();
}

bool TableEvents::Eof() const
{
    return m_table.Eof();
}

bool TableEvents::EventIsOkToShow() const
{
    // At the end there is no current event, so neither the function nor the DB field is consulted.
    if (m_table.Eof())
        return false;
    // A given function decides alone; the database list then has no effect.
    if (m_okToShow)
        return m_okToShow();
    return m_databases.contains(m_table.FieldByName(EventField::DB).AsString(),
                                Qt::CaseInsensitive);
}

bool TableEvents::isNull(const QString& field) const
{
    return m_table.FieldByName(field).IsNull();
}

QString TableEvents::text(const QString& field) const
{
    return m_table.FieldByName(field).AsString();
}

QDate TableEvents::date(const QString& field) const
{
    TField& f = m_table.FieldByName(field);
    return f.IsNull() ? QDate() : f.AsDateTime().date();
}

QTime TableEvents::time(const QString& field) const
{
    TField& f = m_table.FieldByName(field);
    // Null reads as a valid midnight, so only isNull() tells it from a real 00:00.
    return f.IsNull() ? QTime(0, 0) : f.AsDateTime().time();
}

int TableEvents::integer(const QString& field) const
{
    TField& f = m_table.FieldByName(field);
    return f.IsNull() ? 0 : f.AsInteger();
}

#pragma once

// The event table as the calendar layout walks it, with the database filter of the selection.

#include "report/CalendarEvents.h"

#include <QStringList>

#include <functional>

class TwwTable;

class TableEvents : public CalendarEvents {
public:
    // `databases`: the chosen database names; an event is shown when its contact's database
    // (lookup field DB) is one of them, letter case ignored.
    TableEvents(TwwTable& table, QStringList databases);
    // The window's own filter decides which events are shown.
    TableEvents(TwwTable& table, std::function<bool()> okToShow);

    void setDatabases(const QStringList& databases) { m_databases = databases; }

    void First() override;
    void Next() override;
    bool Eof() const override;
    bool EventIsOkToShow() const override;

    bool isNull(const QString& field) const override;
    QString text(const QString& field) const override;
    QDate date(const QString& field) const override;
    QTime time(const QString& field) const override;
    int integer(const QString& field) const override;

private:
    TwwTable& m_table;
    QStringList m_databases;
    std::function<bool()> m_okToShow;
};

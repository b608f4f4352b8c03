#pragma once

// What a run without a window may ask of the selection beyond the window's choices: a period
// of its own, several users, some types, a text to find, and the order. Empty, it asks nothing
// more, and the selection is the window's.

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

enum class EventOrder {
    LatestFirst,   // the window's and the printout's
    EarliestFirst, // the same events read backwards
};

// The texts of one event that the query's filters look at.
struct EventTexts {
    QString who, type, summary, where, company, firstName, lastName;
};

struct EventQuery {
    // The period's first and last day, both included, instead of today and the day count.
    std::optional<QDate> from, through;
    // Who codes, as the user list spells them: an event of any of them (empty: the window's
    // choice of user decides).
    QStringList users;
    // Types: an event of any of them, letter case and surrounding blanks ignored (empty: all).
    QStringList types;
    // Found, letter case ignored, in Summary, Where, Company or the contact's names (empty:
    // every event).
    QString match;
    EventOrder order = EventOrder::LatestFirst;

    // Whether the filters need an event's texts (users, types, match).
    bool filters() const { return !users.isEmpty() || !types.isEmpty() || !match.isEmpty(); }
    // Whether an event passes the filters: its user, its type and the text matched (in the
    // event's own texts or its contact's), each when asked for.
    bool passes(const EventTexts& event) const;
    bool passesUser(const QString& who) const;
    bool passesType(const QString& type) const;
    bool matchesEvent(const QString& summary, const QString& where) const;
    bool matchesContact(const QString& company, const QString& firstName,
                        const QString& lastName) const;
    // The filters and the order as the printout's heading states them, each a sentence ("Types
    // CALL, MEETING. Matching "smith". Earliest first."); empty when nothing is asked beyond the
    // window's choices. The users are the heading's own entry.
    QString headingText() const;
};

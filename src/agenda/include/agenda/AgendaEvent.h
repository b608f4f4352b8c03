#pragma once

// The agenda as data: the events of a selection with every field the printout shows, in the
// selection's order, so that the data formats can never disagree with the page. An event is
// handed to the formats one at a time, its texts as UTF-8 views into the reader's buffers.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A wall-clock moment without a zone: a day and a time of it.
struct AgendaMoment {
    QDate date;
    QTime time;
};

struct AgendaEvent {
    using Text = std::optional<std::string_view>; // UTF-8; none for NULL
    Text database, who;
    std::optional<QDate> date;
    std::optional<QTime> start;
    std::optional<int> duration; // minutes
    Text type, company, firstName, lastName, address, city, state, zip;
    Text phone1, phone2, fax, where, summary;
    Text memo; // not printed; the iCalendar description carries it
    std::string_view key;

    // The minutes the event lasts: its duration, none or a negative one taking no time.
    int minutes() const { return duration && *duration > 0 ? *duration : 0; }
    // Where it truly ends: the start and the whole length, on a later day where it reaches one
    // (the printout caps an end at 23:59 of the day; a calendar must not). None without a date
    // and a start.
    std::optional<AgendaMoment> end() const;
};

// What the host records when an event is added, which a reschedule leaves as it is.
struct AgendaStamp {
    std::optional<QDate> dateAdded;
    std::optional<QTime> timeAdded;
    std::string_view whoAdded;
};

// The keys of a selection's events, made in its order. The host gives its events no key of
// their own, so an event is named by what a reschedule does not change: its contact's Recno
// with the host's stamp of when and by whom it was added ("R1/added/2026-11-03T14:22:05/ABC").
// An event without that stamp (DateAdded NULL) is named by its contact, date, time and user
// ("R1/2026-12-21T09:30:00/ABC"), which holds only until it is moved. A key that repeats
// within the selection gets "#2", "#3", ... in the selection's order.
class AgendaKeys {
public:
    // The next event's key, valid until the next call.
    std::string_view next(std::string_view recno, const AgendaStamp& stamp,
                          const std::optional<QDate>& date, const std::optional<QTime>& start,
                          std::string_view who);

    // The same in steps, for keys made on several threads: the key without its repeat mark
    // (into `key`), how many keys of its hash came before it (counted in the selection's order,
    // on one thread), and the mark that a repeat gets.
    static void base(std::string& key, std::string_view recno, const AgendaStamp& stamp,
                     const std::optional<QDate>& date, const std::optional<QTime>& start,
                     std::string_view who);
    static std::uint64_t hash(std::string_view key);
    int count(std::uint64_t hash) { return seen(hash); }
    // Room for this many keys' hashes, made at once instead of as they come.
    void reserve(std::size_t keys);
    static void appendRepeat(std::string& key, int repeat);

private:
    // How often a key came before, by a hash of it.
    struct Slot {
        std::uint64_t hash = 0;
        int count = 0;
    };
    int seen(std::uint64_t hash);
    Slot& place(std::uint64_t hash);
    void rehash(std::size_t size); // every key into `size` slots (a power of two)
    std::string m_key;
    std::vector<Slot> m_slots; // a power of two
    std::size_t m_used = 0;
};

// What the selection was: the period, the user and the databases.
struct AgendaScope {
    std::optional<QDate> from; // none with the previous dates included
    QDate through;
    std::optional<QString> user; // none: all users
    QStringList databases;
    QString installation; // names the installation in the iCalendar UIDs
};

// A format's text, made one event at a time into `out`, which the caller writes away as it
// grows.
class AgendaFormat {
public:
    virtual ~AgendaFormat() = default;
    // Whether the format writes the memo (the reader reads memos only for those that do).
    virtual bool writesMemo() const { return false; }
    // A copy that goes on after `eventsBefore` events, so that runs of events can be made on
    // several threads and written in order; none when the format cannot be copied.
    virtual std::unique_ptr<AgendaFormat> copyAt(std::size_t /*eventsBefore*/) const
    {
        return nullptr;
    }
    virtual void begin(std::string& out) = 0;
    virtual void event(const AgendaEvent& e, std::string& out) = 0;
    virtual void end(std::string& out) = 0;
};

// A number of at least `digits` digits, zeros in front (none below zero: 0).
void appendNumber(std::string& out, int value, int digits);
// ISO 8601 pieces, appended: 2026-12-21, 09:30:00, 2026-12-21T09:30:00.
void appendIsoDate(std::string& out, const QDate& d);
void appendIsoTime(std::string& out, const QTime& t);
// The same written at `to`, which has room for kIsoMost bytes: the end of what they wrote.
inline constexpr std::size_t kIsoMost = 16;
char* writeIsoDate(char* to, const QDate& d);
char* writeIsoTime(char* to, const QTime& t);
// The same in the basic form, as iCalendar writes them: 20261221, 093000.
void appendBasicDate(std::string& out, const QDate& d);
void appendBasicTime(std::string& out, const QTime& t);

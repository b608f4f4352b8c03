/*
 * Writes dates and times as text and makes event keys in which repeats are numbered. The append
 * functions extend a string and the write functions fill a caller's buffer; ordinary values take a
 * quick path of two-digit writes, and the rest go through appendNumber. AgendaKeys::next builds a
 * base key, hashes it, has seen() count the hash in a table, and appends a mark if it came before.
 */
#include "agenda/AgendaEvent.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>

// Pads with zeros to `digits` but never cuts: 7 with two digits gives 07, and 12026 with four
// gives 12026. A negative value is written as 0.
void appendNumber(std::string& out, int value, int digits)
{
    char text[12];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        text[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 11);
    char ordered[16];
    int k = 0;
    for (int i = n; i < digits && k < 4; ++i)
        ordered[k++] = '0';
    while (n)
        ordered[k++] = text[--n];
    out.append(ordered, std::size_t(k));
}

namespace {

// Two digits of a number below 100, written at `to`.
void putTwo(char* to, int value)
{
    to[0] = static_cast<char>('0' + value / 10);
    to[1] = static_cast<char>('0' + value % 10);
}

} // namespace

namespace {

// A date's ISO text (2026-12-21), or none when its year has other than four digits. Most
// dates of a listing repeat (the events come in date order, and a few days hold most of them):
// each thread keeps the texts of the last days it wrote, by their day number.
const char* isoDateText(const QDate& d)
{
    struct Day {
        qint64 julian = std::numeric_limits<qint64>::min();
        char text[10] = {};
    };
    constexpr std::size_t kDays = 1024; // a power of two: about three years
    thread_local std::array<Day, kDays> days;
    const qint64 julian = d.toJulianDay();
    // The low ten bits of the day number pick the slot, so days 1024 apart take turns in it; the
    // stored number tells which one it holds.
    Day& day = days[static_cast<std::size_t>(julian) & (kDays - 1)];
    // An invalid QDate has the same day number as an empty slot, so the comparison alone would
    // take it for a cached one.
    if (day.julian != julian || !d.isValid()) {
        int year = 0, month = 0, dayOfMonth = 0;
        d.getDate(&year, &month, &dayOfMonth); // one conversion, not three
        if (!d.isValid() || year < 0 || year > 9999)
            return nullptr;
        char* text = day.text;
        putTwo(text, year / 100);
        putTwo(text + 2, year % 100);
        text[4] = '-';
        putTwo(text + 5, month);
        text[7] = '-';
        putTwo(text + 8, dayOfMonth);
        day.julian = julian;
    }
    // Ten characters without a closing NUL, in this thread's cache: a later call on the thread may
    // overwrite them, so they have to be copied at once.
    return day.text;
}

} // namespace

void appendIsoDate(std::string& out, const QDate& d)
{
    if (const char* text = isoDateText(d)) {
        out.append(text, 10);
        return;
    }
    // An invalid date comes out as 0000-00-00, since getDate then gives zeros; a year above 9999
    // is written in full.
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    appendNumber(out, year, 4);
    out += '-';
    appendNumber(out, month, 2);
    out += '-';
    appendNumber(out, day, 2);
}

void appendBasicDate(std::string& out, const QDate& d)
{
    if (const char* text = isoDateText(d)) {
        const char basic[8] = {text[0], text[1], text[2], text[3],
                               text[5], text[6], text[8], text[9]};
        out.append(basic, sizeof basic);
        return;
    }
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    appendNumber(out, year, 4);
    appendNumber(out, month, 2);
    appendNumber(out, day, 2);
}

void appendBasicTime(std::string& out, const QTime& t)
{
    const int ms = t.msecsSinceStartOfDay();
    // The parts of an invalid time are -1, which appendNumber turns into 0: the text is 000000.
    if (!t.isValid() || ms < 0) {
        appendNumber(out, t.hour(), 2);
        appendNumber(out, t.minute(), 2);
        appendNumber(out, t.second(), 2);
        return;
    }
    const int seconds = ms / 1000;
    char text[6];
    putTwo(text, seconds / 3600);
    putTwo(text + 2, seconds / 60 % 60);
    putTwo(text + 4, seconds % 60);
    out.append(text, sizeof text);
}

void appendIsoTime(std::string& out, const QTime& t)
{
    const int ms = t.msecsSinceStartOfDay();
    if (!t.isValid() || ms < 0) {
        appendNumber(out, t.hour(), 2);
        out += ':';
        appendNumber(out, t.minute(), 2);
        out += ':';
        appendNumber(out, t.second(), 2);
        return;
    }
    const int seconds = ms / 1000;
    char text[8] = {'0', '0', ':', '0', '0', ':', '0', '0'};
    putTwo(text, seconds / 3600);
    putTwo(text + 3, seconds / 60 % 60);
    putTwo(text + 6, seconds % 60);
    out.append(text, sizeof text);
}

// The caller provides the room, ten bytes or up to 16 for a longer year. No NUL is written, and
// the result points just past the text.
char* writeIsoDate(char* to, const QDate& d)
{
    if (const char* text = isoDateText(d)) {
        std::memcpy(to, text, 10);
        return to + 10;
    }
    std::string slow;
    appendIsoDate(slow, d);
    std::memcpy(to, slow.data(), slow.size());
    return to + slow.size();
}

char* writeIsoTime(char* to, const QTime& t)
{
    const int ms = t.msecsSinceStartOfDay();
    if (!t.isValid() || ms < 0) {
        std::string slow;
        appendIsoTime(slow, t);
        std::memcpy(to, slow.data(), slow.size());
        return to + slow.size();
    }
    const int seconds = ms / 1000;
    putTwo(to, seconds / 3600);
    to[2] = ':';
    putTwo(to + 3, seconds / 60 % 60);
    to[5] = ':';
    putTwo(to + 6, seconds % 60);
    return to + 8;
}

std::optional<AgendaMoment> AgendaEvent::end() const
{
    if (!date || !start)
        return std::nullopt;
    // Floating wall-clock times: counted without a zone, so no daylight saving moves them. A day
    // and a time, not a QDateTime, which would count them over again in milliseconds.
    const qint64 ms = start->msecsSinceStartOfDay() + qint64{minutes()} * 60'000;
    // From 23:30 with 90 minutes, ms is 90,000,000: one whole day, and 3,600,000 left over for
    // 01:00 on the next date.
    constexpr qint64 kDay = 24LL * 60 * 60 * 1000;
    return AgendaMoment{date->addDays(ms / kDay), QTime::fromMSecsSinceStartOfDay(int(ms % kDay))};
}

void AgendaKeys::reserve(std::size_t keys)
{
    // Kept at most half full, as seen() keeps it.
    std::size_t size = std::max<std::size_t>(1024, m_slots.size());
    // Doubling from 1024 keeps the size a power of two, as the mask in place() needs: 1000 keys
    // want 2002 slots and get 2048.
    while (size < 2 * (keys + 1))
        size *= 2;
    if (size != m_slots.size())
        rehash(size);
}

void AgendaKeys::rehash(std::size_t size)
{
    // The new slots are swapped in before the loop, because place() searches m_slots.
    std::vector<Slot> old(size);
    old.swap(m_slots);
    for (const Slot& s : old)
        if (s.hash)
            place(s.hash) = s;
}

// Returns how often the hash was seen before, 0 the first time. Setting its lowest bit keeps a
// real hash from looking like a free slot.
int AgendaKeys::seen(std::uint64_t hash)
{
    // Open addressing, kept at most half full; a hash of 0 marks a free slot.
    hash |= 1;
    // Growing has to come before place(), whose reference it would invalidate; it also gives an
    // empty table its first slots.
    if (2 * (m_used + 1) > m_slots.size())
        rehash(std::max<std::size_t>(1024, 2 * m_slots.size()));
    Slot& slot = place(hash);
    if (!slot.hash) {
        slot.hash = hash;
        ++m_used;
    }
    return slot.count++;
}

AgendaKeys::Slot& AgendaKeys::place(std::uint64_t hash)
{
    // Steps on from the hash's own slot to its match or the first free one, wrapping at the end.
    // The loop stops because at least half the slots are free.
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask)
        if (m_slots[i].hash == hash || !m_slots[i].hash)
            return m_slots[i];
}

void AgendaKeys::base(std::string& key, std::string_view recno, const AgendaStamp& stamp,
                      const std::optional<QDate>& date, const std::optional<QTime>& start,
                      std::string_view who)
{
    // A stamp replaces the event's own date, time and `who`, so a stamped key survives a move of
    // the event. It reads like 17/added/2026-12-21T08:00:00/XY, and one without a stamp like
    // 17/2026-12-21T08:00:00/XY.
    key.assign(recno);
    key += '/';
    if (stamp.dateAdded) {
        key += "added/";
        appendIsoDate(key, *stamp.dateAdded);
        if (stamp.timeAdded) {
            key += 'T';
            appendIsoTime(key, *stamp.timeAdded);
        }
        key += '/';
        key += stamp.whoAdded;
    } else {
        if (date)
            appendIsoDate(key, *date);
        if (start) {
            key += 'T';
            appendIsoTime(key, *start);
        }
        key += '/';
        key += who;
    }
}

std::uint64_t AgendaKeys::hash(std::string_view key)
{
    return std::hash<std::string_view>{}(key);
}

void AgendaKeys::appendRepeat(std::string& key, int repeat)
{
    // The count starts at 0 for a key's first event, which stays unmarked; the second has 1 and
    // gets #2.
    if (repeat) {
        key += '#';
        key += std::to_string(repeat + 1);
    }
}

// The marks follow the order of the calls. The view returned points into m_key, which the next
// call overwrites.
std::string_view AgendaKeys::next(std::string_view recno, const AgendaStamp& stamp,
                                  const std::optional<QDate>& date,
                                  const std::optional<QTime>& start, std::string_view who)
{
    base(m_key, recno, stamp, date, start, who);
    appendRepeat(m_key, seen(hash(m_key)));
    return m_key;
}

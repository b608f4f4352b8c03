#include "agenda/AgendaEvent.h"

#include <functional>

namespace {

void appendNumber(std::string& out, int value, int digits)
{
    char text[12];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        text[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 11);
    for (int i = n; i < digits; ++i)
        out += '0';
    while (n)
        out += text[--n];
}

} // namespace

void appendIsoDate(std::string& out, const QDate& d)
{
    appendNumber(out, d.year(), 4);
    out += '-';
    appendNumber(out, d.month(), 2);
    out += '-';
    appendNumber(out, d.day(), 2);
}

void appendIsoTime(std::string& out, const QTime& t)
{
    appendNumber(out, t.hour(), 2);
    out += ':';
    appendNumber(out, t.minute(), 2);
    out += ':';
    appendNumber(out, t.second(), 2);
}

std::optional<QDateTime> AgendaEvent::end() const
{
    if (!date || !start)
        return std::nullopt;
    // Floating wall-clock times: counted without a zone, so no daylight saving moves them.
    const qint64 ms = start->msecsSinceStartOfDay() + qint64{minutes()} * 60'000;
    constexpr qint64 kDay = 24LL * 60 * 60 * 1000;
    return QDateTime(date->addDays(ms / kDay), QTime::fromMSecsSinceStartOfDay(int(ms % kDay)),
                     Qt::UTC);
}

std::string_view AgendaKeys::next(std::string_view recno, const AgendaStamp& stamp,
                                  const std::optional<QDate>& date,
                                  const std::optional<QTime>& start, std::string_view who)
{
    m_key.assign(recno);
    m_key += '/';
    if (stamp.dateAdded) {
        m_key += "added/";
        appendIsoDate(m_key, *stamp.dateAdded);
        if (stamp.timeAdded) {
            m_key += 'T';
            appendIsoTime(m_key, *stamp.timeAdded);
        }
        m_key += '/';
        m_key += stamp.whoAdded;
    } else {
        if (date)
            appendIsoDate(m_key, *date);
        if (start) {
            m_key += 'T';
            appendIsoTime(m_key, *start);
        }
        m_key += '/';
        m_key += who;
    }
    const int repeat = m_seen[std::hash<std::string_view>{}(m_key)]++;
    if (repeat) {
        m_key += '#';
        m_key += std::to_string(repeat + 1);
    }
    return m_key;
}

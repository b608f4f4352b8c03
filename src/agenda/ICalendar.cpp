#include "agenda/ICalendar.h"

#include "agenda/AgendaText.h"

#include <QCryptographicHash>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Whether a property's value may hold line breaks: a title or place is one line (calendars
// refuse or garble a summary that breaks), a description any number.
enum class Lines { One, Many };

// The bytes that may need more than a copy in a TEXT value (0xC2 may start a C1 control).
constexpr std::array<bool, 256> kTextSpecial = [] {
    std::array<bool, 256> special{};
    for (int c = 0; c < 0x20; ++c)
        special[std::size_t(c)] = true;
    for (const int c : {0x7F, int('\\'), int(';'), int(','), 0xC2})
        special[std::size_t(c)] = true;
    return special;
}();

// Where the next byte from `at` on that may need more than a copy is (kTextSpecial), or the
// text's size: sixteen bytes at a time.
std::size_t nextSpecial(std::string_view text, std::size_t at)
{
    using Bytes = unsigned char __attribute__((vector_size(16)));
    for (; at + sizeof(Bytes) <= text.size(); at += sizeof(Bytes)) {
        Bytes v;
        std::memcpy(&v, text.data() + at, sizeof v);
        const auto special =
            (v < 0x20) | (v == 0x7F) | (v == '\\') | (v == ';') | (v == ',') | (v == 0xC2);
        std::uint64_t low, high;
        std::memcpy(&low, &special, 8);
        std::memcpy(&high, reinterpret_cast<const char*>(&special) + 8, 8);
        if ((low | high) == 0)
            continue;
        if constexpr (std::endian::native == std::endian::little)
            return at + static_cast<std::size_t>(low != 0 ? std::countr_zero(low) / 8
                                                          : 8 + std::countr_zero(high) / 8);
        break; // the byte itself found below
    }
    while (at < text.size() && !kTextSpecial[static_cast<unsigned char>(text[at])])
        ++at;
    return at;
}

// A TEXT value (RFC 5545 3.3.11): backslash, semicolon and comma escaped, each line break
// (CR LF, a lone CR or LF) as \n or, in a one-line value, a blank, the other control
// characters (C0 but tab, DEL, C1) left out.
void appendText(std::string& out, std::string_view text, Lines lines)
{
    // Runs of plain bytes go in whole, between the bytes that may need more.
    std::size_t run = 0;
    for (std::size_t i = nextSpecial(text, 0); i < text.size(); i = nextSpecial(text, i + 1)) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c == 0xC2 && !c1)
            continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
        case '\\':
        case ';':
        case ',':
            out += '\\';
            out += static_cast<char>(c);
            break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n')
                run = ++i + 1;
            out += lines == Lines::Many ? "\\n" : " ";
            break;
        case '\n':
            out += lines == Lines::Many ? "\\n" : " ";
            break;
        case '\t':
            out += '\t';
            break;
        default:
            if (c1)
                run = ++i + 1; // both bytes of a C1 control left out
            break;             // another control character: left out
        }
    }
    out.append(text, run, text.size() - run);
}

// Whether a text shows nothing: only blanks and control characters.
bool blank(std::string_view text)
{
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b != 0x7F && b != 0xC2)
            return false;
    }
    return true;
}

void appendBasicDateTime(std::string& out, const QDate& d, const QTime& t)
{
    appendBasicDate(out, d);
    out += 'T';
    appendBasicTime(out, t);
}

// The unreserved characters of a URI stay, and "/:#", which a key is made of; the rest as %HH.
void appendPercentEncoded(std::string& out, std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':' || c == '#') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
}

class ICalendarFormat : public AgendaFormat {
public:
    ICalendarFormat(const AgendaScope& scope, const QDateTime& stamp)
    {
        // The same event of the same installation keeps its UID from one export to the next.
        m_domain = QCryptographicHash::hash(scope.installation.toUtf8(), QCryptographicHash::Sha1)
                       .toHex()
                       .left(12)
                       .toStdString() +
                   ".vantrel";
        const QDateTime utc = stamp.toUTC();
        m_stamp = "DTSTAMP:";
        appendBasicDateTime(m_stamp, utc.date(), utc.time());
        m_stamp += "Z\r\n";
    }
    bool writesMemo() const override { return true; }
    void begin(std::string& out) override
    {
        out += "BEGIN:VCALENDAR\r\n"
               "PRODID:-//Vantrel//Vantrel Professional//EN\r\n"
               "VERSION:2.0\r\n"
               "CALSCALE:GREGORIAN\r\n";
    }
    void event(const AgendaEvent& e, std::string& out) override
    {
        if (!e.date)
            return; // an event without a date cannot be placed in a calendar
        out += "BEGIN:VEVENT\r\n";
        m_line = "UID:";
        appendPercentEncoded(m_line, e.key);
        m_line += '@';
        m_line += m_domain;
        fold(out);
        out += m_stamp; // a whole line, made once
        if (const auto end = e.end()) {
            m_line = "DTSTART:";
            appendBasicDateTime(m_line, *e.date, *e.start);
            fold(out);
            // An event that takes no time says so; without it a calendar gives it an hour.
            if (e.minutes() == 0) {
                m_line = "DURATION:PT0S";
            } else {
                m_line = "DTEND:";
                appendBasicDateTime(m_line, end->date, end->time);
            }
            fold(out);
        } else {
            m_line = "DTSTART;VALUE=DATE:";
            appendBasicDate(m_line, *e.date);
            fold(out);
        }
        // Every event has a title: some calendars refuse a whole file over one without.
        std::string_view summary = "Event";
        if (e.summary && !blank(*e.summary))
            summary = *e.summary;
        else if (e.type && !blank(*e.type))
            summary = *e.type;
        property(out, "SUMMARY:", summary);
        if (e.where)
            property(out, "LOCATION:", *e.where);
        description(e);
        property(out, "DESCRIPTION:", m_description, Lines::Many);
        if (e.type)
            property(out, "CATEGORIES:", *e.type);
        out += "END:VEVENT\r\n";
    }
    void end(std::string& out) override { out += "END:VCALENDAR\r\n"; }
    std::unique_ptr<AgendaFormat> copyAt(std::size_t) const override
    {
        return std::make_unique<ICalendarFormat>(*this);
    }

private:
    // A property with a TEXT value, left out when the value shows nothing.
    void property(std::string& out, const char* name, std::string_view value,
                  Lines lines = Lines::One)
    {
        if (blank(value))
            return;
        m_line = name;
        appendText(m_line, value, lines);
        fold(out);
    }

    void description(const AgendaEvent& e)
    {
        std::string& d = m_description;
        d.clear();
        std::size_t lineStart = 0;
        const auto part = [&](std::string_view separator, const AgendaEvent::Text& t) {
            if (!t || t->empty())
                return;
            if (d.size() > lineStart)
                d += separator;
            d += *t;
        };
        const auto endLine = [&] {
            if (d.size() > lineStart) {
                d += '\n';
                lineStart = d.size();
            }
        };
        part(" ", e.firstName);
        part(" ", e.lastName);
        part(", ", e.company);
        endLine();
        for (const auto& t : {e.address, e.city, e.state, e.zip})
            part(" ", t);
        endLine();
        std::string& phones = m_phones; // kept, not made anew for every event
        phones.clear();
        for (const auto& [label, t] : {std::pair("Phone1: ", e.phone1),
                                       std::pair("Phone2: ", e.phone2), std::pair("Fax1: ", e.fax)})
            if (t) {
                if (!phones.empty())
                    phones += "  ";
                phones += label;
                phones += *t;
            }
        part("", phones);
        endLine();
        d += "Database/Who: ";
        d += e.database.value_or("");
        d += '/';
        d += e.who.value_or("All");
        lineStart = d.size();
        if (e.memo && !e.memo->empty()) {
            d += '\n';
            d += *e.memo;
        }
    }

    // m_line as content lines of at most 75 octets, continued after CRLF and a blank, never
    // inside a UTF-8 character or an escape.
    void fold(std::string& out) const
    {
        constexpr std::size_t kOctets = 75;
        const std::string_view line = m_line;
        if (line.size() <= kOctets) {
            out += line;
            out += "\r\n";
            return;
        }
        // Written in place: two lines in a row hold at least 74 octets (one ends short only
        // before bytes that could not go on it), which bounds the folds.
        const std::size_t start = out.size();
        out.resize(start + line.size() + 3 * (2 * line.size() / (kOctets - 1) + 1) + 2);
        char* to = out.data() + start;
        const auto put = [&](std::size_t from, std::size_t count) {
            std::memcpy(to, line.data() + from, count);
            to += count;
        };
        std::size_t at = 0, room = kOctets;
        while (line.size() - at > room) {
            std::size_t end = at + room;
            // Not inside a UTF-8 character...
            while (end > at && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
                --end;
            // ...nor between an escape's backslash and its letter.
            std::size_t backslashes = 0;
            while (end - backslashes > at && line[end - backslashes - 1] == '\\')
                ++backslashes;
            if (backslashes % 2 == 1)
                --end;
            if (end == at) // no boundary in reach (bytes that are not UTF-8): cut anyway
                end = at + room;
            put(at, end - at);
            std::memcpy(to, "\r\n ", 3);
            to += 3;
            at = end;
            room = kOctets - 1;
        }
        put(at, line.size() - at);
        std::memcpy(to, "\r\n", 2);
        to += 2;
        out.resize(static_cast<std::size_t>(to - out.data()));
    }

    std::string m_domain, m_stamp, m_line, m_description, m_phones;
};

} // namespace

std::unique_ptr<AgendaFormat> icalendarFormat(const AgendaScope& scope, const QDateTime& stamp)
{
    return std::make_unique<ICalendarFormat>(scope, stamp);
}

QByteArray agendaICalendar(const AgendaScope& scope, const std::vector<AgendaEvent>& events,
                           const QDateTime& stamp)
{
    return agendaText(*icalendarFormat(scope, stamp), events);
}

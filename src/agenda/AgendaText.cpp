#include "agenda/AgendaText.h"

#include "paradox/Bytes.h"
#include "paradox/CellText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// "PT0M", "PT45M", "PT2H", "PT1H30M"; a negative length takes no time, as in a calendar.
void appendIsoDuration(std::string& out, int minutes)
{
    minutes = std::max(minutes, 0);
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    out += "PT";
    if (hours)
        out += std::to_string(hours) + 'H';
    if (rest || !hours)
        out += std::to_string(rest) + 'M';
}

// Whether every byte of `text` from `at` on is one that `plain` lets through as it is.
template <class Plain> bool plainFrom(std::string_view text, std::size_t at, Plain plain)
{
    for (; at < text.size(); ++at)
        if (!plain(static_cast<unsigned char>(text[at])))
            return false;
    return true;
}

// A listing cell (pdx::appendCell) at a cursor with room for pdx::kCellGrowth * text.size()
// bytes: its plain ASCII front copied whole, the rest escaped byte by byte. The end of what it
// wrote.
char* putCell(char* to, std::string_view text)
{
    const std::size_t plain = pdx::plainAsciiEnd<'\\'>(text, 0);
    if (plainFrom(text, plain, pdx::plainInCell)) {
        // Most of an agenda's texts are a few bytes long.
        pdx::copyFew(to, text.data(), text.size());
        return to + text.size();
    }
    std::memcpy(to, text.data(), plain);
    return pdx::writeCell(to + plain, text.substr(plain));
}

// The fields of an event in their order, each written by `put(name, value)`; `end` is the
// event's end().
template <class Put>
void eachField(const AgendaEvent& e, const std::optional<AgendaMoment>& end, Put&& put)
{
    put("database", e.database);
    put("who", e.who);
    put("date", e.date);
    put("start", e.start);
    put("end", end);
    put("duration", e.duration);
    put("type", e.type);
    put("company", e.company);
    put("first_name", e.firstName);
    put("last_name", e.lastName);
    put("address", e.address);
    put("city", e.city);
    put("state", e.state);
    put("zip", e.zip);
    put("phone1", e.phone1);
    put("phone2", e.phone2);
    put("fax", e.fax);
    put("where", e.where);
    put("summary", e.summary);
    put("key", AgendaEvent::Text(e.key));
}

class TsvFormat : public AgendaFormat {
public:
    void begin(std::string& out) override
    {
        bool first = true;
        eachField(AgendaEvent{}, std::nullopt, [&](const char* name, const auto&) {
            if (!first)
                out += '\t';
            first = false;
            out += name;
            // The duration column counts minutes, which its name says.
            if (std::string_view(name) == "duration")
                out += "_min";
        });
        out += '\n';
    }
    void event(const AgendaEvent& e, std::string& out) override
    {
        // The most the line can take, so that it is written at a cursor, not cell by cell into
        // a string that checks its room for every piece: each cell and its tab or newline.
        const std::optional<AgendaMoment> end = e.end();
        std::size_t bound = 0;
        eachField(e, end, [&](const char*, const auto& value) { bound += cellBound(value) + 1; });
        const std::size_t start = out.size();
        out.resize(start + bound);
        char* to = out.data() + start;
        bool first = true;
        eachField(e, end, [&](const char*, const auto& value) {
            if (!first)
                *to++ = '\t';
            first = false;
            to = cell(to, value);
        });
        *to++ = '\n';
        out.resize(static_cast<std::size_t>(to - out.data()));
    }
    void end(std::string&) override {}
    std::unique_ptr<AgendaFormat> copyAt(std::size_t) const override
    {
        return std::make_unique<TsvFormat>();
    }

private:
    static std::size_t cellBound(const AgendaEvent::Text& t)
    {
        return t ? pdx::kCellGrowth * t->size() : 0;
    }
    // A date, a time, a moment or a number of minutes.
    template <class T> static std::size_t cellBound(const std::optional<T>&)
    {
        return 2 * kIsoMost;
    }
    static char* cell(char* to, const AgendaEvent::Text& t) { return t ? putCell(to, *t) : to; }
    static char* cell(char* to, const std::optional<QDate>& d)
    {
        return d ? writeIsoDate(to, *d) : to;
    }
    static char* cell(char* to, const std::optional<QTime>& t)
    {
        return t ? writeIsoTime(to, *t) : to;
    }
    static char* cell(char* to, const std::optional<AgendaMoment>& t)
    {
        if (!t)
            return to;
        to = writeIsoDate(to, t->date);
        *to++ = 'T';
        return writeIsoTime(to, t->time);
    }
    static char* cell(char* to, const std::optional<int>& minutes)
    {
        return minutes ? std::to_chars(to, to + 2 * kIsoMost, *minutes).ptr : to;
    }
};

// The most bytes that a JSON string of `size` bytes takes: its quotes and each byte as
// \u00XX at worst.
constexpr std::size_t jsonStringBound(std::size_t size)
{
    return 6 * size + 2;
}

// Whether a byte goes into a JSON string as it is: not a control, a quote, a backslash, DEL,
// or 0xC2, which may start a C1 control.
constexpr bool plainInJson(unsigned char c)
{
    return c >= 0x20 && c != '"' && c != '\\' && c != 0x7F && c != 0xC2;
}

// A JSON string: quote, backslash and every control character (C0, DEL, C1) escaped, so
// that no terminal or log takes one as a control sequence. Written at `to`, which has room for
// jsonStringBound(text.size()) bytes; the end of what it wrote.
char* writeJsonString(char* to, std::string_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    const auto unicode = [&](unsigned char c) {
        std::memcpy(to, "\\u00", 4);
        to[4] = digits[c >> 4];
        to[5] = digits[c & 0xF];
        to += 6;
    };
    const auto two = [&](char a, char b) {
        to[0] = a;
        to[1] = b;
        to += 2;
    };
    // Runs of plain bytes go in whole.
    const auto copy = [&](std::size_t from, std::size_t end) {
        std::memcpy(to, text.data() + from, end - from);
        to += end - from;
    };
    *to++ = '"';
    const std::size_t plain = pdx::plainAsciiEnd<'"', '\\'>(text, 0);
    if (plainFrom(text, plain, plainInJson)) {
        pdx::copyFew(to, text.data(), text.size());
        to += text.size();
        *to++ = '"';
        return to;
    }
    std::size_t run = 0;
    for (std::size_t i = plain; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (plainInJson(c))
            continue;
        copy(run, i);
        run = i + 1;
        switch (c) {
        case '"':
            two('\\', '"');
            break;
        case '\\':
            two('\\', '\\');
            break;
        case '\n':
            two('\\', 'n');
            break;
        case '\r':
            two('\\', 'r');
            break;
        case '\t':
            two('\\', 't');
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                unicode(c);
            } else if (i + 1 < text.size() &&
                       (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
                unicode(static_cast<unsigned char>(text[++i])); // a C1 control
                run = i + 1;
            } else {
                *to++ = static_cast<char>(c); // the lead byte of another character
            }
        }
        i = pdx::plainAsciiEnd<'"', '\\'>(text, i + 1) - 1;
    }
    copy(run, text.size());
    *to++ = '"';
    return to;
}

void appendJsonString(std::string& out, std::string_view text)
{
    const std::size_t start = out.size();
    out.resize(start + jsonStringBound(text.size()));
    out.resize(static_cast<std::size_t>(writeJsonString(out.data() + start, text) - out.data()));
}

// What comes before each JSON field's value, in their order, each in a room of the same size,
// and their bytes together: made once, not name by name for every event.
constexpr std::size_t kNameRoom = 32;
struct Name {
    char bytes[kNameRoom] = {};
    std::size_t size = 0;
};
struct Names {
    std::array<Name, 20> before{};
    std::size_t size = 0;
};
const Names kNames = [] {
    Names made;
    std::size_t k = 0;
    eachField(AgendaEvent{}, std::nullopt, [&](const char* name, const auto&) {
        const std::string before = std::string(k ? ",\n" : "\n") + "            \"" + name + "\": ";
        if (before.size() > kNameRoom)
            throw std::logic_error("a JSON field name outgrows its room");
        Name& room = made.before.at(k++);
        std::memcpy(room.bytes, before.data(), before.size());
        room.size = before.size();
        made.size += room.size;
    });
    return made;
}();

class JsonFormat : public AgendaFormat {
public:
    explicit JsonFormat(const AgendaScope& scope) : m_scope(scope) {}
    void begin(std::string& out) override
    {
        out += "{\n    \"period\": {\n        \"from\": ";
        if (m_scope.from) {
            std::string d;
            appendIsoDate(d, *m_scope.from);
            appendJsonString(out, d);
        } else {
            out += "null";
        }
        out += ",\n        \"through\": ";
        std::string d;
        appendIsoDate(d, m_scope.through);
        appendJsonString(out, d);
        out += "\n    },\n    \"user\": ";
        if (m_scope.user)
            appendJsonString(out, m_scope.user->toStdString());
        else
            out += "null";
        out += ",\n    \"databases\": [";
        for (qsizetype i = 0; i < m_scope.databases.size(); ++i) {
            out += i ? ",\n        " : "\n        ";
            appendJsonString(out, m_scope.databases[i].toStdString());
        }
        out += m_scope.databases.isEmpty() ? "]" : "\n    ]";
        out += ",\n    \"events\": [";
    }
    void event(const AgendaEvent& e, std::string& out) override
    {
        // The most the event can take, so that it is written at a cursor, not piece by piece
        // into a string that checks its room for every piece.
        const std::optional<AgendaMoment> end = e.end();
        std::size_t bound = kNames.size + kFrame + kNameRoom;
        eachField(e, end, [&](const char*, const auto& value) { bound += valueBound(value); });
        const std::size_t start = out.size();
        out.resize(start + bound);
        char* to = out.data() + start;
        to = copy(to, m_events++ ? std::string_view(",\n        {") : "\n        {");
        std::size_t k = 0;
        eachField(e, end, [&](const char*, const auto& value) {
            // Each name's whole room moved at once, only its own bytes counted.
            const Name& name = kNames.before[k++];
            std::memcpy(to, name.bytes, kNameRoom);
            to += name.size;
            to = put(to, value);
        });
        to = copy(to, "\n        }");
        out.resize(static_cast<std::size_t>(to - out.data()));
    }
    void end(std::string& out) override { out += m_events ? "\n    ]\n}\n" : "]\n}\n"; }
    std::unique_ptr<AgendaFormat> copyAt(std::size_t eventsBefore) const override
    {
        auto copy = std::make_unique<JsonFormat>(*this);
        copy->m_events = eventsBefore;
        return copy;
    }

private:
    // The bytes around an event's fields: its braces and what comes before them.
    static constexpr std::size_t kFrame = 32;
    // The most that a date, a time, a moment or a duration takes, quoted, or null.
    static constexpr std::size_t kValueBound = 48;
    static std::size_t valueBound(const AgendaEvent::Text& t)
    {
        return t ? jsonStringBound(t->size()) : 4;
    }
    template <class T> static std::size_t valueBound(const std::optional<T>&)
    {
        return kValueBound;
    }
    static char* copy(char* to, std::string_view bytes)
    {
        std::memcpy(to, bytes.data(), bytes.size());
        return to + bytes.size();
    }
    static char* put(char* to, const AgendaEvent::Text& t)
    {
        return t ? writeJsonString(to, *t) : copy(to, "null");
    }
    template <class T> static char* put(char* to, const std::optional<T>& v)
    {
        if (!v)
            return copy(to, "null");
        // ISO 8601 holds nothing that a JSON string escapes.
        *to++ = '"';
        if constexpr (std::is_same_v<T, QDate>) {
            to = writeIsoDate(to, *v);
        } else if constexpr (std::is_same_v<T, QTime>) {
            to = writeIsoTime(to, *v);
        } else if constexpr (std::is_same_v<T, AgendaMoment>) {
            to = writeIsoDate(to, v->date);
            *to++ = 'T';
            to = writeIsoTime(to, v->time);
        } else {
            std::string duration;
            appendIsoDuration(duration, *v);
            to = copy(to, duration);
        }
        *to++ = '"';
        return to;
    }
    AgendaScope m_scope;
    std::size_t m_events = 0;
};

} // namespace

std::unique_ptr<AgendaFormat> tsvFormat()
{
    return std::make_unique<TsvFormat>();
}

std::unique_ptr<AgendaFormat> jsonFormat(const AgendaScope& scope)
{
    return std::make_unique<JsonFormat>(scope);
}

QByteArray agendaText(AgendaFormat& format, const std::vector<AgendaEvent>& events)
{
    std::string out;
    format.begin(out);
    for (const AgendaEvent& e : events)
        format.event(e, out);
    format.end(out);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QByteArray agendaTsv(const std::vector<AgendaEvent>& events)
{
    return agendaText(*tsvFormat(), events);
}

QByteArray agendaJson(const AgendaScope& scope, const std::vector<AgendaEvent>& events)
{
    return agendaText(*jsonFormat(scope), events);
}

#include "agenda/AgendaText.h"

#include "paradox/CellText.h"

#include <algorithm>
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

void appendDateTime(std::string& out, const AgendaMoment& t)
{
    appendIsoDate(out, t.date);
    out += 'T';
    appendIsoTime(out, t.time);
}

// The fields of an event in their order, each written by `put(name, kind, event)`.
template <class Put> void eachField(const AgendaEvent& e, Put&& put)
{
    put("database", e.database);
    put("who", e.who);
    put("date", e.date);
    put("start", e.start);
    put("end", e.end());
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
        eachField(AgendaEvent{}, [&](const char* name, const auto&) {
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
        bool first = true;
        eachField(e, [&](const char*, const auto& value) {
            if (!first)
                out += '\t';
            first = false;
            cell(out, value);
        });
        out += '\n';
    }
    void end(std::string&) override {}
    std::unique_ptr<AgendaFormat> copyAt(std::size_t) const override
    {
        return std::make_unique<TsvFormat>();
    }

private:
    static void cell(std::string& out, const AgendaEvent::Text& t)
    {
        if (t)
            pdx::appendCell(out, *t);
    }
    static void cell(std::string& out, const std::optional<QDate>& d)
    {
        if (d)
            appendIsoDate(out, *d);
    }
    static void cell(std::string& out, const std::optional<QTime>& t)
    {
        if (t)
            appendIsoTime(out, *t);
    }
    static void cell(std::string& out, const std::optional<AgendaMoment>& t)
    {
        if (t)
            appendDateTime(out, *t);
    }
    static void cell(std::string& out, const std::optional<int>& minutes)
    {
        if (minutes)
            out += std::to_string(*minutes);
    }
};

// A JSON string: quote, backslash and every control character (C0, DEL, C1) escaped, so
// that no terminal or log takes one as a control sequence.
void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    const auto unicode = [&](unsigned char c) {
        out += "\\u00";
        out += digits[c >> 4];
        out += digits[c & 0xF];
    };
    out += '"';
    // Runs of plain bytes go in whole.
    std::size_t run = 0;
    for (std::size_t i = pdx::plainAsciiEnd<'"', '\\'>(text, 0); i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F && c != 0xC2)
            continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                unicode(c);
            } else if (i + 1 < text.size() &&
                       (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
                unicode(static_cast<unsigned char>(text[++i])); // a C1 control
                run = i + 1;
            } else {
                out += static_cast<char>(c); // the lead byte of another character
            }
        }
        i = pdx::plainAsciiEnd<'"', '\\'>(text, i + 1) - 1;
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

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
        out += m_events++ ? ",\n        {" : "\n        {";
        const std::vector<std::string>& names = fieldNames();
        std::size_t k = 0;
        eachField(e, [&](const char*, const auto& value) {
            out += names[k++];
            put(out, value);
        });
        out += "\n        }";
    }
    void end(std::string& out) override { out += m_events ? "\n    ]\n}\n" : "]\n}\n"; }
    std::unique_ptr<AgendaFormat> copyAt(std::size_t eventsBefore) const override
    {
        auto copy = std::make_unique<JsonFormat>(*this);
        copy->m_events = eventsBefore;
        return copy;
    }

private:
    // What comes before each field's value, in their order: made once, not name by name for
    // every event.
    static const std::vector<std::string>& fieldNames()
    {
        static const std::vector<std::string> names = [] {
            std::vector<std::string> made;
            eachField(AgendaEvent{}, [&](const char* name, const auto&) {
                made.push_back(std::string(made.empty() ? "\n" : ",\n") + "            \"" + name +
                               "\": ");
            });
            return made;
        }();
        return names;
    }
    static void put(std::string& out, const AgendaEvent::Text& t)
    {
        if (t)
            appendJsonString(out, *t);
        else
            out += "null";
    }
    template <class T> static void put(std::string& out, const std::optional<T>& v)
    {
        if (!v) {
            out += "null";
            return;
        }
        // ISO 8601 holds nothing that a JSON string escapes.
        out += '"';
        if constexpr (std::is_same_v<T, QDate>)
            appendIsoDate(out, *v);
        else if constexpr (std::is_same_v<T, QTime>)
            appendIsoTime(out, *v);
        else if constexpr (std::is_same_v<T, AgendaMoment>)
            appendDateTime(out, *v);
        else
            appendIsoDuration(out, *v);
        out += '"';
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

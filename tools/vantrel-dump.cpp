// vantrel-dump TABLE.DB [--password-file F] [--codepage N] [--raw]: one Paradox table as
// tab-separated UTF-8 text.

#include "paradox/Calendar.h"
#include "paradox/CellText.h"
#include "paradox/CodePage.h"
#include "paradox/DayNumber.h"
#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "version/Version.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <iconv.h>

namespace {

// The text of a table's code page as UTF-8, through the C library's converters, under the
// names the program's own decoding uses. A byte that the code page leaves undefined stands for
// the character of the same number, as the program shows it; a broken sequence of a
// multi-byte code page becomes U+FFFD.
class TextDecoder {
public:
    // In raw mode m_cd keeps the value (iconv_t)-1, which append and the destructor both read as
    // "no converter".
    TextDecoder(int codePage, bool raw) : m_raw(raw)
    {
        if (raw)
            return;
        // These four are multi-byte code pages, where a bad byte has no character of its own.
        // append chooses its replacement by this flag.
        m_singleByte = codePage != 932 && codePage != 936 && codePage != 949 && codePage != 950;
        m_cd = iconv_open("UTF-8", pdx::charsetName(codePage).c_str());
        // The C library may not know the name; Latin-1 then stands in. If that fails too, append
        // passes the bytes through unchanged.
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            m_cd = iconv_open("UTF-8", "ISO-8859-1");
    }
    ~TextDecoder()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    // A copy would hold the same iconv_t, and the two destructors would close it twice.
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Appends `bytes` as text.
    void append(std::string& out, std::string_view bytes)
    {
        bool ascii = true;
        for (unsigned char c : bytes)
            ascii = ascii && c < 0x80;
        // Pure ASCII is already UTF-8, so the common case never enters the converter.
        if (m_raw || ascii || m_cd == reinterpret_cast<iconv_t>(-1)) {
            out += bytes;
            return;
        }
        // One converter serves every cell. The call with null pointers puts it back in its initial
        // state, so that nothing left from an earlier cell affects this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char buffer[1024];
        // iconv moves in and inLeft past what it has converted. E2BIG means that the buffer is
        // full: its content has been appended, and the next round goes on with an empty one. Any
        // other failure leaves in at the byte that could not be converted.
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t done = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (done != static_cast<std::size_t>(-1) || errno == E2BIG)
                continue;
            // An undefined byte or a broken sequence: one byte is passed.
            const auto byte = static_cast<unsigned char>(*in);
            // The byte's number becomes a two-byte UTF-8 character: 0x81 gives 0xC2 0x81, which is
            // U+0081. Two bytes always suffice, since a byte that gets here as undefined is at
            // least 0x80 and at most 0xFF.
            if (m_singleByte) {
                out += static_cast<char>(0xC0 | (byte >> 6));
                out += static_cast<char>(0x80 | (byte & 0x3F));
            } else {
                out += "\xEF\xBF\xBD";
            }
            // Passing a single byte guarantees progress and lets a good character right after the
            // bad byte still be read. The reset below starts it from a clean state.
            ++in;
            --inLeft;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
    }

    bool raw() const { return m_raw; }

private:
    bool m_raw;
    bool m_singleByte = true;
    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

// Decoding comes before escaping. In a code page such as 932 the second byte of a character can be
// 0x5C, the backslash, and escaping the undecoded bytes would tear that character apart. In raw
// mode the decoder copies the bytes, and appendCell is told that they are bytes, not UTF-8.
void escapedText(std::string& out, std::string_view bytes, TextDecoder& text)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; })) {
        // ASCII reads the same in every code page
        pdx::appendCell(out, bytes, text.raw() ? pdx::Text::Bytes : pdx::Text::Utf8);
        return;
    }
    std::string decoded;
    text.append(decoded, bytes);
    pdx::appendCell(out, decoded, text.raw() ? pdx::Text::Bytes : pdx::Text::Utf8);
}

// The loop variable is unsigned, so that a byte from 0x80 up gives a valid index and not a
// negative one. The high half comes first: 0x1B is written as 1b.
void hex(std::string& out, std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
}

// Writes the last two decimal digits of a value that must not be negative: 7 gives 07, and 123
// would give 23.
void twoDigits(std::string& out, long value)
{
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// Day 1 = 0001-01-01 on the proleptic Gregorian calendar.
void date(std::string& out, long long day)
{
    // Years are counted from 1 March, which puts the leap day at the end of a year. For the day
    // number of 1970-01-01, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10; that gives
    // day 1 of month 1, and the year 1969 is raised to 1970.
    long long z = day - pdx::kDayNumberOfUnixEpoch + 719468; // days since 0000-03-01
    // An era is 400 years, or 146097 days. Division rounds towards zero, so negative values are
    // shifted first: z = -1 must fall in era -1, which keeps doe between 0 and 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes the leap days out of doe before dividing by 365, so that the last day of a leap year
    // is not counted into the next one. The result runs from 0 to 399.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long year = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March on repeat a pattern of 31, 30, 31, 30 and 31 days, 153 in all, so a linear
    // formula finds the month; 0 is March and 11 is February.
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    // January and February are months 10 and 11 of the year that began in March, so they belong to
    // the next calendar year, hence the step below.
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++year;
    // As printf's "%04lld-%02lld-%02lld", the sign apart, without its cost on every row.
    if (year < 0)
        out += '-';
    const unsigned long long y = static_cast<unsigned long long>(year < 0 ? -year : year);
    // Room for the 20 digits of the largest 64-bit number, so to_chars cannot run out of space.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, y).ptr;
    // Pads short years to four digits: 33 becomes 0033. Longer years are written in full.
    for (auto width = end - digits; width < 4; ++width)
        out += '0';
    out.append(digits, end);
    out += '-';
    twoDigits(out, static_cast<long>(m));
    out += '-';
    twoDigits(out, static_cast<long>(d));
}

// Expects a time within one day. 3723004 ms gives 01:02:03.004; the fraction is left out when it
// is zero, so 3723000 gives 01:02:03.
void clockTime(std::string& out, long long ms)
{
    twoDigits(out, static_cast<long>(ms / 3600000));
    out += ':';
    twoDigits(out, static_cast<long>(ms / 60000 % 60));
    out += ':';
    twoDigits(out, static_cast<long>(ms / 1000 % 60));
    if (ms % 1000 != 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, ".%03lld", ms % 1000);
        out += buf;
    }
}

void number(std::string& out, double value)
{
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 stays 0.1. The decimal point does not depend on the locale.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

// A stored value that is no date, time or timestamp: named, with what the field holds.
template <class Number> void invalid(std::string& out, const char* what, Number stored)
{
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, stored);
    out += "<invalid ";
    out += what;
    out += ' ';
    out.append(buf, result.ptr);
    out += '>';
}

void value(std::string& out, const pdx::Records& records, std::size_t i, int field,
           TextDecoder& text)
{
    using pdx::FieldType;
    const pdx::Cell cell = records.cell(i, field);
    // NULL is tested before the type is looked at. Its \N is written unescaped, while a text cell
    // that holds those two characters has its backslash doubled, so the two stay distinct in the
    // output.
    if (cell.isNull()) {
        out += "\\N";
        return;
    }
    switch (cell.field().type) {
    case FieldType::Alpha:
        escapedText(out, cell.alpha(), text);
        break;
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
        out += std::to_string(cell.integer());
        break;
    case FieldType::Number:
    case FieldType::Currency:
        number(out, cell.number());
        break;
    case FieldType::Date: {
        const std::int32_t day = cell.date();
        // The range is checked before formatting, because date() would turn any number into
        // something that looks like a date.
        if (pdx::validDay(day))
            date(out, day);
        else
            invalid(out, "date", day);
        break;
    }
    case FieldType::Time: {
        const std::int32_t ms = cell.timeMs();
        if (pdx::validTimeMs(ms))
            clockTime(out, ms);
        else
            invalid(out, "time", ms);
        break;
    }
    case FieldType::Timestamp: {
        // NaN and infinities never reach splitTimestamp; they end in the same invalid branch as
        // values it refuses. That branch shows the stored value, not the rounded one.
        const double stored = cell.timestampMs();
        // Whole milliseconds, rounded before the value is split into day and time.
        const auto parts =
            std::isfinite(stored) ? pdx::splitTimestamp(std::round(stored)) : std::nullopt;
        if (!parts) {
            invalid(out, "timestamp", stored);
            break;
        }
        date(out, parts->day);
        out += ' ';
        clockTime(out, parts->ms);
        break;
    }
    case FieldType::Logical:
        out += cell.logical() ? 'T' : 'F';
        break;
    case FieldType::Bcd:
        out += cell.bcd();
        break;
    case FieldType::Bytes:
        hex(out, cell.bytes());
        break;
    case FieldType::Memo:
    case FieldType::FmtMemo:
        // Memo and blob contents are read here, while the row is being written. main therefore
        // asks whether the table is still current after the rows of a batch, not before.
        escapedText(out, records.blobUnchecked(i, field), text);
        break;
    case FieldType::Blob:
    case FieldType::Ole:
    case FieldType::Graphic:
        hex(out, records.blobUnchecked(i, field));
        break;
    }
}

const char* const Usage =
    "usage: vantrel-dump TABLE.DB [--password-file FILE] [--codepage N] [--raw]\n";

const char* const Help =
    "Writes one Paradox table as tab-separated text: a line of field names, then a line per\n"
    "record. Text fields and memos are decoded from the table's code page to UTF-8; tabs, line\n"
    "breaks, carriage returns and backslashes are written as \\t \\n \\r \\\\, other control\n"
    "characters as \\xHH (such as \\x1b), NULL as \\N, bytes and blobs in hex, dates and\n"
    "times in ISO 8601. A stored date, time or timestamp that cannot be one is written as\n"
    "<invalid date|time|timestamp VALUE>.\n"
    "\n"
    "  --password-file FILE  candidate passwords for a protected table, one a line\n"
    "  --codepage N          code page of tables that store none (3.x tables, code page 0);\n"
    "                        default 1252, as the program\n"
    "  --raw                 text as the table's bytes, not decoded\n"
    "  --help                this text\n"
    "  --version             the version\n"
    "\n"
    "Exit status: 0 done, 1 error (named on stderr), 2 usage.\n"
    "Example: vantrel-dump data/EVENT.DB --password-file PASSWORDS | cut -f1-4\n";

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view text)
{
    // The lead byte fixes the length and the range of the second byte. Starting at 0xC2 excludes
    // two-byte overlong forms; after 0xE0 the second byte must be at least 0xA0, and after 0xED at
    // most 0x9F, since ED A0 80 would be the surrogate U+D800. 0xF0 and 0xF4 are narrowed in the
    // same way.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        else
            return false;
        // A sequence cut off by the end of the text is refused before the loop below could read
        // past it.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            // The narrowed range holds for the second byte alone; later ones may be anything from
            // 0x80 to 0xBF.
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

// A message that names a file whose bytes are not UTF-8 shows every byte outside printable
// ASCII as \xNN ("caf\xe9/EVENT.DB"), as the program does.
std::string shown(std::string_view message)
{
    // The choice is made for the whole message: one bad byte makes every non-ASCII character in it
    // appear as \xNN, even those that are well formed.
    if (validUtf8(message))
        return std::string(message);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        // A line break is kept as it is, so that a message of several lines stays readable.
        if ((byte >= 0x20 && byte < 0x7F) || c == '\n') {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return out;
}

// Returns 2, so that a script can tell a bad command line from a run that failed, which returns 1.
int usage(const std::string& message)
{
    std::cerr << "vantrel-dump: " << shown(message) << '\n' << Usage;
    return 2;
}

// A write of the output that did not reach it (a full disk, /dev/full): the run fails, however
// much of the table was written.
struct OutputError {
    // The errno of the failed call, or EIO where stdio remembers that a write failed but not why.
    // It can be 0 when a call set no errno.
    int error;
};

void put(std::string_view text)
{
    // stdout is buffered, so success here can mean that the text has merely reached the buffer;
    // finishOutput finds the failures that show up later.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        throw OutputError{errno};
}

// What stdio still holds reaches the output, and every earlier write did.
void finishOutput()
{
    // The flush comes first, so that its own failure still has an errno. ferror then catches an
    // earlier error, and fclose one that the system reports on closing. stdout is closed
    // afterwards, so this must follow the last put.
    if (std::fflush(stdout) != 0)
        throw OutputError{errno};
    if (std::ferror(stdout))
        throw OutputError{EIO};
    if (std::fclose(stdout) != 0)
        throw OutputError{errno};
}

int outputFailed(const OutputError& e)
{
    // An error of 0 would make strerror describe a success, so EIO takes its place.
    std::cerr << "vantrel-dump: cannot write the output: " << std::strerror(e.error ? e.error : EIO)
              << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string tablePath;
    std::string passwordFile;
    bool raw = false;
    std::optional<int> codePage;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Acted on as soon as it is met, so no table is needed and later arguments are not looked
        // at.
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            try {
                if (arg == "--version") {
                    put("vantrel-dump " VANTREL_VERSION "\n");
                } else {
                    put(Usage);
                    put("\n");
                    put(Help);
                }
                // Even these short texts are flushed and checked: --version sent to a full disk
                // ends with status 1.
                finishOutput();
            } catch (const OutputError& e) {
                return outputFailed(e);
            }
            return 0;
        }
        if (arg == "--raw") {
            raw = true;
        } else if (arg == "--password-file" || arg == "--codepage") {
            if (i + 1 >= argc)
                return usage(arg + " needs a value");
            const std::string given = argv[++i];
            if (arg == "--password-file") {
                passwordFile = given;
                continue;
            }
            int number = 0;
            const auto [end, error] =
                std::from_chars(given.data(), given.data() + given.size(), number);
            // 0 is refused because in a table it means that no code page is stored, so it could
            // not serve as the default.
            if (error != std::errc() || end != given.data() + given.size() || number < 1 ||
                number > 65535)
                return usage("--codepage takes a code page number from 1 to 65535");
            codePage = number;
        } else if (arg.starts_with("-") && arg != "-") {
            return usage("unknown option " + arg);
        } else if (!tablePath.empty()) {
            return usage("one table at a time");
        } else {
            // A lone "-" gets here too and is taken as a path, not as an option.
            tablePath = arg;
        }
    }
    if (tablePath.empty())
        return usage("no table given");

    try {
        pdx::OpenOptions options;
        if (codePage)
            options.defaultCodePage = *codePage;
        if (!passwordFile.empty()) {
            std::ifstream in(passwordFile);
            if (!in)
                throw pdx::Error(passwordFile + ": the password file cannot be read");
            for (std::string line; std::getline(in, line);) {
                // getline strips the line feed but leaves the carriage return of a file with CRLF
                // line ends, which would otherwise become part of the password.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // Blank lines are no candidates. Spaces are kept, since they may belong to a
                // password.
                if (!line.empty())
                    options.passwords.push_back(line);
            }
        }
        // The records are found first and then read a batch at a time, so that a big table
        // is never held whole.
        const pdx::Reading table = pdx::Reading::openHolding(
            tablePath, [](const pdx::Field&) { return false; }, options);
        // Made after the table is open, because the code page comes from the table and --codepage
        // is just the default handed to openHolding.
        TextDecoder text(table.codePage(), raw);
        std::string out;
        const auto& fields = table.fields();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f)
                out += '\t';
            escapedText(out, fields[f].name, text);
        }
        out += '\n';
        // Bounds how many records are held at once: 10000 records are read as batches starting at
        // 0, 4096 and 8192, the last with 1808 records.
        constexpr std::size_t kBatch = 4096;
        using T = pdx::FieldType;
        // These are the five types that value() reads through blobUnchecked. A table without them
        // skips the check after each batch.
        const bool memos = std::any_of(fields.begin(), fields.end(), [](const pdx::Field& f) {
            return f.type == T::Memo || f.type == T::FmtMemo || f.type == T::Blob ||
                   f.type == T::Ole || f.type == T::Graphic;
        });
        std::vector<std::size_t> rows;
        for (std::size_t first = 0; first < table.recordCount(); first += kBatch) {
            rows.clear();
            for (std::size_t row = first; row < std::min(table.recordCount(), first + kBatch);
                 ++row)
                rows.push_back(row);
            const pdx::Records records = table.fetch(rows);

            for (std::size_t i = 0; i < records.size(); ++i) {
                for (std::size_t f = 0; f < fields.size(); ++f) {
                    if (f)
                        out += '\t';
                    value(out, records, i, static_cast<int>(f), text);
                }
                out += '\n';
                // Tested after each record, so the buffer holds little more than 64 KiB plus the
                // longest record. Rows may therefore be out before a later batch fails, and the
                // exit status is what tells a complete dump from a partial one.
                if (out.size() > (1u << 16)) {
                    put(out);
                    out.clear();
                }
            }
            // The memos of a batch are read in the state its records were: asked once for all.
            if (memos && !table.current())
                throw pdx::Changed(table.name() + ": the table has changed since it was read");
        }
        // Writes what is left below the threshold; for a table without records that is the line of
        // field names.
        put(out);
        finishOutput();
    } catch (const OutputError& e) {
        // OutputError does not derive from std::exception, so it needs this handler of its own.
        return outputFailed(e);
    } catch (const pdx::Error& e) {
        std::cerr << "vantrel-dump: " << shown(e.what()) << '\n';
        return 1;
    } catch (const std::exception& e) {
        // Other exceptions, such as std::bad_alloc, do not say which file they concern, so the
        // table's path is put in front.
        std::cerr << "vantrel-dump: " << shown(tablePath + ": " + e.what()) << '\n';
        return 1;
    }
    return 0;
}

// vantrel-dump TABLE.DB [--password-file F]: one Paradox table as tab-separated text.

#include "paradox/Table.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

void escaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
}

void hex(std::string& out, std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
}

void twoDigits(std::string& out, long value)
{
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// Day 1 = 0001-01-01 on the proleptic Gregorian calendar.
void date(std::string& out, long long day)
{
    long long z = day - 719163 + 719468; // days since 0000-03-01
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long year = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++year;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%04lld-%02lld-%02lld", year < 0 ? "-" : "",
                  year < 0 ? -year : year, m, d);
    out += buf;
}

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
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

void value(std::string& out, const pdx::Table& table, std::size_t row, int field)
{
    using pdx::FieldType;
    if (table.isNull(row, field)) {
        out += "\\N";
        return;
    }
    switch (table.fields()[static_cast<std::size_t>(field)].type) {
    case FieldType::Alpha:
        escaped(out, table.alpha(row, field));
        break;
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
        out += std::to_string(table.integer(row, field));
        break;
    case FieldType::Number:
    case FieldType::Currency:
        number(out, table.number(row, field));
        break;
    case FieldType::Date:
        date(out, table.date(row, field));
        break;
    case FieldType::Time:
        clockTime(out, table.timeMs(row, field));
        break;
    case FieldType::Timestamp: {
        const auto ms = static_cast<long long>(std::llround(table.timestampMs(row, field)));
        const long long dayMs = 86400000;
        const long long day = ms >= 0 ? ms / dayMs : (ms - dayMs + 1) / dayMs;
        date(out, day);
        out += ' ';
        clockTime(out, ms - day * dayMs);
        break;
    }
    case FieldType::Logical:
        out += table.logical(row, field) ? 'T' : 'F';
        break;
    case FieldType::Bcd:
        out += table.bcd(row, field);
        break;
    case FieldType::Bytes:
        hex(out, table.bytes(row, field));
        break;
    case FieldType::Memo:
    case FieldType::FmtMemo:
        escaped(out, table.blob(row, field));
        break;
    case FieldType::Blob:
    case FieldType::Ole:
    case FieldType::Graphic:
        hex(out, table.blob(row, field));
        break;
    }
}

int usage()
{
    std::cerr << "usage: vantrel-dump TABLE.DB [--password-file FILE]\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string tablePath;
    std::string passwordFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password-file" && i + 1 < argc)
            passwordFile = argv[++i];
        else if (arg.starts_with("--") || !tablePath.empty())
            return usage();
        else
            tablePath = arg;
    }
    if (tablePath.empty())
        return usage();

    try {
        pdx::OpenOptions options;
        if (!passwordFile.empty()) {
            std::ifstream in(passwordFile);
            if (!in)
                throw pdx::Error(passwordFile + ": the password file cannot be read");
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty())
                    options.passwords.push_back(line);
            }
        }
        const pdx::Table table = pdx::Table::open(tablePath, options);
        std::string out;
        const auto& fields = table.fields();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f)
                out += '\t';
            escaped(out, fields[f].name);
        }
        out += '\n';
        for (std::size_t row = 0; row < table.recordCount(); ++row) {
            for (std::size_t f = 0; f < fields.size(); ++f) {
                if (f)
                    out += '\t';
                value(out, table, row, static_cast<int>(f));
            }
            out += '\n';
            if (out.size() > (1u << 16)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        if (std::fflush(stdout) != 0)
            throw pdx::Error("standard output cannot be written");
    } catch (const pdx::Error& e) {
        std::cerr << "vantrel-dump: " << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "vantrel-dump: " << tablePath << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}

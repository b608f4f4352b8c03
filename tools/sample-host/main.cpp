// sample-host DIR [--events N] [--contacts M] [--today YYYY-MM-DD] [--seed S]
// Writes a sample installation of the host into DIR (see SampleHost.h).

#include "SampleHost.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "usage: sample-host DIR [--events N] [--contacts M] [--today YYYY-MM-DD] [--seed S]\n";

// The whole text must be one number: from_chars accepts no leading space or plus sign, and the
// test of end refuses anything left over. So "12x", an empty text and a value too large for T all
// give nullopt.
template <typename T> std::optional<T> parseNumber(std::string_view text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The length and both dashes are checked first, so the three substr calls stay inside the text. A
// date such as 2023-02-30 parses as three numbers and is then turned down by ok().
std::optional<std::chrono::year_month_day> parseDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto y = parseNumber<int>(text.substr(0, 4));
    const auto m = parseNumber<unsigned>(text.substr(5, 2));
    const auto d = parseNumber<unsigned>(text.substr(8, 2));
    if (!y || !m || !d)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(*m),
                                           std::chrono::day(*d)};
    if (!date.ok())
        return std::nullopt;
    return date;
}

// std::tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes January
// 2024. localtime_r fills the caller's own struct rather than a shared one.
std::chrono::year_month_day localToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {std::chrono::year(local.tm_year + 1900),
            std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
            std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

// Returns the exit status, so that main can report a bad command line and leave in one statement.
int usageError(const std::string& message)
{
    std::cerr << "sample-host: " << message << "\n" << kUsage;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    samplehost::Options options;
    // Set before the arguments are read, so that --today can replace it; the seed and both counts
    // start from the defaults in Options.
    options.today = localToday();
    bool haveDir = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg.starts_with("--")) {
            if (i + 1 >= argc)
                return usageError(std::string(arg) + " needs a value");
            const std::string_view value = argv[++i];
            if (arg == "--events" || arg == "--contacts") {
                const auto n = parseNumber<long>(value);
                // The type is signed, so "-5" parses as a number and has to be refused here; 0 is
                // accepted.
                if (!n || *n < 0)
                    return usageError(std::string(arg) + " needs a count, not \"" +
                                      std::string(value) + "\"");
                (arg == "--events" ? options.events : options.contacts) = *n;
            } else if (arg == "--today") {
                const auto date = parseDate(value);
                if (!date)
                    return usageError("--today needs a date YYYY-MM-DD, not \"" +
                                      std::string(value) + "\"");
                options.today = *date;
            } else if (arg == "--seed") {
                // With an unsigned type from_chars takes no minus sign, so no separate test for
                // negative values is needed.
                const auto seed = parseNumber<std::uint64_t>(value);
                if (!seed)
                    return usageError("--seed needs a number, not \"" + std::string(value) + "\"");
                options.seed = *seed;
            } else {
                return usageError("unknown option " + std::string(arg));
            }
        } else if (!haveDir) {
            options.dir = std::string(arg);
            haveDir = true;
        } else {
            return usageError("one directory only");
        }
    }
    if (!haveDir)
        return usageError("no directory given");

    try {
        // The summary line is printed after the call has returned, so a run that throws reports no
        // counts, just the error and status 1.
        const samplehost::Summary summary = samplehost::writeInstallation(options);
        std::cout << "sample-host: " << summary.events << " events, " << summary.contacts
                  << " contacts, " << summary.databases << " databases, " << summary.users
                  << " user records in " << options.dir.string() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "sample-host: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

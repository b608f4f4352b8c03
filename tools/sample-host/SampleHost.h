#pragma once

// A sample installation of the host: its four tables (EVENT, CONTACT, DATABASE, USERDB), the
// table passwords, NETDIR.INI and DBENGINE.INI, so that the program runs with no host at hand.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace samplehost {

struct Options {
    std::filesystem::path dir;
    long events = 400;
    long contacts = 150;
    std::chrono::year_month_day today;
    std::uint64_t seed = 1;
};

struct Summary {
    long events = 0;
    long contacts = 0;
    long databases = 0;
    long users = 0;
};

// Writes the installation into options.dir (created when missing). The same options always
// give the same files. Throws pdx::Error or std::filesystem::filesystem_error.
Summary writeInstallation(const Options& options);

} // namespace samplehost

#pragma once

// The sections and keys of the settings files: the program's own (named after the program,
// e.g. vantrel.INI), the host's NETDIR.INI and the database engine's DBENGINE.INI.
// Standard C++ only; the names pass as std::string_view and as QString. (Not `keys`: that is what
// the settings file's update calls its IniFile::Keys.)

namespace SettingsKeys {

// The program's settings file.
inline constexpr char System[] = "System";
inline constexpr char Days[] = "Days";           // the day count
inline constexpr char AutoPrint[] = "AutoPrint"; // "Print on startup?"
inline constexpr char AllPrev[] = "AllPrev";     // undone events of earlier dates too
inline constexpr char Today[] = "Today";         // the day of the last print
// Who claimed Today for the start-up print, and whether that print was done (FALSE while it
// runs; absent or anything else: done).
inline constexpr char TodayBy[] = "TodayBy";
inline constexpr char TodayDone[] = "TodayDone";
inline constexpr char Databases[] = "Databases";
inline constexpr char Num[] = "Num";                 // how many Database<n> keys follow
inline constexpr char DatabasePrefix[] = "Database"; // Database0, Database1, ...
// How the flags (AutoPrint, AllPrev) are written.
inline constexpr char TrueText[] = "TRUE";
inline constexpr char FalseText[] = "FALSE";

// The host's network settings, beside the program.
namespace netdir {
inline constexpr char File[] = "NETDIR.INI";
inline constexpr char Options[] = "Options";
inline constexpr char NetDir[] = "NetDir";
} // namespace netdir

// The database engine's alias file, beside the program: [Aliases] NAME=directory.
namespace dbengine {
inline constexpr char File[] = "DBENGINE.INI";
inline constexpr char Aliases[] = "Aliases";
// A system installation's settings file, when it is not the one of the user's directory.
inline constexpr char Vantrel[] = "Vantrel";
inline constexpr char SettingsFile[] = "SettingsFile";
} // namespace dbengine

} // namespace SettingsKeys

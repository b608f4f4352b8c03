#pragma once

// The host's tables as the program, the sample host, the tests and the benchmarks know them:
// the alias, the table and field names, the date-time index and the field layout that the
// contact manager creates. Standard C++ only, so that the tools without Qt can use it too.
// The names are character arrays so that they pass as std::string_view and as QString.

#include "paradox/Table.h"

#include <array>
#include <span>
#include <string_view>

namespace host {

// The alias of the host's table directory (DBENGINE.INI [Aliases]).
inline constexpr char Alias[] = "MELDB";

namespace events {
inline constexpr char Table[] = "EVENT.DB";
inline constexpr char Recno[] = "Recno"; // the contact's key in CONTACT.DB
inline constexpr char Who[] = "Who";
inline constexpr char Type[] = "Type";
inline constexpr char Summary[] = "Summary";
inline constexpr char Where[] = "Where";
inline constexpr char EventDate[] = "EventDate";
inline constexpr char EventTime[] = "EventTime";
inline constexpr char Duration[] = "Duration";
inline constexpr char Completed[] = "Completed";
} // namespace events

namespace contacts {
inline constexpr char Table[] = "CONTACT.DB";
inline constexpr char Recno[] = "Recno"; // the primary key
inline constexpr char DB[] = "DB";       // the contact's database, a "db" of DATABASE.DB
inline constexpr char Company[] = "Company";
inline constexpr char LastName[] = "LastName";
inline constexpr char FirstName[] = "FirstName";
inline constexpr char Addr1[] = "Addr1";
inline constexpr char City[] = "City";
inline constexpr char State[] = "State";
inline constexpr char Zip[] = "Zip";
inline constexpr char Phone1[] = "Phone1";
inline constexpr char Phone2[] = "Phone2";
inline constexpr char Fax1[] = "Fax1";
} // namespace contacts

// The program's names of the contact fields that the event table shows by lookup (by the
// event's Recno): the contact's own names, except these two.
namespace lookups {
inline constexpr char Phone[] = "Phone"; // Phone1
inline constexpr char Fax[] = "Fax";     // Fax1
} // namespace lookups

namespace databases {
inline constexpr char Table[] = "DATABASE.DB";
inline constexpr char Db[] = "db"; // the primary key
} // namespace databases

namespace users {
inline constexpr char Table[] = "USERDB.DB";
inline constexpr char Who[] = "Who";
inline constexpr char DB[] = "DB";
} // namespace users

// A secondary index of a host table: its name and its key fields.
struct Index {
    const char* name;
    std::array<const char*, 2> keyFields;
};

// EVENT.DB's index: the event's date, then its time, later events first.
inline constexpr Index DateTimeIndex{"iDateTime", {events::EventDate, events::EventTime}};

// A field as the contact manager creates it. size: Alpha length, Memo leader size; else 0.
struct FieldLayout {
    std::string_view name;
    pdx::FieldType type;
    int size = 0;
};

// CONTACT.DB, keyed on Recno.
std::span<const FieldLayout> contactFields();
// EVENT.DB: the nine fields that the program reads (Recno ... Completed) first, then with
// EventFields::All the host's other fields (Status, Memo, ... WhoChanged), which nothing reads.
enum class EventFields { Read, All };
std::span<const FieldLayout> eventFields(EventFields which);
// What the program reads of EVENT.DB, each field with the type it reads it as: the nine above
// and the Memo that the details view and the agenda show.
std::span<const FieldLayout> eventFieldsRead();
// DATABASE.DB (keyed on db) and USERDB.DB (Who, with the user's database).
std::span<const FieldLayout> databaseFields();
std::span<const FieldLayout> userFields();

} // namespace host

#pragma once

// The field layout of the host's tables as the contact manager creates them: for the sample
// installation, test fixtures and benchmarks, which must all look like a real host.

#include "paradox_writer/Writer.h"

#include <vector>

namespace HostLayout {

// CONTACT.DB, keyed on Recno.
std::vector<pdx::WriterField> contactFields();

// EVENT.DB: the nine fields the program reads (Recno, Who, Type, Summary, Where, EventDate,
// EventTime, Duration, Completed) first; with `hostExtras` also the host's other fields
// (Status, Memo, ... WhoChanged), which nothing reads.
std::vector<pdx::WriterField> eventFields(bool hostExtras = true);

// DATABASE.DB (keyed on db) and USERDB.DB (Who, with the user's database).
std::vector<pdx::WriterField> databaseFields();
std::vector<pdx::WriterField> userFields();

} // namespace HostLayout

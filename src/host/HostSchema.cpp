/*
 * Holds the field layouts of the host's four tables as compile-time arrays and hands them out as
 * read-only spans. The spans point into static storage, so callers may keep them without copying.
 * The event table has three views: its leading fields, the whole list, and the leading fields plus
 * Memo, which is built once on first use. The leading fields are cut off by count, so their order
 * in the array matters.
 */
#include "host/HostSchema.h"

#include <algorithm>
#include <iterator>

namespace host {

namespace {

using pdx::FieldType;

constexpr FieldLayout kContactFields[] = {
    {contacts::Recno, FieldType::Alpha, 21},     {contacts::DB, FieldType::Alpha, 20},
    {contacts::Company, FieldType::Alpha, 40},   {contacts::LastName, FieldType::Alpha, 30},
    {contacts::FirstName, FieldType::Alpha, 20}, {contacts::Addr1, FieldType::Alpha, 40},
    {contacts::City, FieldType::Alpha, 25},      {contacts::State, FieldType::Alpha, 2},
    {contacts::Zip, FieldType::Alpha, 10},       {contacts::Phone1, FieldType::Alpha, 20},
    {contacts::Phone2, FieldType::Alpha, 20},    {contacts::Fax1, FieldType::Alpha, 20},
};

// Counts the leading entries of kEventFields, Recno to Completed. Adding or removing one of them
// means changing this number too, or both shortened views end at the wrong field.
constexpr std::size_t kEventFieldsRead = 9;
constexpr FieldLayout kEventFields[] = {
    {events::Recno, FieldType::Alpha, 21},
    {events::Who, FieldType::Alpha, 3},
    {events::Type, FieldType::Alpha, 10},
    {events::Summary, FieldType::Alpha, 80},
    {events::Where, FieldType::Alpha, 120},
    {events::EventDate, FieldType::Date},
    {events::EventTime, FieldType::Time},
    {events::Duration, FieldType::Long},
    {events::Completed, FieldType::Logical},
    // The host's other fields, which the program never reads.
    {"Status", FieldType::Alpha, 1},
    {"Memo", FieldType::Memo, 60},
    {"TemplateName", FieldType::Alpha, 12},
    {"ElapsedTime", FieldType::Long},
    {"Alarm", FieldType::Logical},
    {"AlarmTime", FieldType::Time},
    {"AlarmLead", FieldType::Short},
    {"Priority", FieldType::Alpha, 1},
    {"DateChanged", FieldType::Date},
    {"DateAdded", FieldType::Date},
    {"TimeChanged", FieldType::Time},
    {"TimeAdded", FieldType::Time},
    {"WhoAdded", FieldType::Alpha, 3},
    {"WhoChanged", FieldType::Alpha, 3},
};

constexpr FieldLayout kDatabaseFields[] = {{databases::Db, FieldType::Alpha, 20}};

constexpr FieldLayout kUserFields[] = {{users::Who, FieldType::Alpha, 3},
                                       {users::DB, FieldType::Alpha, 20}};

} // namespace

std::span<const FieldLayout> contactFields()
{
    return kContactFields;
}

std::span<const FieldLayout> eventFields(EventFields which)
{
    const std::span<const FieldLayout> all(kEventFields);
    return which == EventFields::All ? all : all.first(kEventFieldsRead);
}

std::span<const FieldLayout> eventFieldsRead()
{
    static const auto fields = [] {
        // The extra slot takes Memo, which does not directly follow the copied run: Completed is
        // at index 8, Status at 9 and Memo at 10.
        std::array<FieldLayout, kEventFieldsRead + 1> read{};
        std::copy_n(std::begin(kEventFields), kEventFieldsRead, read.begin());
        // The result is dereferenced directly, so the table must keep an entry with this name.
        read.back() = *std::find_if(std::begin(kEventFields), std::end(kEventFields),
                                    [](const FieldLayout& f) { return f.name == "Memo"; });
        return read;
    }();
    return fields;
}

std::span<const FieldLayout> databaseFields()
{
    return kDatabaseFields;
}

std::span<const FieldLayout> userFields()
{
    return kUserFields;
}

} // namespace host

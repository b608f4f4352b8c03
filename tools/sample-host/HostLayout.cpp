/*
 * Builds the field lists of the four host tables, each returned as a fresh vector that the caller
 * may change. The order in a list is the order of the fields in the record, so code that fills
 * rows by index depends on it. Types without a size here, such as Date or Logical, have a fixed
 * width.
 */
#include "HostLayout.h"

namespace HostLayout {

using pdx::FieldType;

// Recno stands first because the table is keyed on it. The widths add up to 268 bytes a record.
std::vector<pdx::WriterField> contactFields()
{
    return {
        {"Recno", FieldType::Alpha, 21},     {"DB", FieldType::Alpha, 20},
        {"Company", FieldType::Alpha, 40},   {"LastName", FieldType::Alpha, 30},
        {"FirstName", FieldType::Alpha, 20}, {"Addr1", FieldType::Alpha, 40},
        {"City", FieldType::Alpha, 25},      {"State", FieldType::Alpha, 2},
        {"Zip", FieldType::Alpha, 10},       {"Phone1", FieldType::Alpha, 20},
        {"Phone2", FieldType::Alpha, 20},    {"Fax1", FieldType::Alpha, 20},
    };
}

std::vector<pdx::WriterField> eventFields(bool hostExtras)
{
    // These nine fields stay in front with or without the extras, so their indexes 0 to 8 are the
    // same in both layouts.
    std::vector<pdx::WriterField> fields{
        {"Recno", FieldType::Alpha, 21},   {"Who", FieldType::Alpha, 3},
        {"Type", FieldType::Alpha, 10},    {"Summary", FieldType::Alpha, 80},
        {"Where", FieldType::Alpha, 120},  {"EventDate", FieldType::Date},
        {"EventTime", FieldType::Time},    {"Duration", FieldType::Long},
        {"Completed", FieldType::Logical},
    };
    // Appended at the end, the 14 extras take indexes 9 to 22 and shift nothing before them.
    if (hostExtras)
        fields.insert(fields.end(), {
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
                                    });
    return fields;
}

std::vector<pdx::WriterField> databaseFields()
{
    return {{"db", FieldType::Alpha, 20}};
}

// Who alone does not identify a row, since one user can have several databases.
std::vector<pdx::WriterField> userFields()
{
    return {{"Who", FieldType::Alpha, 3}, {"DB", FieldType::Alpha, 20}};
}

} // namespace HostLayout

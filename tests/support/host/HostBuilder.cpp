/*
 * Lays out a small installation in a temporary directory: an alias configuration, tables under
 * data and, for ProgramHome, a home variable and a session that point there. The constructor makes
 * the folder and the configuration, so the table writers can run straight afterwards in whatever
 * order a test needs. They turn specs into rows of pdx::Value, matched by position to the fields
 * of the host schema, and hand them to a TableWriter. Session() outlives the builder, so a builder
 * that has used it resets it on destruction.
 */
#include "support/HostBuilder.h"

#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "paradox_writer/Writer.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "tables/Tables.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace {

using pdx::Value;

// Empty text becomes Null, so a spec field left at its default ends up as a blank cell. Other text
// is stored as Latin-1, one byte per character.
Value text(const QString& s)
{
    if (s.isEmpty())
        return pdx::Null{};
    return s.toLatin1().toStdString();
}

// Both a missing date and an invalid QDate become Null, so dayNumberFromDate only gets real dates.
Value day(const std::optional<QDate>& d)
{
    if (!d || !d->isValid())
        return pdx::Null{};
    return dayNumberFromDate(*d);
}

// Times are milliseconds since midnight: 9:30 gives 34200000. The largest value, 86399999, fits
// easily in 32 bits.
Value ms(const std::optional<QTime>& t)
{
    if (!t)
        return pdx::Null{};
    return static_cast<std::int32_t>(t->msecsSinceStartOfDay());
}

} // namespace

// The date is counted from today at the time of the call. Memo, added and whoAdded stay unset, so
// these events alone keep writeEvents on the shorter field list.
EventSpec dayEvent(const QString& recno, const QString& who, int dayOffset, QTime time,
                   const QString& type, const QString& summary, bool completed)
{
    EventSpec e;
    e.recno = recno;
    e.who = who;
    e.type = type;
    e.summary = summary;
    e.where = QStringLiteral("Office");
    e.date = QDate::currentDate().addDays(dayOffset);
    e.time = time;
    e.duration = 30;
    e.completed = completed;
    return e;
}

ContactSpec fullContact(const QString& recno, const QString& db, const QString& company,
                        const QString& lastName)
{
    return {.recno = recno,
            .db = db,
            .company = company,
            .lastName = lastName,
            .firstName = QStringLiteral("Ann"),
            .addr1 = QStringLiteral("1 Main St"),
            .city = QStringLiteral("Springfield"),
            .state = QStringLiteral("IL"),
            .zip = QStringLiteral("62701"),
            .phone1 = QStringLiteral("555-0100"),
            .phone2 = QStringLiteral("555-0101"),
            .fax1 = QStringLiteral("555-0102")};
}

HostBuilder::HostBuilder(Home home)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary directory");
    // QFile does not create folders, so data must exist before a table is written into it.
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    writeAliasConfig();
    if (home == ProgramHome) {
        // m_home is declared after m_dir and so is destroyed first: the variable is released while
        // the directory is still there.
        m_home = std::make_unique<testsupport::ScopedEnv>(
            "VANTREL_HOME", QDir(m_dir.path()).absolutePath().toStdString());
        useSession();
    }
}

HostBuilder::~HostBuilder()
{
    // The destructor body runs before the members are destroyed, so the session lets go while the
    // directory and the home variable still exist.
    if (m_usedSession)
        Session().reset();
}

void HostBuilder::writeFile(const QString& relativePath, const QByteArray& contents)
{
    QFile f(QDir(m_dir.path()).filePath(relativePath));
    // A short write throws as well as a failed open, so a test does not go on with half a file.
    // The folder in relativePath must already exist.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(contents) != contents.size())
        throw std::runtime_error("cannot write " + relativePath.toStdString());
}

void HostBuilder::writeAliasConfig()
{
    writeFile(QLatin1String(SettingsKeys::dbengine::File), QByteArray("[") +
                                                               SettingsKeys::dbengine::Aliases +
                                                               "]\r\n" + host::Alias + "=data\r\n");
}

void HostBuilder::writeEvents(const std::vector<EventSpec>& events, const QString& password)
{
    pdx::WriterOptions options;
    options.password = password.toStdString();
    // One event with an extra value is enough to give the whole table the long field list; the
    // other events then get Null in those fields.
    const bool extras = std::any_of(events.begin(), events.end(), [](const EventSpec& e) {
        return e.memo || e.added || e.whoAdded;
    });
    const auto fields =
        host::eventFields(extras ? host::EventFields::All : host::EventFields::Read);
    pdx::TableWriter w(pdx::writerFields(fields), options);
    for (const EventSpec& e : events) {
        // These nine values go by position and must stay in the order of the schema's first nine
        // fields.
        std::vector<Value> row{text(e.recno),
                               text(e.who),
                               text(e.type),
                               text(e.summary),
                               e.where ? text(*e.where) : Value(pdx::Null{}),
                               day(e.date),
                               ms(e.time),
                               e.duration ? Value(static_cast<std::int32_t>(*e.duration))
                                          : Value(pdx::Null{}),
                               e.completed ? Value(*e.completed) : Value(pdx::Null{})};
        const std::size_t own = row.size();
        row.resize(fields.size(), pdx::Null{});
        // Fields after the first nine are found by name, so their order in the schema does not
        // matter. One added timestamp fills two cells, DateAdded and TimeAdded. Names not listed
        // here stay Null.
        for (std::size_t f = own; f < fields.size(); ++f) {
            const std::string_view name = fields[f].name;
            if (name == "Memo" && e.memo)
                row[f] = e.memo->toLatin1().toStdString();
            else if (name == "DateAdded" && e.added)
                row[f] = day(e.added->date());
            else if (name == "TimeAdded" && e.added)
                row[f] = ms(e.added->time());
            else if (name == "WhoAdded" && e.whoAdded)
                row[f] = text(*e.whoAdded);
        }
        w.addRecord(row);
    }
    w.write(QDir(dataDir()).filePath(host::events::Table).toStdString());
}

void HostBuilder::writeContacts(const std::vector<ContactSpec>& contacts, const QString& password)
{
    pdx::WriterOptions options;
    // The first field, recno, is the key. The values below follow the order of
    // host::contactFields().
    options.keyFields = 1;
    options.password = password.toStdString();
    pdx::TableWriter w(pdx::writerFields(host::contactFields()), options);
    for (const ContactSpec& c : contacts)
        w.addRecord({text(c.recno), text(c.db), text(c.company), text(c.lastName),
                     text(c.firstName), text(c.addr1), text(c.city), text(c.state), text(c.zip),
                     text(c.phone1), text(c.phone2), text(c.fax1)});
    w.write(QDir(dataDir()).filePath(host::contacts::Table).toStdString());
}

void HostBuilder::writeDatabases(const QStringList& names)
{
    pdx::WriterOptions options;
    options.keyFields = 1;
    pdx::TableWriter w(pdx::writerFields(host::databaseFields()), options);
    for (const QString& n : names)
        w.addRecord({text(n)});
    w.write(QDir(dataDir()).filePath(host::databases::Table).toStdString());
}

void HostBuilder::writeUsers(const QStringList& codes)
{
    pdx::TableWriter w(pdx::writerFields(host::userFields()));
    for (const QString& c : codes)
        w.addRecord({text(c), pdx::Null{}});
    w.write(QDir(dataDir()).filePath(host::users::Table).toStdString());
}

void HostBuilder::useSession(const QStringList& passwords) const
{
    // The flag is mutable because this method is const. It is set first, so that the destructor
    // resets the session even if a later call here throws.
    m_usedSession = true;
    Session().reset();
    Session().setConfigDir(m_dir.path());
    for (const QString& p : passwords)
        Session().AddPassword(p);
}

void HostBuilder::writeStandardTables()
{
    // The tables refer to each other: events use the contacts' recno values C1 and C2, and their
    // users ABC and DEF are the codes written to the user table. Change them together.
    writeContacts({fullContact(QStringLiteral("C1"), QStringLiteral("Alpha"),
                               QStringLiteral("Acme"), QStringLiteral("Smith")),
                   fullContact(QStringLiteral("C2"), QStringLiteral("Beta"), QStringLiteral("Bolt"),
                               QStringLiteral("Jones"))});
    writeEvents({dayEvent(QStringLiteral("C1"), QStringLiteral("ABC"), 0, QTime(9, 0),
                          QStringLiteral("Call"), QStringLiteral("Call Smith")),
                 dayEvent(QStringLiteral("C2"), QStringLiteral("DEF"), 0, QTime(10, 0),
                          QStringLiteral("Meeting"), QStringLiteral("Meet Jones"))});
    writeDatabases({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    writeUsers({QStringLiteral("ABC"), QStringLiteral("DEF")});
}

QString HostBuilder::settingsPath() const
{
    // Asks the program for the path instead of building it from m_dir, so tests and program use
    // the same file.
    return SystemServices::settingsPath();
}

// The parameter hides the text() helper above. Settings are written as UTF-8, unlike the Latin-1
// table cells.
void HostBuilder::writeSettings(const QString& text)
{
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write " + settingsPath().toStdString());
}

QString HostBuilder::readSettings() const
{
    QFile file(settingsPath());
    // A file that cannot be opened reads as empty text, the same result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString HostBuilder::setting(const QString& section, const QString& key) const
{
    return IniFile(settingsPath()).ReadString(section, key, QString());
}

/*
 * Builds a throwaway host installation on disk. The constructor makes a temporary directory with a
 * data folder and the alias configuration; the table methods then turn specs into records, with
 * unset values as Nulls, and write .DB files into that folder. Each of them takes all its rows in
 * one call. useSession points the shared session at the result, which lasts as long as the builder
 * does.
 */
#include "HostBuilder.h"

#include "HostLayout.h"

#include "paradox_writer/Writer.h"
#include "tables/Tables.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace {

using pdx::Value;

Value text(const QString& s)
{
    // An empty string is stored as Null, so the tables written here cannot tell empty text from a
    // missing value.
    if (s.isEmpty())
        return pdx::Null{};
    return s.toLatin1().toStdString();
}

Value day(const std::optional<QDate>& d)
{
    if (!d || !d->isValid())
        return pdx::Null{};
    // Day 1 is 0001-01-01: 2000-01-01 has Julian day 2451545 and is stored as 730120.
    return static_cast<std::int32_t>(d->toJulianDay() - 1721425);
}

Value ms(const std::optional<QTime>& t)
{
    if (!t)
        return pdx::Null{};
    return static_cast<std::int32_t>(t->msecsSinceStartOfDay());
}

} // namespace

HostBuilder::HostBuilder()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary directory");
    // The folder name has to agree with dataDir() and with the MELDB alias.
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    writeAliasConfig();
}

void HostBuilder::writeFile(const QString& relativePath, const QByteArray& contents)
{
    QFile f(QDir(m_dir.path()).filePath(relativePath));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(contents) != contents.size())
        throw std::runtime_error("cannot write " + relativePath.toStdString());
}

void HostBuilder::writeAliasConfig()
{
    writeFile(QStringLiteral("DBENGINE.INI"), "[Aliases]\r\nMELDB=data\r\n");
}

void HostBuilder::writeEvents(const std::vector<EventSpec>& events, const QString& password)
{
    pdx::WriterOptions options;
    options.password = password.toStdString();
    pdx::TableWriter w(HostLayout::eventFields(false), options);
    for (const EventSpec& e : events) {
        // Values go by position, in the order of HostLayout's event fields. An unset completed
        // stays Null, distinct from false.
        w.addRecord(
            {text(e.recno), text(e.who), text(e.type), text(e.summary),
             e.where ? text(*e.where) : Value(pdx::Null{}), day(e.date), ms(e.time),
             e.duration ? Value(static_cast<std::int32_t>(*e.duration)) : Value(pdx::Null{}),
             e.completed ? Value(*e.completed) : Value(pdx::Null{})});
    }
    w.write(QDir(dataDir()).filePath(QStringLiteral("EVENT.DB")).toStdString());
}

void HostBuilder::writeContacts(const std::vector<ContactSpec>& contacts, const QString& password)
{
    pdx::WriterOptions options;
    // The key is the first field, recno.
    options.keyFields = 1;
    options.password = password.toStdString();
    pdx::TableWriter w(HostLayout::contactFields(), options);
    for (const ContactSpec& c : contacts)
        w.addRecord({text(c.recno), text(c.db), text(c.company), text(c.lastName),
                     text(c.firstName), text(c.addr1), text(c.city), text(c.state), text(c.zip),
                     text(c.phone1), text(c.phone2), text(c.fax1)});
    w.write(QDir(dataDir()).filePath(QStringLiteral("CONTACT.DB")).toStdString());
}

void HostBuilder::writeDatabases(const QStringList& names)
{
    pdx::WriterOptions options;
    options.keyFields = 1;
    pdx::TableWriter w(HostLayout::databaseFields(), options);
    for (const QString& n : names)
        w.addRecord({text(n)});
    w.write(QDir(dataDir()).filePath(QStringLiteral("DATABASE.DB")).toStdString());
}

void HostBuilder::writeUsers(const QStringList& codes)
{
    pdx::TableWriter w(HostLayout::userFields());
    for (const QString& c : codes)
        w.addRecord({text(c), pdx::Null{}});
    w.write(QDir(dataDir()).filePath(QStringLiteral("USERDB.DB")).toStdString());
}

void HostBuilder::useSession(const QStringList& passwords) const
{
    // The reset goes first so that it cannot undo the settings below. Passwords given to the write
    // methods are not remembered; pass them in again.
    Session().reset();
    Session().setConfigDir(m_dir.path());
    for (const QString& p : passwords)
        Session().AddPassword(p);
}

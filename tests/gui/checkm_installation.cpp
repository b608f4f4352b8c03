/*
 * Builds a throwaway host installation on disk and points the process at it. The constructor makes
 * the directory the home and the session's configuration directory, the write methods turn plain
 * test structs into Paradox tables there, and the destructor undoes the redirection. The session
 * and the environment variable are shared by the whole process, so two installations must not
 * overlap unless they end in reverse order.
 */
#include "checkm_installation.h"

#include "HostLayout.h"

#include "paradox_writer/Writer.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "tables/Tables.h"

#include <QDir>
#include <QFile>

namespace {

// The tables take single-byte text, so characters outside Latin-1 do not survive.
std::string bytes(const QString& text)
{
    return text.toLatin1().toStdString();
}

} // namespace

TestInstallation::TestInstallation()
{
    // Taken before the variable is overwritten. The flag is needed because qgetenv gives an empty
    // array both for an unset and for an empty variable.
    m_hadHome = qEnvironmentVariableIsSet("VANTREL_HOME");
    m_oldHome = qgetenv("VANTREL_HOME");
    qputenv("VANTREL_HOME", QDir(m_dir.path()).absolutePath().toLocal8Bit());
    QFile ini(QDir(m_dir.path()).filePath(QStringLiteral("DBENGINE.INI")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[Aliases]\nMELDB=" + QDir(m_dir.path()).absolutePath().toLocal8Bit() + "\n");
    Session().reset();
    Session().setConfigDir(m_dir.path());
}

TestInstallation::~TestInstallation()
{
    // The session lets go first; m_dir removes the directory only after this body has run.
    Session().reset();
    if (m_hadHome)
        qputenv("VANTREL_HOME", m_oldHome);
    else
        qunsetenv("VANTREL_HOME");
}

QString TestInstallation::tablePath(const QString& name) const
{
    return QDir(m_dir.path()).filePath(name);
}

int TestInstallation::dayNumber(const QDate& date)
{
    // The added 1 makes the count start at one: 1 January of year 2 gives 365 + 1 = 366.
    return static_cast<int>(date.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1);
}

void TestInstallation::writeEvents(const std::vector<TestEvent>& events)
{
    pdx::TableWriter writer(HostLayout::eventFields(false));
    // Read once, so that all events of a call count from the same day even if midnight passes
    // meanwhile.
    const QDate today = QDate::currentDate();
    // Values are matched to the fields by position, so their order must follow
    // HostLayout::eventFields. The time goes in as milliseconds since midnight, 9:00 being
    // 32400000.
    for (const TestEvent& e : events)
        writer.addRecord({bytes(e.recno), bytes(e.who), bytes(e.type), bytes(e.summary),
                          std::string("Office"),
                          static_cast<std::int32_t>(dayNumber(today.addDays(e.dayOffset))),
                          static_cast<std::int32_t>(e.time.msecsSinceStartOfDay()),
                          std::int32_t{30}, e.completed});
    writer.write(tablePath(QStringLiteral("EVENT.DB")).toStdString());
}

void TestInstallation::writeContacts(const std::vector<TestContact>& contacts)
{
    pdx::WriterOptions options;
    // Contacts are keyed on the first field, the recno that events refer to.
    options.keyFields = 1;
    pdx::TableWriter writer(HostLayout::contactFields(), options);
    for (const TestContact& c : contacts)
        writer.addRecord({bytes(c.recno), bytes(c.db), bytes(c.company), bytes(c.lastName),
                          std::string("Ann"), std::string("1 Main St"), std::string("Springfield"),
                          std::string("IL"), std::string("62701"), std::string("555-0100"),
                          std::string("555-0101"), std::string("555-0102")});
    writer.write(tablePath(QStringLiteral("CONTACT.DB")).toStdString());
}

void TestInstallation::writeDatabases(const QStringList& names)
{
    pdx::WriterOptions options;
    options.keyFields = 1;
    pdx::TableWriter writer(HostLayout::databaseFields(), options);
    for (const QString& name : names)
        writer.addRecord({bytes(name)});
    writer.write(tablePath(QStringLiteral("DATABASE.DB")).toStdString());
}

void TestInstallation::writeUsers(const QStringList& codes)
{
    pdx::TableWriter writer(HostLayout::userFields());
    for (const QString& code : codes)
        writer.addRecord({bytes(code), std::string("Main")});
    writer.write(tablePath(QStringLiteral("USERDB.DB")).toStdString());
}

void TestInstallation::writeStandardTables()
{
    // The tables refer to each other by these texts: C1 and C2 join events to contacts, Alpha and
    // Beta name the databases, ABC and DEF the users. A change to one has to be made in its
    // partners too.
    writeContacts({{QStringLiteral("C1"), QStringLiteral("Alpha"), QStringLiteral("Acme"),
                    QStringLiteral("Smith")},
                   {QStringLiteral("C2"), QStringLiteral("Beta"), QStringLiteral("Bolt"),
                    QStringLiteral("Jones")}});
    writeEvents({{QStringLiteral("C1"), QStringLiteral("ABC"), 0, QTime(9, 0),
                  QStringLiteral("Call"), QStringLiteral("Call Smith")},
                 {QStringLiteral("C2"), QStringLiteral("DEF"), 0, QTime(10, 0),
                  QStringLiteral("Meeting"), QStringLiteral("Meet Jones")}});
    writeDatabases({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    writeUsers({QStringLiteral("ABC"), QStringLiteral("DEF")});
}

QString TestInstallation::settingsPath() const
{
    return SystemServices::settingsPath();
}

void TestInstallation::writeSettings(const QString& text)
{
    QFile file(settingsPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

QString TestInstallation::readSettings() const
{
    // A file that cannot be opened reads as empty text, the same as an empty file.
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString TestInstallation::setting(const QString& section, const QString& key) const
{
    return IniFile(settingsPath()).ReadString(section, key, QString());
}

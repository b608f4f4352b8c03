#pragma once

// Writes small host installations for tests: the four host tables with the host's field
// layout, and the engine configuration that points the alias at them.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <optional>
#include <vector>

struct EventSpec {
    QString recno;
    QString who;
    QString type = QStringLiteral("CALL");
    QString summary;
    std::optional<QString> where;
    std::optional<QDate> date;
    std::optional<QTime> time;
    std::optional<int> duration;
    std::optional<bool> completed;
};

struct ContactSpec {
    QString recno = {};
    QString db = {};
    QString company = {};
    QString lastName = {};
    QString firstName = {};
    QString addr1 = {}, city = {}, state = {}, zip = {}, phone1 = {}, phone2 = {}, fax1 = {};
};

class HostBuilder {
public:
    HostBuilder();

    QString dir() const { return m_dir.path(); } // installation directory, no trailing '/'
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }

    void writeEvents(const std::vector<EventSpec>& events, const QString& password = {});
    void writeContacts(const std::vector<ContactSpec>& contacts, const QString& password = {});
    void writeDatabases(const QStringList& names);
    void writeUsers(const QStringList& codes);
    // DBENGINE.INI: [Aliases] MELDB=data
    void writeAliasConfig();
    void writeFile(const QString& relativePath, const QByteArray& contents);

    // Session().reset() and pointed at this installation, with the given passwords.
    void useSession(const QStringList& passwords = {}) const;

private:
    QTemporaryDir m_dir;
};

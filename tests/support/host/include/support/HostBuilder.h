#pragma once

// Writes small host installations for tests: the four host tables with the host's field
// layout, the engine configuration that points the alias at them and, when the installation is
// the program's home, the program's settings file.

#include "support/PrintQString.h"
#include "support/ScopedEnv.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <memory>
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
    // The host's other fields: with either set in any event, the table gets all of them.
    std::optional<QString> memo;
    std::optional<QDateTime> added; // DateAdded and TimeAdded
    std::optional<QString> whoAdded;
};

// An event `dayOffset` days from today for 30 minutes in the "Office", not completed.
EventSpec dayEvent(const QString& recno, const QString& who, int dayOffset,
                   QTime time = QTime(9, 0), const QString& type = QStringLiteral("Call"),
                   const QString& summary = QStringLiteral("Summary"), bool completed = false);

struct ContactSpec {
    QString recno = {};
    QString db = {};
    QString company = {};
    QString lastName = {};
    QString firstName = {};
    QString addr1 = {}, city = {}, state = {}, zip = {}, phone1 = {}, phone2 = {}, fax1 = {};
};

// A contact named Ann with an address in Springfield and three numbers.
ContactSpec fullContact(const QString& recno, const QString& db, const QString& company,
                        const QString& lastName);

class HostBuilder {
public:
    // ProgramHome: the program's home (VANTREL_HOME) and the session point here while it lives.
    enum Home { TablesOnly, ProgramHome };
    explicit HostBuilder(Home home = TablesOnly);
    ~HostBuilder();
    HostBuilder(const HostBuilder&) = delete;
    HostBuilder& operator=(const HostBuilder&) = delete;

    QString dir() const { return m_dir.path(); } // installation directory, no trailing '/'
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }
    QString tablePath(const QString& name) const { return dataDir() + u'/' + name; }

    void writeEvents(const std::vector<EventSpec>& events, const QString& password = {});
    void writeContacts(const std::vector<ContactSpec>& contacts, const QString& password = {});
    void writeDatabases(const QStringList& names); // in the order given: pass them sorted
    void writeUsers(const QStringList& codes);     // one record each, in the order given
    // Contacts of "Alpha" and "Beta", an event of each for today, users ABC and DEF.
    void writeStandardTables();
    // DBENGINE.INI: [Aliases] MELDB=data
    void writeAliasConfig();
    void writeFile(const QString& relativePath, const QByteArray& contents);

    // Session().reset() and pointed at this installation, with the given passwords.
    void useSession(const QStringList& passwords = {}) const;

    // The program's settings file of a ProgramHome installation.
    QString settingsPath() const;
    void writeSettings(const QString& text); // the whole file
    QString readSettings() const;
    QString setting(const QString& section, const QString& key) const; // "" when missing

private:
    QTemporaryDir m_dir;
    std::unique_ptr<testsupport::ScopedEnv> m_home;
    mutable bool m_usedSession = false;
};

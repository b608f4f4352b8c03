#pragma once

// A small host installation in a temporary directory for the schedule window's tests: the four
// host tables, DBENGINE.INI with the MELDB alias, and the program's settings file. The session
// and VANTREL_HOME point there while it lives.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <ostream>
#include <vector>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

struct TestEvent {
    QString recno; // the contact's Recno
    QString who;   // user code, may be empty
    int dayOffset; // EventDate = today + dayOffset
    QTime time = QTime(9, 0);
    QString type = QStringLiteral("Call");
    QString summary = QStringLiteral("Summary");
    bool completed = false;
};

struct TestContact {
    QString recno;
    QString db;
    QString company;
    QString lastName;
};

class TestInstallation {
public:
    TestInstallation();
    ~TestInstallation();
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString tablePath(const QString& name) const;

    void writeEvents(const std::vector<TestEvent>& events);
    void writeContacts(const std::vector<TestContact>& contacts);
    void writeDatabases(const QStringList& names); // in the order given: pass them sorted
    void writeUsers(const QStringList& codes);     // one record each, in the order given
    // The four tables with a few events: contacts of "Alpha" and "Beta", users ABC and DEF.
    void writeStandardTables();

    QString settingsPath() const;
    void writeSettings(const QString& text); // the whole settings file
    QString readSettings() const;
    QString setting(const QString& section, const QString& key) const; // "" when missing

    static int dayNumber(const QDate& date); // Paradox date: 1 = 1 January of year 1

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    bool m_hadHome = false;
};

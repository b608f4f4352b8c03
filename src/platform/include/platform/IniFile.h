#pragma once

// An initialisation file: [Section] lines and key=value lines, section and key names matched
// without regard to letter case. Nothing is cached: each read looks at the file, each write
// reaches it at once. A write locks the file, reads it afresh, changes one key where it stands
// (or adds key, section and file) and replaces the file atomically, so two running copies
// never lose each other's keys and a crash never leaves half a file.

#include <QString>

class IniFile {
public:
    explicit IniFile(QString path);

    QString fileName() const { return m_path; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Returns false when the file could not be written (the reason is in lastError()). The first
    // failure of a run is also reported through IniFile::setWriteFailureHandler's handler.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);

    QString lastError() const { return m_lastError; }

    // Called once per run, on the first failed write, with a message naming the file.
    using FailureHandler = void (*)(const QString& message);
    static void setWriteFailureHandler(FailureHandler handler);
    static void resetFailureReport(); // tests: report the next failure again

private:
    QString m_path;
    QString m_lastError;
};

#pragma once

// An initialisation file: [Section] lines and key=value lines, section and key names matched
// without regard to letter case; blanks around the '=' and at the ends of a line belong to
// neither key nor value (a tab in a value does); a UTF-8 byte-order mark at the start belongs to
// no line and is kept. Nothing is cached: each read looks at the file, each write reaches it at
// once. A write locks the file, reads it afresh, changes one key where it stands (or adds key,
// section and file) and replaces the file atomically (SystemServices::replaceFile), so two
// running copies never lose each other's keys, and a crash or a full disk never leaves half a
// file.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class IniFile {
public:
    explicit IniFile(QString path);

    QString fileName() const { return m_path; }

    // A missing file gives the default; one that is there but cannot be read (no permission, no
    // regular file, far too large) throws ProgramError naming the file and the reason.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Returns false when the file could not be written or the value is refused (the reason is in
    // lastError()): a value must read back as itself, so it holds no line break and neither
    // begins nor ends with a blank. The first failure of a run is also reported through
    // IniFile::setWriteFailureHandler's handler.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    // Whether a value reads back as itself (no line break, no blank at either end).
    static bool readsBack(const QString& value);

    // The keys of the file as one look at it saw them. Writes change this copy only; they reach
    // the file through update().
    class Keys {
    public:
        Keys();
        ~Keys();
        Keys(const Keys&);
        Keys& operator=(const Keys&);
        Keys(Keys&&) noexcept;
        Keys& operator=(Keys&&) noexcept;

        QString ReadString(const QString& section, const QString& key, const QString& def) const;
        int ReadInteger(const QString& section, const QString& key, int def) const;
        // The keys and values of the first section of that name, in the file's order.
        std::vector<std::pair<QString, QString>> sectionKeys(const QString& section) const;
        // false, and nothing changed, for a value that would not read back as itself (a line
        // break anywhere, a blank at either end): update() then writes nothing at all.
        bool WriteString(const QString& section, const QString& key, const QString& value);
        bool WriteInteger(const QString& section, const QString& key, int value);

    private:
        friend class IniFile;
        struct Data;
        std::unique_ptr<Data> d;
    };

    // Every key at one look, for callers that read many (throws as ReadString does).
    Keys ReadAll() const;

    // Reads, decides and writes as one step under the file's lock: `change` sees the file as it
    // is, and no other writer (in this process or another one) changes it before what `change`
    // wrote is in the file. `change` returns false to leave the file as it is. Returns false when
    // the file could not be locked, read or written, or a value was refused (lastError(); the
    // file is then unchanged); true otherwise, also when `change` declined. Two copies that
    // share one settings file claim a day like this:
    //   bool claimed = false;
    //   ini.update([&](IniFile::Keys& keys) {
    //       if (keys.ReadString("System", "Today", {}) == todayText) return false;
    //       keys.WriteString("System", "Today", todayText);
    //       return claimed = true;
    //   });
    bool update(const std::function<bool(Keys&)>& change);

    QString lastError() const { return m_lastError; }
    // The last failure was another program holding the file's lock past the timeout: the file
    // itself can be written.
    bool lastFailureWasBusy() const { return m_busy; }

    // How long a write waits while another program holds the file's lock (10 s unless set);
    // 0 tries once.
    void setLockTimeout(int ms) { m_lockTimeoutMs = ms; }

    // For a caller that reports this file's failed writes itself, in its own words: they then
    // do not reach the run's failure handler, so the operator is not told twice.
    void setCallerReportsFailures(bool on) { m_callerReports = on; }

    // Called once per run, on the first failed write, with a message naming the file.
    using FailureHandler = void (*)(const QString& message);
    static void setWriteFailureHandler(FailureHandler handler);
    static void resetFailureReport(); // tests: report the next failure again

private:
    bool fail(const QString& reason);

    QString m_path;
    QString m_lastError;
    int m_lockTimeoutMs = 10000;
    bool m_callerReports = false;
    bool m_busy = false;
};

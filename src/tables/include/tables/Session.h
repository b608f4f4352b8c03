#pragma once

// The session that tables open in: the table passwords, the network and private directories,
// the aliases of DBENGINE.INI, and the states of the table files read, shared by every table
// open on the same file.

#include "paradox/Table.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using EngineError = pdx::Error;

namespace detail {
class Cells;
class TableData;
} // namespace detail

class TSession {
public:
    void AddPassword(const QString& password);
    // Both are fixed once the first table has been opened; setting them later is an error.
    void setNetFileDir(const QString& dir);
    QString NetFileDir() const { return m_netFileDir; }
    void setPrivateDir(const QString& dir);
    QString PrivateDir() const { return m_privateDir; }

    // The installation directory holding DBENGINE.INI ([Aliases] NAME=directory, relative paths
    // counting from it). VANTREL_ALIAS_<NAME> in the environment overrides the file.
    void setConfigDir(const QString& dir) { m_configDir = dir; }
    QString configDir() const { return m_configDir; }
    QString aliasDirectory(const QString& alias) const; // throws EngineError

    void setDefaultCodePage(int codePage) { m_defaultCodePage = codePage; }
    int defaultCodePage() const { return m_defaultCodePage; }

    // How long a reading waits for a table file that keeps changing before it fails (the
    // reader's default when unset). A reading that nobody waits for can give up sooner: a bound
    // set here is firm, whatever quiet the file has been learned to need.
    void setChangeBound(std::optional<std::chrono::milliseconds> bound) { m_changeBound = bound; }
    std::optional<std::chrono::milliseconds> changeBound() const { return m_changeBound; }
    // Where a table's warning goes (a code page that no converter knows, said once a run for
    // each table file): by default a line "vantrel: warning: ..." on stderr.
    void setWarningHandler(std::function<void(const QString&)> handler)
    {
        m_warn = std::move(handler);
    }

    // The current state of a table file, shared by every table open on it; read again only
    // when the file has changed since the last read. held: the fields read for every record
    // (all when absent); the others are read for the records asked for.
    std::shared_ptr<const detail::TableData> load(const QString& path,
                                                  const std::optional<QStringList>& held = {});
    std::shared_ptr<const detail::TableData>
    reloadIfChanged(const std::shared_ptr<const detail::TableData>& data);

    // Back to a new session: no passwords, directories, cache (tests and start-up).
    void reset();

private:
    detail::Cells readTable(const QString& path, const std::optional<QStringList>& held) const;

    std::vector<std::string> m_passwords;
    QString m_netFileDir;
    QString m_privateDir;
    QString m_configDir;
    int m_defaultCodePage = 1252;
    std::optional<std::chrono::milliseconds> m_changeBound;
    bool m_opened = false;
    QHash<QString, std::weak_ptr<const detail::TableData>> m_cache;
    std::function<void(const QString&)> m_warn;
    QSet<QString> m_warned; // the table files whose code page was told
    void warnOfCodePage(const detail::TableData& data);
};

// The program's one session.
TSession& Session();

#pragma once

// Follows the host's table files while the window is open: says when they have changed since
// the window last read them and have then stayed the same for a quiet interval, so that a host
// in the middle of writing one change is not read half-way. A file watcher notices local writes
// at once; a poll finds the writes that a watcher does not see (network shares).

#include "paradox/Table.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>
#include <vector>

class QFileSystemWatcher;

class HostWatch : public QObject {
    Q_OBJECT
public:
    explicit HostWatch(QObject* parent = nullptr);
    ~HostWatch() override;

    // The table files to follow (their memo files come with them); starts following.
    void follow(const QStringList& paths);
    void stop();
    // What the files hold now is what the window has read.
    void markRead();

    // Whether the files have stayed the same for the quiet interval, as probed now: a reading
    // begun now does not meet a host in the middle of writing, unless it starts again.
    bool filesQuiet();

    void setPollInterval(int ms) { m_poll.setInterval(ms); }
    // By default the quiet that a reading of the files needs (pdx::Table::quietNeeded), so that
    // the reading that follows the signal does not wait.
    int quietInterval() const { return quietMs(); }
    void setQuietInterval(int ms) { m_quietMs = ms; }
    // The files and directories watched now.
    QStringList watchedPaths() const;

signals:
    // The files differ from what was read and have been still for the quiet interval; said on
    // every poll until markRead.
    void settledChange();

private:
    using Stamps = std::vector<std::optional<pdx::ChangeStamp>>;
    Stamps probe() const;
    void check();
    void watchPaths();

    QStringList m_paths;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_poll;
    QElapsedTimer m_stillFor;
    Stamps m_seen, m_read;
    int m_quietMs = -1; // the readers'
    int quietMs() const;
};

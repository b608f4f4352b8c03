#include "schedulewindow/HostWatch.h"

#include "paradox/MemoFile.h"
#include "paradox/Table.h"
#include "platform/PathBytes.h"

#include <QFileSystemWatcher>

#include <algorithm>
#include <chrono>

HostWatch::HostWatch(QObject* parent) : QObject(parent)
{
    m_poll.setInterval(250);
    connect(&m_poll, &QTimer::timeout, this, &HostWatch::check);
}

HostWatch::~HostWatch() = default;

void HostWatch::follow(const QStringList& paths)
{
    m_paths = paths;
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        // A host that replaces a file ends the watch on it: the directory's change brings it
        // back. Either way the poll that follows notes the change.
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
            watchPaths();
            check();
        });
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
            watchPaths();
            check();
        });
    }
    watchPaths();
    markRead();
    m_poll.start();
}

void HostWatch::stop()
{
    m_poll.stop();
    if (m_watcher) {
        const QStringList watched = m_watcher->files() + m_watcher->directories();
        if (!watched.isEmpty())
            m_watcher->removePaths(watched);
    }
}

void HostWatch::watchPaths()
{
    QStringList wanted;
    for (const QString& path : m_paths) {
        wanted << path << SystemServices::absoluteDirectory(path);
        // The memo file the engine reads, in whatever letter case it has.
        if (const auto memo = pdx::MemoFile::locate(SystemServices::pathStdString(path)))
            wanted << SystemServices::absolutePath(SystemServices::pathFromBytes(memo->native()));
    }
    QStringList missing;
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    // Qt's watcher would look for other bytes than a name that is not UTF-8 has: such a file
    // is followed by the poll alone.
    const auto qtCanWatch = [](const QString& path) {
        return QByteArrayView(SystemServices::pathBytes(path)).isValidUtf8();
    };
    for (const QString& path : wanted)
        if (!watched.contains(path) && !missing.contains(path) && qtCanWatch(path) &&
            SystemServices::pathExists(path))
            missing << path;
    if (!missing.isEmpty())
        m_watcher->addPaths(missing);
}

QStringList HostWatch::watchedPaths() const
{
    return m_watcher ? m_watcher->files() + m_watcher->directories() : QStringList();
}

HostWatch::Stamps HostWatch::probe() const
{
    Stamps stamps;
    for (const QString& path : m_paths) {
        try {
            stamps.push_back(pdx::Table::probe(SystemServices::pathStdString(path)));
        } catch (const pdx::Error&) {
            stamps.push_back(std::nullopt); // gone for now: a state of its own
        }
    }
    return stamps;
}

void HostWatch::markRead()
{
    m_read = probe();
    m_seen = m_read;
    m_stillFor.start();
}

void HostWatch::check()
{
    Stamps now = probe();
    if (now != m_seen) {
        m_seen = std::move(now);
        m_stillFor.start();
        return;
    }
    if (m_seen != m_read && m_stillFor.elapsed() >= quietMs())
        emit settledChange();
}

bool HostWatch::filesQuiet()
{
    if (!m_stillFor.isValid())
        return true; // not following: nothing is known to be written
    Stamps now = probe();
    if (now != m_seen) {
        m_seen = std::move(now);
        m_stillFor.start();
        return false;
    }
    return m_stillFor.elapsed() >= quietMs();
}

int HostWatch::quietMs() const
{
    if (m_quietMs >= 0)
        return m_quietMs;
    std::chrono::milliseconds quiet{};
    for (const QString& path : m_paths)
        quiet = std::max(quiet, pdx::Table::quietNeeded(SystemServices::pathStdString(path)));
    return static_cast<int>(quiet.count());
}

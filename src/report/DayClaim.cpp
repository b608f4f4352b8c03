#include "report/DayClaim.h"

#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/IniFile.h"
#include "platform/PathBytes.h"
#include "platform/System.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString NotDone = QLatin1String(SettingsKeys::FalseText);

bool sameDay(const QString& stored, const QDate& today)
{
    if (stored.size() < 5)
        return false;
    // A stamp that is no date (a changed date format, a hand-edited file) counts as a day long
    // past, so the day's print still happens.
    const std::optional<QDate> printed = DateFormats::parseShortDate(stored, today);
    return printed && *printed == today;
}

} // namespace

// The holder's lock: a kernel lock on a file beside the claim, held while the print runs; it
// ends with the holder however the holder ends. The holder removes the file while it still
// holds it, so a copy that opened it before must open the new one: hence the check that the
// locked file is still the one the name leads to.
class DayClaim::HolderLock {
public:
    ~HolderLock() { release(); }
    enum class Taken { Yes, Held, Failed };
    Taken take(const QString& claimFile, QString& reason)
    {
        if (m_fd >= 0)
            return Taken::Yes;
        m_name = SystemServices::pathBytes(claimFile + QStringLiteral(".printing"));
        for (;;) {
            constexpr int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
            int fd = ::open(m_name.constData(), O_RDWR | flags, 0666);
            if (fd < 0 && errno == EACCES) // another user's, in a shared directory
                fd = ::open(m_name.constData(), O_RDONLY | flags, 0666);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                reason = QStringLiteral("cannot create the lock file %1: %2")
                             .arg(SystemServices::shownBytes(m_name),
                                  SystemServices::systemReason(errno));
                return Taken::Failed;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(fd);
                if (error == EWOULDBLOCK || error == EINTR)
                    return Taken::Held;
                reason = QStringLiteral("cannot lock %1: %2")
                             .arg(SystemServices::shownBytes(m_name),
                                  SystemServices::systemReason(error));
                return Taken::Failed;
            }
            struct stat locked {};
            struct stat named {};
            if (::fstat(fd, &locked) == 0 && ::lstat(m_name.constData(), &named) == 0 &&
                locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
                m_fd = fd;
                return Taken::Yes;
            }
            ::close(fd); // removed by its holder meanwhile: take the new one
        }
    }
    void release()
    {
        if (m_fd < 0)
            return;
        ::unlink(m_name.constData());
        ::close(m_fd);
        m_fd = -1;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
};

struct DayClaim::Result {
    enum Kind { Claimed, Already, Held, Failed } kind = Failed;
    QString reason;
    bool busy = false; // the file's lock was held too long: the file itself is writable
    QString holder;    // Held: who holds the day
};

DayClaim::DayClaim(QString settingsFile, QStringList stateFiles)
    : m_settingsFile(std::move(settingsFile)), m_stateFiles(std::move(stateFiles)),
      m_lock(std::make_unique<HolderLock>())
{
}

DayClaim::~DayClaim() = default;

QString DayClaim::holderText()
{
    return QStringLiteral("%1 pid %2 at %3")
        .arg(QSysInfo::machineHostName())
        .arg(QCoreApplication::applicationPid())
        .arg(QDateTime::currentDateTime().toString(Qt::ISODate));
}

QStringList DayClaim::userStateFiles()
{
    QStringList files;
    const SystemServices::Installation here = SystemServices::installation();
    if (here.kind == SystemServices::Installation::Kind::Portable) {
        QString user = SystemServices::userName();
        if (user.isEmpty())
            user = QStringLiteral("user");
        files << here.privateRoot + user + QStringLiteral(".state.INI");
    }
    QString state = SystemServices::pathFromEnvironment("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state)) {
        const QString home = SystemServices::pathFromEnvironment("HOME");
        state = (home.isEmpty() ? QDir::homePath() : QDir::cleanPath(home)) +
                QStringLiteral("/.local/state");
    }
    files << state + QStringLiteral("/vantrel/state.INI");
    return files;
}

DayClaim::Result DayClaim::claimIn(const QString& file, const QDate& today,
                                   const QString& todayText)
{
    IniFile ini(file);
    ini.setCallerReportsFailures(true); // the caller names the file and the reason
    QDeadlineTimer wait(m_holderWaitMs);
    for (;;) {
        Result result;
        std::optional<QString> previous;
        const bool written = ini.update([&](IniFile::Keys& keys) {
            const QString none = QStringLiteral("\n"); // no value read from a line holds one
            const QString stored = keys.ReadString(SettingsKeys::System, SettingsKeys::Today, none);
            const QString holder =
                keys.ReadString(SettingsKeys::System, SettingsKeys::TodayBy, QString());
            const bool unconfirmed = keys.ReadString(SettingsKeys::System, SettingsKeys::TodayDone,
                                                     QString()) == NotDone;
            const bool claimedToday = stored != none && sameDay(stored, today);
            if (claimedToday && !unconfirmed) {
                result.kind = Result::Already;
                return false;
            }
            QString why;
            switch (m_lock->take(file, why)) {
            case HolderLock::Taken::Held:
                // A live copy prints the day now (or a copy between claims): its outcome decides.
                result.kind = Result::Held;
                result.holder = holder;
                return false;
            case HolderLock::Taken::Failed:
                result.reason = why;
                return false;
            case HolderLock::Taken::Yes:
                break;
            }
            // Not printed today, or claimed by a holder that is gone without confirming.
            if (!claimedToday && stored != none)
                previous = stored;
            keys.WriteString(SettingsKeys::System, SettingsKeys::Today, todayText);
            keys.WriteString(SettingsKeys::System, SettingsKeys::TodayBy, m_holder);
            keys.WriteString(SettingsKeys::System, SettingsKeys::TodayDone, NotDone);
            result.kind = Result::Claimed;
            return true;
        });
        if (!written) {
            m_lock->release();
            result.kind = Result::Failed;
            result.reason = ini.lastError();
            result.busy = ini.lastFailureWasBusy();
            return result;
        }
        if (result.kind == Result::Failed && !result.reason.isEmpty())
            result.reason = QStringLiteral("Cannot write %1: %2").arg(file, result.reason);
        if (result.kind == Result::Claimed)
            m_previous = previous;
        if (result.kind != Result::Held || wait.hasExpired())
            return result;
        QThread::msleep(100);
    }
}

DayClaim::Outcome DayClaim::claim(const QDate& today, const QString& todayText)
{
    m_todayText = todayText;
    m_holder = holderText();
    auto decided = [&](const Result& r, const QString& file) {
        switch (r.kind) {
        case Result::Claimed:
            m_claimFile = file;
            return Outcome::Claimed;
        case Result::Already:
            return Outcome::AlreadyPrinted;
        case Result::Held:
            m_otherHolder = r.holder;
            return Outcome::AlreadyPrinted;
        case Result::Failed:
            break;
        }
        return Outcome::CannotClaim;
    };
    const Result inSettings = claimIn(m_settingsFile, today, todayText);
    if (inSettings.kind != Result::Failed || inSettings.busy) {
        if (inSettings.kind == Result::Failed)
            m_reason = inSettings.reason;
        return decided(inSettings, m_settingsFile);
    }
    // The settings file cannot be written. A day it records as printed still counts.
    try {
        const IniFile settings(m_settingsFile);
        const QString stored = settings.ReadString(SettingsKeys::System, SettingsKeys::Today, {});
        if (sameDay(stored, today) &&
            settings.ReadString(SettingsKeys::System, SettingsKeys::TodayDone, {}) != NotDone)
            return Outcome::AlreadyPrinted;
    } catch (const std::exception&) {
        // An unreadable settings file records nothing.
    }
    m_settingsFailure = inSettings.reason;
    m_reason = inSettings.reason;
    for (const QString& file : m_stateFiles) {
        SystemServices::makeDirectories(SystemServices::absoluteDirectory(file));
        const Result inState = claimIn(file, today, todayText);
        if (inState.kind != Result::Failed || inState.busy) {
            if (inState.kind == Result::Failed)
                m_reason += QStringLiteral("; ") + inState.reason;
            return decided(inState, file);
        }
        m_reason += QStringLiteral("; ") + inState.reason;
    }
    return Outcome::CannotClaim;
}

void DayClaim::confirm()
{
    if (m_claimFile.isEmpty())
        return;
    IniFile ini(m_claimFile);
    ini.update([&](IniFile::Keys& keys) {
        if (keys.ReadString(SettingsKeys::System, SettingsKeys::TodayBy, {}) != m_holder)
            return false;
        keys.WriteString(SettingsKeys::System, SettingsKeys::TodayDone,
                         QLatin1String(SettingsKeys::TrueText));
        return true;
    });
    m_lock->release();
    m_claimFile.clear();
}

void DayClaim::giveBack()
{
    if (m_claimFile.isEmpty())
        return;
    IniFile ini(m_claimFile);
    ini.setCallerReportsFailures(true); // the print's own error is what the operator hears
    // Unless another copy has claimed the day since.
    ini.update([&](IniFile::Keys& keys) {
        if (keys.ReadString(SettingsKeys::System, SettingsKeys::TodayBy, {}) != m_holder)
            return false;
        keys.WriteString(SettingsKeys::System, SettingsKeys::Today, m_previous.value_or(QString()));
        keys.WriteString(SettingsKeys::System, SettingsKeys::TodayBy, QString());
        keys.WriteString(SettingsKeys::System, SettingsKeys::TodayDone, QString());
        return true;
    });
    m_lock->release();
    m_claimFile.clear();
}

#include "platform/IniFile.h"

#include "platform/PathBytes.h"
#include "platform/System.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void printToStderr(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

std::atomic<IniFile::FailureHandler> g_failureHandler{&printToStderr};
std::atomic<bool> g_failureReported{false};

// One line of the file as bytes, without its line break; lines we do not change are written
// back byte for byte, whatever their encoding.
struct Line {
    QByteArray text;
    bool hasCr = false; // the line ended in CR LF
};

struct Content {
    QByteArray byteOrderMark; // written back as found
    std::vector<Line> lines;
    bool endsWithBreak = true; // the last line had a line break
};

// Some editors begin a UTF-8 file with one; it belongs to no line.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

Content splitLines(const QByteArray& data)
{
    Content c;
    if (data.isEmpty())
        return c;
    qsizetype start = 0;
    if (data.startsWith(kUtf8Bom)) {
        c.byteOrderMark = kUtf8Bom;
        start = c.byteOrderMark.size();
    }
    while (start < data.size()) {
        qsizetype nl = data.indexOf('\n', start);
        const qsizetype end = nl < 0 ? data.size() : nl;
        Line line;
        line.text = data.mid(start, end - start);
        if (nl >= 0 && line.text.endsWith('\r')) {
            line.text.chop(1);
            line.hasCr = true;
        }
        c.lines.push_back(std::move(line));
        if (nl < 0) {
            c.endsWithBreak = false;
            break;
        }
        start = nl + 1;
    }
    return c;
}

// Our own writes are UTF-8; a file from elsewhere may hold the old single-byte code page.
QString decode(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t';
}

// The section name when the line opens a section.
std::optional<QString> sectionName(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    if (!t.startsWith('['))
        return std::nullopt;
    qsizetype close = t.indexOf(']');
    if (close < 0)
        close = t.size();
    return decode(t.mid(1, close - 1).trimmed());
}

// Position of the '=' when the line is a key=value line (comments and plain text are not).
qsizetype equalsPos(const QByteArray& line)
{
    qsizetype i = 0;
    while (i < line.size() && isSpace(line[i]))
        ++i;
    if (i < line.size() && line[i] == ';')
        return -1;
    return line.indexOf('=', i);
}

QString keyName(const QByteArray& line, qsizetype eq)
{
    return decode(line.left(eq).trimmed());
}

// Blanks around the '=' and at the end of the line belong to neither key nor value, as in the
// platform's own files. Only blanks: a tab is part of the value.
QString valueOf(const QByteArray& line, qsizetype eq)
{
    qsizetype begin = eq + 1;
    qsizetype end = line.size();
    while (begin < end && line[begin] == ' ')
        ++begin;
    while (end > begin && line[end - 1] == ' ')
        --end;
    return decode(line.mid(begin, end - begin));
}

// Why a value written as given would not read back as itself; empty when it would.
QString unreadable(const QString& section, const QString& key, const QString& value)
{
    auto breaks = [](const QString& t) { return t.contains(u'\r') || t.contains(u'\n'); };
    if (breaks(section) || breaks(key))
        return QStringLiteral("a section or key name holds a line break");
    const QString where = QStringLiteral("the value of [%1] %2").arg(section, key);
    if (breaks(value))
        return where + QStringLiteral(" holds a line break");
    if (value.startsWith(u' ') || value.endsWith(u' '))
        return where + QStringLiteral(" begins or ends with a blank");
    return {};
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);

// The header line of the first section of that name (kNoSection when there is none) and the
// index just past its last line.
struct SectionRange {
    std::size_t header = kNoSection;
    std::size_t end = 0;
};

SectionRange findSection(const Content& c, const QString& section)
{
    SectionRange r;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        const auto name = sectionName(c.lines[i].text);
        if (!name)
            continue;
        if (r.header != kNoSection) {
            r.end = i;
            return r;
        }
        if (sameName(*name, section))
            r.header = i;
    }
    r.end = c.lines.size();
    return r;
}

std::optional<std::size_t> findKey(const Content& c, const SectionRange& r, const QString& key)
{
    for (std::size_t i = r.header + 1; i < r.end; ++i) {
        const qsizetype eq = equalsPos(c.lines[i].text);
        if (eq >= 0 && sameName(keyName(c.lines[i].text, eq), key))
            return i;
    }
    return std::nullopt;
}

// The whole file; nullopt when it does not exist. Throws, naming the file, when it cannot be
// read or is no regular file.
std::optional<QByteArray> readFile(const QString& path)
{
    return SystemServices::readSmallFile(path);
}

std::optional<QString> lookUp(const Content& c, const QString& section, const QString& key)
{
    const SectionRange r = findSection(c, section);
    if (r.header == kNoSection)
        return std::nullopt;
    const auto at = findKey(c, r, key);
    if (!at)
        return std::nullopt;
    const QByteArray& text = c.lines[*at].text;
    return valueOf(text, equalsPos(text));
}

std::optional<QString> lookUp(const QString& path, const QString& section, const QString& key)
{
    const auto data = readFile(path);
    if (!data)
        return std::nullopt;
    return lookUp(splitLines(*data), section, key);
}

// Decimal, or hexadecimal with the C prefix "0x" or the Pascal prefix "$"; an optional sign.
std::optional<int> parseInteger(const QString& value)
{
    QString t = value.trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    } else if (t.startsWith(u'$')) {
        base = 16;
        t.remove(0, 1);
    }
    // toLongLong would accept a second sign or blanks after the prefix; only digits may follow.
    if (t.isEmpty() || t.startsWith(u'-') || t.startsWith(u'+') || t.front().isSpace())
        return std::nullopt;
    bool ok = false;
    const qlonglong magnitude = t.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    const qlonglong v = negative ? -magnitude : magnitude;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(v);
}

QByteArray join(const Content& c)
{
    QByteArray out = c.byteOrderMark;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        out += c.lines[i].text;
        if (i + 1 < c.lines.size() || c.endsWithBreak)
            out += c.lines[i].hasCr ? "\r\n" : "\n";
    }
    return out;
}

// The file's own line ending: LF when its first line break is a bare LF, else CR LF (also for
// a new file).
bool usesCrLf(const Content& c)
{
    const bool hasBreak = c.lines.size() > 1 || (c.lines.size() == 1 && c.endsWithBreak);
    return !hasBreak || c.lines.front().hasCr;
}

void setValue(Content& c, const QString& section, const QString& key, const QString& value)
{
    const bool crlf = usesCrLf(c);
    const QByteArray valueBytes = value.toUtf8();
    auto newLine = [crlf](QByteArray text) { return Line{std::move(text), crlf}; };

    SectionRange r = findSection(c, section);
    if (r.header != kNoSection) {
        if (const auto at = findKey(c, r, key)) {
            Line& line = c.lines[*at];
            line.text = line.text.left(equalsPos(line.text) + 1) + valueBytes;
            return;
        }
    }
    // Whatever follows will need the last line closed.
    if (!c.lines.empty() && !c.endsWithBreak) {
        c.lines.back().hasCr = crlf;
        c.endsWithBreak = true;
    }
    const Line keyLine = newLine(key.toUtf8() + '=' + valueBytes);
    if (r.header == kNoSection) {
        c.lines.push_back(newLine('[' + section.toUtf8() + ']'));
        c.lines.push_back(keyLine);
        return;
    }
    // After the section's last non-blank line, so a blank line between sections stays between.
    std::size_t insertAt = r.end;
    while (insertAt > r.header + 1 && c.lines[insertAt - 1].text.trimmed().isEmpty())
        --insertAt;
    c.lines.insert(c.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), keyLine);
}

// The kernel's lock on a lock file beside the settings file: it ends with the process that
// holds it, however that process ends, so a lock file left behind by a killed copy is free at
// once. The file is removed while still locked; a copy that opened it before must then open
// the new one, hence the check that the locked file is still the one the name leads to.
class SettingsLock {
public:
    explicit SettingsLock(const QString& settingsPath)
        : m_name(SystemServices::pathBytes(settingsPath + QStringLiteral(".lock")))
    {
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    ~SettingsLock()
    {
        if (m_fd >= 0) {
            ::unlink(m_name.constData());
            ::close(m_fd);
        }
    }

    // `busy` tells a lock that another program holds from one that cannot be taken at all.
    bool acquire(int timeoutMs, QString& reason, bool& busy)
    {
        busy = false;
        const QString shown = SystemServices::shownBytes(m_name);
        QDeadlineTimer deadline(timeoutMs);
        // Short sleeps: two copies that write many keys one after the other take turns quickly.
        unsigned long sleepMs = 1;
        for (;;) {
            const int fd = openLockFile(reason);
            if (fd == kRetry)
                continue;
            if (fd < 0)
                return false;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                if (stillNamed(fd)) {
                    m_fd = fd;
                    return true;
                }
                ::close(fd);
                continue;
            }
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK && error != EINTR) {
                reason = QStringLiteral("cannot lock %1: %2")
                             .arg(shown, SystemServices::systemReason(error));
                return false;
            }
            if (deadline.hasExpired()) {
                busy = true;
                reason = QStringLiteral("another program holds its lock (%1)").arg(shown);
                return false;
            }
            QThread::msleep(sleepMs);
            sleepMs = std::min<unsigned long>(sleepMs * 2, 20);
        }
    }

private:
    static constexpr int kRetry = -2;

    int openLockFile(QString& reason)
    {
        const QString shown = SystemServices::shownBytes(m_name);
        constexpr int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::open(m_name.constData(), O_RDWR | flags, 0666);
        // Someone else's lock file in a shared directory: a read-only descriptor locks as well.
        if (fd < 0 && errno == EACCES)
            fd = ::open(m_name.constData(), O_RDONLY | flags, 0666);
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            // A symbolic link in the lock's place guards nothing; it is never followed.
            if (error == ELOOP && ::lstat(m_name.constData(), &st) == 0 && S_ISLNK(st.st_mode) &&
                ::unlink(m_name.constData()) == 0)
                return kRetry;
            if (error == EINTR)
                return kRetry;
            reason = QStringLiteral("cannot create the lock file %1: %2")
                         .arg(shown, SystemServices::systemReason(error));
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            reason = QStringLiteral("the lock file %1 is not a regular file").arg(shown);
            return -1;
        }
        return fd;
    }

    bool stillNamed(int fd) const
    {
        struct stat locked {};
        struct stat named {};
        return ::fstat(fd, &locked) == 0 && ::lstat(m_name.constData(), &named) == 0 &&
               locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
    }

    QByteArray m_name;
    int m_fd = -1;
};

} // namespace

struct IniFile::Keys::Data {
    Content content;
    bool changed = false;
    QString refused; // why a write was refused; the whole update then writes nothing
};

IniFile::Keys::Keys() : d(std::make_unique<Data>()) {}
IniFile::Keys::~Keys() = default;
IniFile::Keys::Keys(const Keys& other) : d(std::make_unique<Data>(*other.d)) {}
IniFile::Keys& IniFile::Keys::operator=(const Keys& other)
{
    *d = *other.d;
    return *this;
}
IniFile::Keys::Keys(Keys&&) noexcept = default;
IniFile::Keys& IniFile::Keys::operator=(Keys&&) noexcept = default;

QString IniFile::Keys::ReadString(const QString& section, const QString& key,
                                  const QString& def) const
{
    return lookUp(d->content, section, key).value_or(def);
}

int IniFile::Keys::ReadInteger(const QString& section, const QString& key, int def) const
{
    const auto text = lookUp(d->content, section, key);
    return text ? parseInteger(*text).value_or(def) : def;
}

std::vector<std::pair<QString, QString>> IniFile::Keys::sectionKeys(const QString& section) const
{
    std::vector<std::pair<QString, QString>> keys;
    const Content& c = d->content;
    const SectionRange r = findSection(c, section);
    if (r.header == kNoSection)
        return keys;
    for (std::size_t i = r.header + 1; i < r.end; ++i) {
        const QByteArray& text = c.lines[i].text;
        const qsizetype eq = equalsPos(text);
        if (eq >= 0)
            keys.emplace_back(keyName(text, eq), valueOf(text, eq));
    }
    return keys;
}

bool IniFile::Keys::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString why = unreadable(section, key, value);
    if (!why.isEmpty()) {
        if (d->refused.isEmpty())
            d->refused = why;
        return false;
    }
    setValue(d->content, section, key, value);
    d->changed = true;
    return true;
}

bool IniFile::Keys::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::readsBack(const QString& value)
{
    return unreadable(QStringLiteral("S"), QStringLiteral("K"), value).isEmpty();
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    return lookUp(m_path, section, key).value_or(def);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const auto text = lookUp(m_path, section, key);
    if (!text)
        return def;
    return parseInteger(*text).value_or(def);
}

IniFile::Keys IniFile::ReadAll() const
{
    Keys keys;
    if (const auto data = readFile(m_path))
        keys.d->content = splitLines(*data);
    return keys;
}

bool IniFile::fail(const QString& reason)
{
    m_lastError =
        QStringLiteral("Cannot write %1: %2").arg(SystemServices::shownPath(m_path), reason);
    if (!m_callerReports && !g_failureReported.exchange(true)) {
        if (const FailureHandler handler = g_failureHandler.load())
            handler(m_lastError);
    }
    return false;
}

bool IniFile::update(const std::function<bool(Keys&)>& change)
{
    QString reason;
    SettingsLock lock(m_path);
    m_busy = false;
    if (!lock.acquire(m_lockTimeoutMs, reason, m_busy))
        return fail(reason);

    Keys keys;
    try {
        if (const auto data = readFile(m_path))
            keys.d->content = splitLines(*data);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    const bool wanted = change(keys);
    if (!keys.d->refused.isEmpty())
        return fail(keys.d->refused);
    if (!wanted || !keys.d->changed) {
        m_lastError.clear();
        return true;
    }

    if (!SystemServices::replaceFile(m_path, join(keys.d->content), reason))
        return fail(reason);
    m_lastError.clear();
    return true;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    return update([&](Keys& keys) {
        keys.WriteString(section, key, value);
        return true;
    });
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

void IniFile::setWriteFailureHandler(FailureHandler handler)
{
    g_failureHandler.store(handler ? handler : &printToStderr);
}

void IniFile::resetFailureReport()
{
    g_failureReported.store(false);
}

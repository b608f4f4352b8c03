/*
 * Carries file names between the system's raw bytes and QString without losing any, and builds the
 * path and directory helpers on that pair. pathFromBytes decodes well-formed UTF-8 and turns every
 * other byte into a lone low surrogate; pathBytes turns it back just before a system call. A
 * QString that came from here must therefore go back through pathBytes, since an ordinary UTF-8
 * conversion would not restore the escaped bytes.
 */
#include "platform/PathBytes.h"

#include "platform/System.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SystemServices {
namespace {

constexpr char16_t kEscapeBase = 0xDC00; // a byte b >= 0x80 stands as U+DC00 + b

bool continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of `rest` (the table of the
// Unicode standard: no overlong forms, no surrogates, nothing above U+10FFFF), 0 for none.
int sequenceLength(const unsigned char* rest, qsizetype left)
{
    const unsigned char lead = rest[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    // The range allowed for the second byte, narrowed below for four leads. ED A0 80 would decode
    // to the surrogate U+D800, so ED stops at 9F; E0 9F BF would be an overlong U+07FF, so E0
    // starts at A0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of the input is refused before
    // rest[1] is read.
    if (left < length || rest[1] < low || rest[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (!continuation(rest[i]))
            return 0;
    return length;
}

// Checks nothing itself: `length` must come from sequenceLength for the same bytes. E2 82 AC gives
// 0x2000 + 0x80 + 0x2C = U+20AC.
char32_t decoded(const unsigned char* s, int length)
{
    switch (length) {
    case 1:
        return s[0];
    case 2:
        return (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    case 3:
        return (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    default:
        return (char32_t(s[0] & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) |
               (char32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    }
}

void appendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

QString pathFromBytes(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const int length = sequenceLength(s + i, size - i);
        if (length == 0) {
            // ASCII has length 1, so the byte here is at least 0x80 and FF becomes U+DCFF. Moving
            // on by a single byte lets a good sequence right after a bad byte still be decoded.
            text += QChar(char16_t(kEscapeBase + s[i]));
            ++i;
            continue;
        }
        const char32_t c = decoded(s + i, length);
        if (c < 0x10000) {
            text += QChar(char16_t(c));
        } else {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        }
        i += length;
    }
    return text;
}

QByteArray pathBytes(QStringView path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // Pairs go first because their low half can look like an escape: U+10080 is D800 DC80, and
        // DC80 on its own would become the byte 80.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() &&
            QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            bytes += char(unit - kEscapeBase);
        } else {
            // Any other lone surrogate (no name read from the system holds one) keeps its
            // three bytes, which read back as three escaped bytes rather than as itself.
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

std::string pathStdString(QStringView path)
{
    return pathBytes(path).toStdString();
}

// For messages, not for opening files: a name with the stray byte E9 is shown with \xe9 in its
// place.
QString shownPath(const QString& path)
{
    const QByteArray bytes = pathBytes(path);
    return QByteArrayView(bytes).isValidUtf8() ? path : shownBytes(bytes);
}

QString currentDirectory()
{
    // ERANGE means the buffer was too small, so it doubles: 4096, 8192 and so on. Any other error
    // gives an empty path.
    for (std::size_t size = 4096;; size *= 2) {
        std::vector<char> buffer(size);
        if (::getcwd(buffer.data(), buffer.size()))
            return pathFromBytes(QByteArrayView(buffer.data()));
        if (errno != ERANGE)
            return {};
    }
}

QString absolutePath(const QString& path)
{
    if (path.isEmpty())
        return {};
    // cleanPath works on the text alone: /a/b/../c becomes /a/c even where b is a symbolic link.
    QString absolute =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : currentDirectory() + u'/' + path);
    // As Qt gives it: a name that ends in a slash keeps it.
    if (path.endsWith(u'/') && !absolute.endsWith(u'/'))
        absolute += u'/';
    return absolute;
}

QString absoluteDirectory(const QString& path)
{
    const QString absolute = absolutePath(path);
    const qsizetype slash = absolute.lastIndexOf(u'/');
    if (slash < 0)
        return absolute;
    // /usr/bin/x gives /usr/bin, while /x keeps the root slash instead of becoming empty.
    return slash == 0 ? QStringLiteral("/") : absolute.left(slash);
}

QString absolutePathIn(const QString& base, const QString& path)
{
    if (QDir::isAbsolutePath(path))
        return path;
    // absolutePath returns nothing for an empty base, so "." stands in for the current directory.
    // The joined result is not cleaned; a caller that needs that does it afterwards.
    QString dir = absolutePath(base.isEmpty() ? QStringLiteral(".") : base);
    if (path.isEmpty())
        return dir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + path;
}

// stat follows links, so a dangling link counts as absent, as does a path that cannot be examined.
bool pathExists(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && ::stat(pathBytes(path).constData(), &info) == 0;
}

bool isDirectory(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && ::stat(pathBytes(path).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

bool makeDirectories(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray bytes = pathBytes(QDir::cleanPath(path));
    // Starting at 1 skips the root slash: /a/b/c makes /a, then /a/b, and the whole path after the
    // loop. The mkdir results are ignored because existing parents fail too; the closing
    // isDirectory decides.
    for (qsizetype slash = bytes.indexOf('/', 1); slash > 0; slash = bytes.indexOf('/', slash + 1))
        ::mkdir(bytes.left(slash).constData(), 0777);
    ::mkdir(bytes.constData(), 0777);
    return isDirectory(path);
}

QStringList fileNamesIn(const QString& dir)
{
    QStringList names;
    const int dirFd = ::open(pathBytes(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return names;
    // On success the listing owns dirFd and closedir closes it, so only the failure branch closes
    // it directly.
    DIR* listing = ::fdopendir(dirFd);
    if (!listing) {
        ::close(dirFd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info {};
        // Flag 0 follows links: a link to a regular file is listed, a subdirectory is not.
        if (::fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
            names << pathFromBytes(QByteArrayView(entry->d_name));
    }
    ::closedir(listing);
    // Names equal but for case fall back to an exact comparison, so the order does not depend on
    // how readdir returned them.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

int openPath(const QString& path, int flags, mode_t mode)
{
    return ::open(pathBytes(path).constData(), flags, mode);
}

// Removes a symbolic link itself, not the file it leads to.
bool removePath(const QString& path)
{
    return ::unlink(pathBytes(path).constData()) == 0;
}

} // namespace SystemServices

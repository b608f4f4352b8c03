#include "report/PdfFileSurface.h"

#include "platform/PathBytes.h"
#include "platform/System.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kBlock = 256 * 1024;

} // namespace

PdfFileSurface::CheckedFile::~CheckedFile()
{
    release();
}

bool PdfFileSurface::CheckedFile::openOn(int fd)
{
    m_fd = fd;
    m_error = 0;
    m_block.clear();
    m_block.reserve(kBlock);
    return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 PdfFileSurface::CheckedFile::writeData(const char* data, qint64 size)
{
    if (m_error != 0)
        return -1;
    m_block.append(data, static_cast<qsizetype>(size));
    if (m_block.size() >= kBlock && !drain())
        return -1;
    return size;
}

bool PdfFileSurface::CheckedFile::drain()
{
    const char* at = m_block.constData();
    qsizetype left = m_block.size();
    while (left > 0 && m_error == 0) {
        const ssize_t n = ::write(m_fd, at, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_error = n < 0 ? errno : ENOSPC;
        else {
            at += n;
            left -= n;
        }
    }
    m_block.clear();
    return m_error == 0;
}

bool PdfFileSurface::CheckedFile::finish()
{
    if (!drain())
        return false;
    if (::fsync(m_fd) != 0 && errno != EINVAL)
        m_error = errno;
    return m_error == 0;
}

void PdfFileSurface::CheckedFile::release()
{
    if (isOpen())
        close();
    if (m_fd >= 0 && ::close(m_fd) != 0 && m_error == 0 && errno != EINTR)
        m_error = errno; // a file system that writes at close (NFS) says so here
    m_fd = -1;
}

PdfFileSurface::PdfFileSurface(const QString& file, int dotsPerInch, QPageSize::PageSizeId paper)
    : PdfFileSurface(std::make_unique<Writer>(), file, dotsPerInch, paper)
{
}

PdfFileSurface::PdfFileSurface(std::unique_ptr<Writer> writer, const QString& file, int dotsPerInch,
                               QPageSize::PageSizeId paper)
    : PainterSurface(writer->writer), m_writer(std::move(writer)), m_file(file)
{
    QPdfWriter& w = m_writer->writer;
    w.setResolution(dotsPerInch);
    w.setCreator(QStringLiteral("Vantrel"));
    w.setPageLayout(QPageLayout(QPageSize(paper), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                QPageLayout::Inch));
}

PdfFileSurface::~PdfFileSurface()
{
    // The painter must let go of the writer before the writer goes.
    abortJob();
}

void PdfFileSurface::fail(const QString& reason)
{
    discard();
    // As every other file error reads: "Cannot write FILE: No such file or directory".
    QString why = reason;
    if (!why.isEmpty())
        why[0] = why[0].toUpper();
    throw ReportError(("Cannot write " +
                       SystemServices::shownPath(SystemServices::absolutePath(m_file)) + ": " + why)
                          .toStdString());
}

void PdfFileSurface::discard()
{
    m_writer->out.release();
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

void PdfFileSurface::beginJob(const QString& title)
{
    // The pages go to a file of no name in the target's directory where the file system has
    // them (a kill then leaves nothing behind), else to a hidden file beside the target; it
    // takes the target's name only when every byte is on the disk. A print that fails leaves
    // no file, and an old one stays as it was.
    const QFileInfo target(m_file); // for its name alone: Qt's absolute paths lose bytes
    const QString targetDir = SystemServices::absoluteDirectory(m_file);
    const QByteArray dir = SystemServices::pathBytes(targetDir);
    m_unnamed = true;
    int fd = ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        m_unnamed = false;
        m_temporary = SystemServices::pathBytes(QDir(targetDir).filePath(
            QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
        fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            m_temporary.clear();
            fail(SystemServices::systemReason(error));
        }
        // As a new file would be made: mkostemp makes it private.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (!m_writer->out.openOn(fd))
        fail(QStringLiteral("the file could not be opened for writing"));
    try {
        PainterSurface::beginJob(title);
    } catch (const ReportError&) {
        fail(QStringLiteral("the PDF writer could not start"));
    }
}

void PdfFileSurface::endJob()
{
    CheckedFile& out = m_writer->out;
    const auto reason = [&out] {
        return out.firstError() ? SystemServices::systemReason(out.firstError())
                                : QStringLiteral("the PDF writer failed");
    };
    try {
        PainterSurface::endJob();
    } catch (const ReportError&) {
        fail(reason());
    }
    // A write that failed on the way (a full disk, a file-size limit) stays recorded.
    if (out.firstError() != 0 || !out.finish())
        fail(reason());
    const QFileInfo target(m_file); // for its name alone: Qt's absolute paths lose bytes
    const QString targetDir = SystemServices::absoluteDirectory(m_file);
    if (m_unnamed) {
        // A name beside the target first: a link cannot replace a file, a rename can.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(out.handle());
        for (int attempt = 0; m_temporary.isEmpty(); ++attempt) {
            QByteArray name = SystemServices::pathBytes(QDir(targetDir).filePath(
                QStringLiteral(".%1.%2.%3").arg(target.fileName()).arg(::getpid()).arg(attempt)));
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                m_temporary = name;
            else if (errno != EEXIST || attempt > 100)
                fail(SystemServices::systemReason(errno));
        }
    }
    out.release();
    if (out.firstError() != 0)
        fail(reason());
    const QByteArray final = SystemServices::pathBytes(SystemServices::absolutePath(m_file));
    if (::rename(m_temporary.constData(), final.constData()) != 0)
        fail(SystemServices::systemReason(errno));
    m_temporary.clear();
    const QByteArray dir = SystemServices::pathBytes(targetDir);
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void PdfFileSurface::abortJob()
{
    PainterSurface::abortJob();
    discard();
}

QPageSize::PageSizeId pdfPaper(std::optional<QPageSize::PageSizeId> paper, const QLocale& locale)
{
    if (paper)
        return *paper;
    // Letter where it is the paper of the land, and for the C locale, which names none.
    switch (locale.territory()) {
    case QLocale::UnitedStates:
    case QLocale::Canada:
    case QLocale::AnyTerritory:
        return QPageSize::Letter;
    default:
        return QPageSize::A4;
    }
}

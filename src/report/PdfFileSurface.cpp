#include "report/PdfFileSurface.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>

namespace {

// The PDF writer does not say why it could not open its file; opening it again the same way
// does ("No such file or directory", "Permission denied"). Empty when it opens now: a file
// that this made is removed again.
QString openFailure(const QString& path)
{
    const bool existed = QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return file.errorString();
    file.close();
    if (!existed)
        QFile::remove(path);
    return {};
}

} // namespace

PdfFileSurface::PdfFileSurface(const QString& file, int dotsPerInch, QPageSize::PageSizeId paper)
    : PdfFileSurface(std::make_unique<Writer>(file), file, dotsPerInch, paper)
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

void PdfFileSurface::beginJob(const QString& title)
{
    try {
        PainterSurface::beginJob(title);
    } catch (const ReportError&) {
        const QString file = QFileInfo(m_file).absoluteFilePath();
        const QString reason = openFailure(m_file);
        throw ReportError((reason.isEmpty()
                               ? "Cannot write " + file + "."
                               : QStringLiteral("Cannot write %1: %2").arg(file, reason))
                              .toStdString());
    }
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

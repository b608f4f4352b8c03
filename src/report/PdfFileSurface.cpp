#include "report/PdfFileSurface.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>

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
        throw ReportError(
            ("Cannot write " + QFileInfo(m_file).absoluteFilePath() + ".").toStdString());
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

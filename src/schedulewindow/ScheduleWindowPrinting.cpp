/*
 * Connects the schedule window to its print job and makes a printout that goes to a PDF file
 * appear whole or not at all. The job gets its printers through a wrapper, which puts each surface
 * it hands out inside another that passes the drawing calls on. Between beginJob and endJob the
 * printer writes to a temporary file, which is renamed to the chosen name at the end and removed
 * when the job fails or is aborted. FrmCheckPrinting answers the job's questions from the window's
 * tables and controls.
 */
#include "schedulewindow/ScheduleWindowPrinting.h"

#include "printdevice/PrinterSurface.h"
#include "printdevice/QtPrinterAccess.h"
#include "schedulewindow/ScheduleWindow.h"
#include "widgets/SortedListBox.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// A job on a printer whose output is a file (the print dialog's "Print to file"): the pages go
// to a new file beside it, which takes the file's name only when the job has ended well, so a
// job that fails leaves no file, and an earlier file of that name stays as it was.
class WholeFileSurface : public ReportSurface {
public:
    explicit WholeFileSurface(std::unique_ptr<ReportSurface> inner) : m_inner(std::move(inner)) {}
    // Covers a job dropped without endJob or abortJob; after either of them m_part is empty and
    // nothing is removed.
    ~WholeFileSurface() override { dropPart(); }

    void beginJob(const QString& title) override
    {
        // A surface of another kind gives null here, so m_part stays empty and the job is only
        // passed through.
        auto* printer = dynamic_cast<PrinterSurface*>(m_inner.get());
        if (printer && printer->printer().outputFormat() == QPrinter::PdfFormat &&
            !printer->printer().outputFileName().isEmpty()) {
            m_target = printer->printer().outputFileName();
            const QFileInfo target(m_target);
            // In the target's own directory, so that the rename in endJob stays within one file
            // system: plan.pdf is written as something like .plan.pdf.k3TzQa.
            QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                QStringLiteral(".XXXXXX"));
            // Otherwise the file would be deleted when `part` leaves this block, before the
            // printer has written to it.
            part.setAutoRemove(false);
            if (!part.open())
                throw ReportError((QStringLiteral("Cannot write ") + m_target +
                                   QStringLiteral(": ") + part.errorString())
                                      .toStdString());
            m_part = part.fileName();
            part.close();
            printer->printer().setOutputFileName(m_part);
        }
        try {
            m_inner->beginJob(title);
        } catch (...) {
            dropPart();
            throw;
        }
    }
    void newPage() override { m_inner->newPage(); }
    void endJob() override
    {
        try {
            // Must come before the rename, so that the file is finished when it takes the chosen
            // name.
            m_inner->endJob();
        } catch (...) {
            dropPart();
            throw;
        }
        if (m_part.isEmpty())
            return;
        // The mode a new file of the user's would have (the temporary file is private).
        const mode_t mask = ::umask(0);
        ::umask(mask);
        const QByteArray part = QFile::encodeName(m_part);
        // A mask of 022 gives mode 0644. The mode is set first, so the file never stands under its
        // final name with the private one; if that fails the rename is skipped and errno is still
        // chmod's. The rename replaces an earlier file in one step.
        if (::chmod(part.constData(), 0666 & ~mask) != 0 ||
            std::rename(part.constData(), QFile::encodeName(m_target).constData()) != 0) {
            // Read before dropPart, whose file removal may change errno.
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            dropPart();
            throw ReportError(
                (QStringLiteral("Cannot write ") + m_target + QStringLiteral(": ") + reason)
                    .toStdString());
        }
        // The file now bears its final name, so the destructor has nothing left to drop.
        m_part.clear();
    }
    void abortJob() override
    {
        m_inner->abortJob();
        dropPart();
    }

    QSizeF paperSize() const override { return m_inner->paperSize(); }
    double dotsPerInchX() const override { return m_inner->dotsPerInchX(); }
    double dotsPerInchY() const override { return m_inner->dotsPerInchY(); }
    QFontMetricsF fontMetrics(const QFont& font) const override
    {
        return m_inner->fontMetrics(font);
    }
    void drawText(const QString& text, const QFont& font, const QColor& colour, QPointF at) override
    {
        m_inner->drawText(text, font, colour, at);
    }
    void drawRule(QPointF from, QPointF to, const RulePen& pen) override
    {
        m_inner->drawRule(from, to, pen);
    }
    void shadeBox(const QRectF& box, int percent) override { m_inner->shadeBox(box, percent); }

private:
    void dropPart()
    {
        if (m_part.isEmpty())
            return;
        QFile::remove(m_part);
        // Makes a second call do nothing, as when the destructor follows abortJob.
        m_part.clear();
    }

    std::unique_ptr<ReportSurface> m_inner;
    QString m_target; // the file the operator chose
    QString m_part;   // the file written until the job has ended
};

// The window's printers, each job's file written whole or not at all.
class WholeFilePrinters : public PrinterAccess {
public:
    explicit WholeFilePrinters(PrinterAccess& printers) : m_printers(printers) {}
    std::unique_ptr<ReportSurface> currentPrinter() override
    {
        return wrap(m_printers.currentPrinter());
    }
    std::unique_ptr<ReportSurface> choosePrinter() override
    {
        return wrap(m_printers.choosePrinter());
    }

private:
    static std::unique_ptr<ReportSurface> wrap(std::unique_ptr<ReportSurface> surface)
    {
        // No printer stays null for the caller; a wrapper around null would look like a usable
        // surface.
        if (!surface)
            return nullptr;
        return std::make_unique<WholeFileSurface>(std::move(surface));
    }
    PrinterAccess& m_printers;
};

} // namespace

// Without `printers` the window gets Qt's own access. m_wholeFiles refers to *m_printers and m_job
// to *m_wholeFiles, so the class must declare them in that order. The window must outlive this
// object, which keeps references to it.
FrmCheckPrinting::FrmCheckPrinting(TFrmCheck& window, std::unique_ptr<PrinterAccess> printers)
    : m_window(window),
      m_printers(printers ? std::move(printers) : std::make_unique<QtPrinterAccess>(&window)),
      m_wholeFiles(std::make_unique<WholeFilePrinters>(*m_printers)),
      m_events(window.TblEvents, [&window] { return window.EventIsOkToShow(); }),
      m_job(*this, *m_wholeFiles)
{
}

FrmCheckPrinting::~FrmCheckPrinting() = default;

QString FrmCheckPrinting::AutoPrintValue() const
{
    return m_window.AutoPrintValue;
}

int FrmCheckPrinting::dayCount() const
{
    return m_window.SpinEdit1->value();
}

void FrmCheckPrinting::turnFilterOn(int days)
{
    m_window.turnFilterOn(days);
}

int FrmCheckPrinting::eventCount()
{
    return m_window.TblEvents.RecordCount();
}

void FrmCheckPrinting::TblEventsFirst()
{
    m_window.TblEvents.First();
}

void FrmCheckPrinting::closeWindow()
{
    m_window.close();
}

// Uses caption() and not Panel1's text, which can carry an added note on the time of the reading.
CalendarHeading FrmCheckPrinting::calendarHeading()
{
    return {m_window.caption(), int(m_window.ListBox1->entries().size()),
            m_window.ComboUsers->currentText()};
}

#pragma once

// The report surface on a PDF file with no printer involved: US Letter (or the size given),
// portrait, full page at 1200 dots per inch, written whole or not at all.

#include "report/PainterSurface.h"

#include <QIODevice>
#include <QLocale>
#include <QPageSize>
#include <QPdfWriter>

#include <memory>
#include <optional>

// A PDF's paper: the one given, else the locale's (A4 outside the US and Canada).
QPageSize::PageSizeId pdfPaper(std::optional<QPageSize::PageSizeId> paper,
                               const QLocale& locale = QLocale::system());

class PdfFileSurface : public PainterSurface {
public:
    explicit PdfFileSurface(const QString& file, int dotsPerInch = 1200,
                            QPageSize::PageSizeId paper = QPageSize::Letter);
    ~PdfFileSurface() override;

    // The job is written to a temporary file beside the one named and takes the file's name
    // only when every byte reached the disk (the writer's end, every write, the flush and the
    // file's sync). Any failure throws ReportError naming the file and the reason, and leaves
    // no file behind (an old one stays as it was).
    void beginJob(const QString& title) override;
    void endJob() override;
    void abortJob() override;

private:
    // The file's bytes, written in blocks with every write checked; the first error is kept
    // (a writer does not look at the result of its writes).
    class CheckedFile : public QIODevice {
    public:
        ~CheckedFile() override;
        bool openOn(int fd);
        bool finish();  // the last block written and the file flushed to the disk
        void release(); // closes the descriptor
        int handle() const { return m_fd; }
        int firstError() const { return m_error; }

    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char* data, qint64 size) override;

    private:
        bool drain();
        int m_fd = -1;
        int m_error = 0;
        QByteArray m_block;
    };
    // Created before the painter surface uses it.
    struct Writer {
        Writer() : writer(&out) {}
        CheckedFile out;
        QPdfWriter writer;
    };
    PdfFileSurface(std::unique_ptr<Writer> writer, const QString& file, int dotsPerInch,
                   QPageSize::PageSizeId paper);
    [[noreturn]] void fail(const QString& reason);
    void discard();

    std::unique_ptr<Writer> m_writer;
    QString m_file;
    QByteArray m_temporary; // the named file being written, until it is renamed
    bool m_unnamed = false; // written to a file without a name until it is done
};

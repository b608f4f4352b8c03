// The calendar printed on a real print queue: a private CUPS server with a virtual PDF printer
// (cups-pdf) as the default printer. Needs root, cupsd and cups-pdf; skips otherwise.

#include "printdevice/PrinterSurface.h"
#include "printdevice/QtPrinterAccess.h"
#include "report/PrintJob.h"
#include "support/EventList.h"
#include "support/PrintingFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Runs a private cupsd from a temporary directory, prints a calendar through it twice and counts
// the pages of the PDF files that come out. SetUp checks what the machine offers, then startServer
// writes the configuration, waits for the server's socket, creates the queue and points this
// process at it; only after that may anything be printed. Printing merely hands a job to the
// spooler, so the test polls the output directory until the files are complete. TearDown stops the
// server and removes the one file written outside the temporary directory.
const QString Cupsd = "/usr/sbin/cupsd";
const QString CupsPdfBackend = "/usr/lib/cups/backend/cups-pdf";
const QString CupsPdfPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
const QString Queue = "VantrelPDF";

// Gives false when the file cannot be opened or the write fails. The file is closed on return, so
// its text is on disk before a server started afterwards reads it.
bool writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

// Gives -1 when pdfinfo prints no page count, as for a file that is still being written;
// waitForOutput relies on this to tell finished files from partial ones.
int pdfPages(const QString& pdf)
{
    QProcess p;
    p.start("pdfinfo", {pdf});
    p.waitForFinished(30000);
    const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(p.readAllStandardOutput());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

class CupsQueueTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does. It therefore finds no running server and an empty m_instanceConf.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run a CUPS server with the cups-pdf backend";
        for (const QString& needed : {Cupsd, CupsPdfBackend, CupsPdfPpd})
            if (!QFileInfo::exists(needed))
                GTEST_SKIP() << needed.toStdString()
                             << " is missing (install cups and printer-driver-cups-pdf)";
        // These two are looked up in PATH because they are started by bare name below.
        if (QStandardPaths::findExecutable("lpadmin").isEmpty() ||
            QStandardPaths::findExecutable("pdfinfo").isEmpty())
            GTEST_SKIP() << "lpadmin (cups-client) or pdfinfo (poppler-utils) is missing";
        ASSERT_TRUE(m_dir.isValid());
        // Must stay the last step: a failed ASSERT inside leaves only startServer, and SetUp would
        // carry on with whatever followed.
        startServer();
    }

    void TearDown() override
    {
        // The server gets ten seconds to end on request before it is killed. The second wait
        // collects the process, so it is gone before the directory it works in is removed.
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(10000))
                m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
        }
        if (!m_instanceConf.isEmpty())
            QFile::remove(m_instanceConf);
    }

    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

    void startServer()
    {
        const QString d = m_dir.path();
        // Filters run as the lp user: they must reach the directory and write temporary files.
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
        for (const char* sub : {"spool", "cache", "state", "log", "tmp", "out", "pdfspool"})
            ASSERT_TRUE(QDir(d).mkpath(sub));
        // The sticky, world-writable mode of a normal /tmp. QFile's permission flags have no
        // sticky bit, so chmod sets it.
        ASSERT_EQ(::chmod(path("tmp").toLocal8Bit().constData(), 01777), 0);
        // A single arg() fills every %1, so the spool, cache, state, temporary files and logs all
        // go below the test's directory. Only the programs and shared data are the system's own.
        ASSERT_TRUE(writeFile(path("cups-files.conf"), QString("ServerRoot %1\n"
                                                               "RequestRoot %1/spool\n"
                                                               "TempDir %1/tmp\n"
                                                               "CacheDir %1/cache\n"
                                                               "StateDir %1/state\n"
                                                               "ErrorLog %1/log/error_log\n"
                                                               "AccessLog %1/log/access_log\n"
                                                               "PageLog %1/log/page_log\n"
                                                               "Printcap %1/printcap\n"
                                                               "ServerBin /usr/lib/cups\n"
                                                               "DataDir /usr/share/cups\n"
                                                               "SystemGroup root\n")
                                                           .arg(d)));
        // A socket file needs no free port. Its full path must fit the system's limit for such
        // names, about a hundred bytes, so the directory name should stay short.
        m_socket = path("cups.sock");
        // No authentication is asked for, which lets lpadmin add the queue without prompting for a
        // password.
        ASSERT_TRUE(writeFile(path("cupsd.conf"), QString("Listen %1\n"
                                                          "Browsing No\n"
                                                          "WebInterface No\n"
                                                          "LogLevel info\n"
                                                          "DefaultAuthType None\n"
                                                          "<Location />\n  Order allow,deny\n"
                                                          "  Allow all\n</Location>\n"
                                                          "<Policy default>\n  <Limit All>\n"
                                                          "    Order deny,allow\n  </Limit>\n"
                                                          "</Policy>\n")
                                                      .arg(m_socket)));
        // cups-pdf reads an instance's settings from its own configuration directory only.
        const QString instance = QString("vantrel%1").arg(getpid());
        // The process number keeps two runs on one machine apart. The same instance name appears
        // in the queue's device address below, and the two must agree for the backend to find this
        // file. The member is set before the write, so TearDown removes even a file left half
        // written.
        m_instanceConf = QString("/etc/cups/cups-pdf-%1.conf").arg(instance);
        ASSERT_TRUE(writeFile(m_instanceConf, QString("Out %1/out\nSpool %1/pdfspool\nGrp root\n"
                                                      "Log %1/log\n")
                                                  .arg(d)));

        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        // With -f the server stays in the foreground and remains the child that TearDown can stop;
        // as a daemon it would detach.
        m_cupsd.start(Cupsd, {"-f", "-c", path("cupsd.conf"), "-s", path("cups-files.conf")});
        ASSERT_TRUE(m_cupsd.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        // A started process is not yet a listening one, so the socket is awaited for up to 15
        // seconds. The wait ends early if the server has exited, and its output then explains the
        // failure.
        while (!QFileInfo::exists(m_socket) && waited.elapsed() < 15000 &&
               m_cupsd.state() == QProcess::Running)
            QThread::msleep(50);
        ASSERT_TRUE(QFileInfo::exists(m_socket)) << m_cupsd.readAll().toStdString();

        // lpadmin is given the server in its own environment, since this process is switched over
        // only further down.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CUPS_SERVER", m_socket);
        // The order counts: a queue has to exist before -d can make it the default. -E stands
        // after -p, where it enables the queue and lets it accept jobs; before it, the option
        // would ask for encryption.
        for (const QStringList& args :
             {QStringList{"-p", Queue, "-v", "cups-pdf:/" + instance, "-P", CupsPdfPpd, "-E"},
              QStringList{"-d", Queue}}) {
            QProcess lpadmin;
            lpadmin.setProcessEnvironment(env);
            lpadmin.setProcessChannelMode(QProcess::MergedChannels);
            lpadmin.start("lpadmin", args);
            ASSERT_TRUE(lpadmin.waitForFinished(30000));
            ASSERT_EQ(lpadmin.exitCode(), 0) << lpadmin.readAll().toStdString();
        }
        // This process talks to the private server only, with no user's default printer.
        qputenv("CUPS_SERVER", m_socket.toLocal8Bit());
        // CUPS keeps a user's options and default printer below HOME, so that moves to the test's
        // directory as well.
        qputenv("HOME", d.toLocal8Bit());
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
    }

    // The PDF files cups-pdf has written, waiting for `count` of them to be complete.
    QStringList waitForOutput(int count) const
    {
        QElapsedTimer waited;
        waited.start();
        QStringList files;
        // After 90 seconds whatever is there is returned, and the caller's check of the size
        // reports what is missing.
        while (waited.elapsed() < 90000) {
            files.clear();
            // Sorting by time puts the newest first and Reversed turns that round, so files[0]
            // belongs to the first job and files[1] to the second.
            for (const QFileInfo& f :
                 QDir(path("out"))
                     .entryInfoList({"*.pdf"}, QDir::Files, QDir::Time | QDir::Reversed))
                if (pdfPages(f.filePath()) > 0)
                    files << f.filePath();
            if (files.size() >= count)
                break;
            QThread::msleep(200);
        }
        return files;
    }

    // Declared first and so destroyed last, after the process object that uses the directory.
    QTemporaryDir m_dir{QDir::tempPath() + "/vantrel-cups-XXXXXX"};
    QProcess m_cupsd;
    QString m_socket;
    QString m_instanceConf;
};

TEST_F(CupsQueueTest, TheCalendarPrintsOnTheDefaultPrinterAndOnTheOneChosen)
{
    TestPrintWindow window;
    window.autoPrint = "TRUE";
    for (int i = 0; i < 20; ++i) { // 6-line blocks: 8 to a page, so 3 pages
        CalendarEvent e;
        e.eventDate = QDate(2025, 3, 4);
        e.type = "CALL";
        e.summary = QString("event %1").arg(i + 1);
        window.events.events().push_back(e);
    }

    // The callback takes the place of the print dialog. Its three copies also tell the two jobs
    // apart: had the first one gone through it, that PDF would have more than three pages.
    QtPrinterAccess printers(nullptr, [](QPrinter& printer) {
        // The operator picks the queue and asks for copies and a paper of its own (one the
        // calendar fits: a smaller one is refused).
        printer.setPrinterName(Queue);
        printer.setCopyCount(3);
        printer.setPageSize(QPageSize(QPageSize::A4));
        return true;
    });
    {
        // Checks before any printing that the server's default was picked up, and that the output
        // is native, meaning it goes to the queue and not into a PDF made by Qt itself. The block
        // releases this surface before the job makes its own.
        const auto surface = printers.currentPrinter();
        QPrinter& current = static_cast<PrinterSurface&>(*surface).printer();
        EXPECT_EQ(current.printerName(), Queue);
        EXPECT_EQ(current.outputFormat(), QPrinter::NativeFormat);
    }

    PrintJob job(window, printers);
    job.BtnPrintClick(); // AutoPrint "TRUE": the default printer, no dialog
    QStringList files = waitForOutput(1);
    ASSERT_EQ(files.size(), 1) << "no PDF from cups-pdf; see " << path("log").toStdString();
    // Twenty blocks at eight to a page fill 8 + 8 + 4.
    EXPECT_EQ(pdfPages(files[0]), 3);
    // cups-pdf names its file after the job's title, so this checks the title too.
    EXPECT_TRUE(QFileInfo(files[0]).fileName().startsWith("ReportPrinter_Report"))
        << files[0].toStdString();

    window.autoPrint = "FALSE"; // the dialog: the chosen queue with the dialog's choices
    job.BtnPrintClick();
    EXPECT_EQ(printers.currentPrinterName(), Queue);
    // The first file is still in the directory, so the second job is finished when two are
    // complete.
    files = waitForOutput(2);
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(pdfPages(files[1]), 9); // the dialog's three copies of three pages
}

} // namespace

#include "app/Program.h"

#include "about/AboutBox.h"
#include "app/HeadlessPrint.h"
#include "platform/System.h"
#include "schedulewindow/ScheduleWindow.h"
#include "startup/Headless.h"
#include "startup/Installation.h"
#include "startup/Startup.h"
#include "tables/Tables.h"
#include "widgets/WidgetDialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTextStream>

namespace {

bool wantsHeadless(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--list") || arg.startsWith("--pdf") ||
            arg.startsWith("--startup-print") || arg == "--help" || arg == "-h" ||
            arg == "--version" || arg == "-v")
            return true;
    }
    return false;
}

int fail(const QString& message)
{
    QTextStream(stderr) << "vantrel: " << message << '\n';
    return 1;
}

// The window start: the host's directories and the session first, then the schedule window.
int runWindow(QApplication& app)
{
    const SystemServices::Installation here = SystemServices::installation();
    // An installed program that nobody has configured yet: say where the files are looked for,
    // rather than offering the host's set-up utility that is not there.
    if (!here.found) {
        ShowErrorMessage(QStringLiteral("Vantrel is not configured: ") +
                         SystemServices::missingFileText(here.dir, QStringLiteral("DBENGINE.INI")));
        return 1;
    }
    if (!prepareStartup(Session(), here.dir, GetWindowsUserName(), here.privateRoot).proceed)
        return 0;
    Installation::createSettingsDirectory();
    QApplication::setApplicationName(QStringLiteral("Vantrel Pro"));
    QIcon fallback;
    for (int size : {16, 32, 48, 64})
        fallback.addPixmap(QPixmap::fromImage(programIconImage(size)));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vantrel"), fallback));
    TFrmCheck window;
    window.show();
    return app.exec();
}

} // namespace

int runProgram(int argc, char* argv[])
{
    const bool headless = wantsHeadless(argc, argv);
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("3.0"));
    if (!headless) {
        installWidgetDialogs();
        return runWindow(app);
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows and prints the scheduled events of the host's tables."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption list(QStringLiteral("list"),
                                  QStringLiteral("Print the status line and the grid rows."));
    const QCommandLineOption pdf(QStringLiteral("pdf"),
                                 QStringLiteral("Print the calendar to a PDF file."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption startupPrint(
        QStringLiteral("startup-print"),
        QStringLiteral("Run the once-a-day start-up print (to the default printer or --pdf)."));
    const QCommandLineOption days(QStringLiteral("days"),
                                  QStringLiteral("Days ahead, 1 to 365 (default: the settings)."),
                                  QStringLiteral("N"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("A user code as the user choice lists it."),
                                  QStringLiteral("WHO"));
    parser.addOptions({list, pdf, startupPrint, days, user});
    parser.process(app);

    AgendaOptions options;
    if (parser.isSet(days)) {
        bool ok = false;
        options.days = parser.value(days).toInt(&ok);
        if (!ok)
            return fail(QStringLiteral("--days takes a number from 1 to 365"));
    }
    if (parser.isSet(user))
        options.user = parser.value(user);

    try {
        if (parser.isSet(list)) {
            QTextStream out(stdout);
            printAgenda(SystemServices::programDir(), options, out);
            return 0;
        }
        const QString pdfFile = parser.isSet(pdf) ? parser.value(pdf) : QString();
        if (parser.isSet(startupPrint))
            return runStartupPrint(SystemServices::programDir(), options, pdfFile);
        if (parser.isSet(pdf))
            return printAgendaToPdf(SystemServices::programDir(), options, pdfFile);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    parser.showHelp(1);
}

#include "app/Program.h"

#include "about/AboutBox.h"
#include "headless/CommandLine.h"
#include "headless/HeadlessSchedule.h"
#include "headless/Listing.h"
#include "headless/Output.h"
#include "headless/PdfExport.h"
#include "headless_print/PrintModes.h"
#include "host/SettingsKeys.h"
#include "platform/IniFile.h"
#include "platform/PathBytes.h"
#include "platform/System.h"
#include "schedulewindow/ScheduleWindow.h"
#include "startup/Installation.h"
#include "startup/Startup.h"
#include "tables/Tables.h"
#include "version/Version.h"
#include "widgets/WidgetDialogs.h"

#include <QApplication>
#include <QIcon>
#include <QMutex>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using CommandLine::Mode;

const QString Version = QStringLiteral(VANTREL_VERSION);

int fail(const QString& message)
{
    tellOperator(message);
    return CommandLine::Failed;
}

// Text for stdout that must reach it whole: a write that fails (a full disk, /dev/full) is the
// run's failure, told once.
int printOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const auto size = static_cast<std::size_t>(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, stdout) == size && std::fflush(stdout) == 0)
        return CommandLine::Done;
    const int error = errno;
    return fail(QStringLiteral("cannot write the output: ") +
                QString::fromLocal8Bit(std::strerror(error)));
}

// Every mode keeps Qt's own start-up notes (a missing XDG_RUNTIME_DIR, fonts, the offscreen
// platform) off the user's stderr; our messages never go through this handler. A fatal error
// is told with the last notes before it, which hold its cause ("could not connect to display").
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    static QMutex mutex;
    static QStringList notes;
    const QMutexLocker lock(&mutex);
    if (type != QtFatalMsg) {
        notes << message;
        if (notes.size() > 4)
            notes.removeFirst();
        return;
    }
    for (const QString& note : std::as_const(notes))
        tellOperator(QStringLiteral("Qt: ") + note);
    tellOperator(QStringLiteral("Qt: ") + message);
}

// The window start: the host's directories and the session first, then the schedule window.
int runWindow(int argc, char* argv[], const CommandLine::Command& command)
{
    // Qt would abort without a display; say so instead, and what runs without one. Qt's own
    // -platform or -display names one.
    const bool displayNamed = std::any_of(command.qtArguments.begin(), command.qtArguments.end(),
                                          [](const QString& argument) {
                                              return argument.contains(QLatin1String("platform")) ||
                                                     argument.contains(QLatin1String("display"));
                                          });
    if (!displayNamed && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return fail(QStringLiteral("no display for the window (DISPLAY and WAYLAND_DISPLAY are "
                                   "unset); ") +
                    CommandLine::modesWithoutAWindow() + QStringLiteral(" run without one"));
    if (qEnvironmentVariableIsEmpty("VANTREL_QT_MESSAGES"))
        qInstallMessageHandler(quietQtMessages);
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(Version);
    installWidgetDialogs();
    const SystemServices::Installation here = SystemServices::installation();
    // An installed program that nobody has configured yet: say where the files are looked for,
    // rather than offering the host's set-up utility that is not there.
    if (!here.found) {
        ShowErrorMessage(
            QStringLiteral("Vantrel is not configured: ") +
            SystemServices::missingFileText(here.dir, QLatin1String(SettingsKeys::dbengine::File)));
        return 1;
    }
    if (!prepareStartup(Session(), here.dir, GetWindowsUserName(), here.privateRoot).proceed)
        return 0;
    Installation::createSettingsDirectory();
    setProgramIdentity();
    TFrmCheck window;
    window.show();
    return app.exec();
}

// A run that reads the tables once and ends keeps the memory it frees for its next
// allocations instead of giving it back and taking a fault for every page of the next big
// array (the selection's, the lookups' and the texts' arrays follow one another). The window
// lives long and gives memory back as before.
void keepFreedMemory()
{
#ifdef __GLIBC__
    // Big arrays from the heap, where freed memory is reused, up to the largest that the
    // allocator takes there; the heap's top is never trimmed.
    (void)mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    (void)mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
}

int runHeadless(int argc, char* argv[], const CommandLine::Command& command)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VANTREL_QT_MESSAGES"))
        qInstallMessageHandler(quietQtMessages);
    // A listing and --where draw nothing: no GUI application, whose start and end load the
    // platform plugin and the font configuration.
    const bool drawsNothing = command.mode == Mode::List || command.mode == Mode::Where;
    if (drawsNothing)
        keepFreedMemory();
    const std::unique_ptr<QCoreApplication> app =
        drawsNothing ? std::make_unique<QCoreApplication>(argc, argv)
                     : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationVersion(Version);
    // A settings write that fails is told, not fatal: the run ends as it would have.
    IniFile::setWriteFailureHandler(&tellOperator);
    // Past a file-size limit a write fails (EFBIG) where it is checked and the run says so,
    // rather than the signal ending it with half a file.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        switch (command.mode) {
        case Mode::List:
            return printAgenda(SystemServices::programDir(), command);
        case Mode::Pdf:
            return printAgendaToPdf(SystemServices::programDir(), command.agenda, command.pdfFile,
                                    command.paper);
        case Mode::StartupPrint:
            return runStartupPrint(SystemServices::programDir(), command.agenda,
                                   PrintTarget{.pdfFile = command.pdfFile,
                                               .printer = command.printer,
                                               .paper = command.paper});
        case Mode::Print:
            return runPrint(SystemServices::programDir(), command.agenda,
                            PrintTarget{.printer = command.printer, .paper = command.paper});
        case Mode::Where:
            return printOut(Installation::where(GetWindowsUserName()));
        default:
            break;
        }
    } catch (const std::exception& e) {
        return fail(SystemServices::pathFromBytes(e.what()));
    }
    return CommandLine::Failed;
}

} // namespace

void setProgramIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Vantrel Pro"));
    QIcon fallback;
    for (int size : {16, 32, 48, 64})
        fallback.addPixmap(QPixmap::fromImage(programIconImage(size)));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vantrel"), fallback));
    // What a task bar shows for the program comes from the window class (the application name,
    // its class part) and the desktop entry (also "Vantrel Pro"), found by this name. No
    // display name is set: Qt would append it to every caption.
    QGuiApplication::setDesktopFileName(QStringLiteral("vantrel"));
}

int runProgram(int argc, char* argv[])
{
    QStringList arguments;
    // A file name (--pdf) keeps its bytes, UTF-8 or not.
    for (int i = 1; i < argc; ++i)
        arguments << SystemServices::pathFromBytes(argv[i]);
    // Checked before any application object exists: a usage error needs no display.
    const auto parsed = CommandLine::parse(arguments);
    if (const auto* error = std::get_if<CommandLine::UsageError>(&parsed)) {
        tellOperator(error->message);
        QTextStream(stderr) << CommandLine::usage();
        return CommandLine::Usage;
    }
    const CommandLine::Command& command = std::get<CommandLine::Command>(parsed);
    switch (command.mode) {
    case Mode::Help:
        return printOut(CommandLine::help());
    case Mode::Version:
        return printOut(QStringLiteral("vantrel ") + Version + u'\n');
    case Mode::Window:
        return runWindow(argc, argv, command);
    default:
        return runHeadless(argc, argv, command);
    }
}

// window-picture FILE.png [DETAILS.png [ROW]]: the schedule window on the installation
// (VANTREL_HOME or the program's), started as the program starts it, shown offscreen once its
// first selection ran, and saved as a picture; with DETAILS.png also the details view of a row of
// the grid (ROW, counted from 1; the first by default). For machines without a display
// (tools/run-sample).

#include "platform/Dialogs.h"
#include "platform/System.h"
#include "schedulewindow/EventDetails.h"
#include "schedulewindow/ScheduleWindow.h"
#include "startup/Startup.h"
#include "tables/Tables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool rowGiven = true;
    const int row = argc == 4 ? QString::fromLocal8Bit(argv[3]).toInt(&rowGiven) : 1;
    if (argc < 2 || argc > 4 || !rowGiven || row < 1) {
        QTextStream(stderr) << "usage: window-picture FILE.png [DETAILS.png [ROW]]\n";
        return 2;
    }
    // Nobody is there to answer: a message goes to stderr, a question is answered Yes.
    setMessageHandler([](const QString& text, MsgDlgType, unsigned buttons) {
        if (buttons & mbYes)
            return ModalResult::mrYes;
        QTextStream(stderr) << "window-picture: " << text << '\n';
        return ModalResult::mrOk;
    });
    const SystemServices::Installation here = SystemServices::installation();
    if (!prepareStartup(Session(), here.dir, GetWindowsUserName(), here.privateRoot).proceed)
        return 1;
    TFrmCheck window;
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.formShown() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    const auto save = [](QWidget& widget, const char* name) {
        const QString file = QString::fromLocal8Bit(name);
        if (widget.grab().save(file))
            return true;
        QTextStream(stderr) << "window-picture: cannot write " << file << '\n';
        return false;
    };
    if (!save(window, argv[1]))
        return 1;
    if (argc >= 3) {
        window.openEventDetails(row - 1);
        EventDetailsView* details = window.eventDetailsView();
        if (!details || !details->isVisible()) {
            QTextStream(stderr) << "window-picture: row " << row
                                << " of the window holds no event\n";
            return 1;
        }
        QCoreApplication::processEvents();
        if (!save(*details, argv[2]))
            return 1;
    }
    return 0;
}

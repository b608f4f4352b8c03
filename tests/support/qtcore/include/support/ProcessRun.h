#pragma once

// A program run to its end by a test: its status and what it wrote. One way of waiting and
// reading for every test that runs a program, so that they agree on what a hang or a signal
// gives.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

struct ProcessRun {
    int status = -1; // -1: it did not end within two minutes, or a signal ended it
    QByteArray out;
    QByteArray err;
};

// A started process waited for and read.
inline ProcessRun finishProcess(QProcess& p)
{
    ProcessRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// `program` run with `env`, given `input` on its standard input when it is not null.
inline ProcessRun runProcess(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& env, const QByteArray& input = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    return finishProcess(p);
}

// The environment of a user at a text console: no display, no platform chosen, no runtime
// directory (which Qt would otherwise warn about).
inline QProcessEnvironment consoleEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                             "VANTREL_QT_MESSAGES"})
        env.remove(QLatin1String(name));
    return env;
}

// The program's own lines of its standard error: Qt's notes about the session left out.
inline QString ownLines(const QByteArray& err)
{
    QString lines;
    for (const QString& line : QString::fromUtf8(err).split(u'\n')) {
        if (!line.isEmpty() && !line.startsWith(QLatin1String("QStandardPaths:")))
            lines += line + u'\n';
    }
    return lines;
}

} // namespace testsupport

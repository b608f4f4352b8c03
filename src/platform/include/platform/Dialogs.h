#pragma once

// The one seam through which the program shows message boxes, so tests can answer them.
// The widget implementation is installed by the GUI at start-up; without one (headless use)
// messages go to stderr and questions get their default answer.

#include <QString>

#include <QList>
#include <QStringList>

#include <exception>
#include <functional>

enum class MsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum MsgDlgButton : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
enum class ModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo };

using MessageHandler =
    std::function<ModalResult(const QString& text, MsgDlgType type, unsigned buttons)>;

// Shows a modal message box and returns the button pressed.
ModalResult MessageDlg(const QString& text, MsgDlgType type, unsigned buttons);

// Installs the handler behind MessageDlg; returns the previous one.
MessageHandler setMessageHandler(MessageHandler handler);

// Tests: every box shown, in order, and scripted answers (FIFO; mrNone = none left).
struct ShownMessage {
    QString text;
    MsgDlgType type;
    unsigned buttons;
};

// Records every box shown while it lives and answers them from a script (tests).
// Unscripted boxes are answered with the first button offered (OK, or Yes).
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void answerNext(ModalResult answer);
    const QList<ShownMessage>& shown() const { return m_shown; }
    QStringList texts() const;

private:
    QList<ShownMessage> m_shown;
    QList<ModalResult> m_answers;
    MessageHandler m_previous;
};

// The standard error box of the platform, with the error's own message (no sound).
void showErrorBox(const QString& message);

// Runs one handler: any error it throws is shown in the standard error box and ends the
// handler; nothing escapes into Qt's event loop. Returns false when the handler failed.
template <class F> bool guarded(F&& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        showErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("Unknown error"));
    }
    return false;
}

/*
 * Sends message boxes to a replaceable handler. With none installed, the text goes to stderr and
 * the first offered button is the answer, so callers never wait. MessageRecorder installs itself
 * as the handler, keeps what was shown and puts the previous handler back when destroyed.
 */
#include "platform/Dialogs.h"

#include <cstdio>
#include <mutex>

namespace {

// The answer a box gives when nobody is there to press a button: the first button offered.
ModalResult firstOffered(unsigned buttons)
{
    // The test order decides: Yes and No together give mrYes.
    if (buttons & mbOK)
        return ModalResult::mrOk;
    if (buttons & mbYes)
        return ModalResult::mrYes;
    if (buttons & mbNo)
        return ModalResult::mrNo;
    if (buttons & mbCancel)
        return ModalResult::mrCancel;
    return ModalResult::mrNone;
}

ModalResult printToStderr(const QString& text, MsgDlgType /*type*/, unsigned buttons)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return firstOffered(buttons);
}

std::mutex g_mutex;
MessageHandler g_handler;

} // namespace

ModalResult MessageDlg(const QString& text, MsgDlgType type, unsigned buttons)
{
    MessageHandler handler;
    {
        // A copy, so a handler may install another one while its box is open.
        std::lock_guard lock(g_mutex);
        handler = g_handler;
    }
    // Called with the lock released, since setMessageHandler takes the same non-recursive mutex.
    return handler ? handler(text, type, buttons) : printToStderr(text, type, buttons);
}

MessageHandler setMessageHandler(MessageHandler handler)
{
    std::lock_guard lock(g_mutex);
    std::swap(g_handler, handler);
    return handler;
}

MessageRecorder::MessageRecorder()
{
    // The handler captures this, so nested recorders must be destroyed in reverse order of
    // creation.
    m_previous = setMessageHandler([this](const QString& text, MsgDlgType type, unsigned buttons) {
        m_shown.append(ShownMessage{text, type, buttons});
        // Queued answers are used first come, first served, without comparing them with the
        // offered buttons.
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return firstOffered(buttons);
    });
}

MessageRecorder::~MessageRecorder()
{
    setMessageHandler(std::move(m_previous));
}

void MessageRecorder::answerNext(ModalResult answer)
{
    m_answers.append(answer);
}

QStringList MessageRecorder::texts() const
{
    QStringList list;
    for (const ShownMessage& m : m_shown)
        list.append(m.text);
    return list;
}

void showErrorBox(const QString& message)
{
    MessageDlg(message, MsgDlgType::mtError, mbOK);
}

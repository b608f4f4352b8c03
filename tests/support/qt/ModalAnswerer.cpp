/*
 * Polls every 10 ms for the active modal dialog, notes its class name and passes it to the answer.
 */
#include "support/ModalAnswerer.h"

#include <QApplication>

ModalAnswerer::ModalAnswerer(Answer answer, Repeat repeat)
    : m_answer(std::move(answer)), m_repeat(repeat)
{
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
    m_timer.start(10);
}

ModalAnswerer::~ModalAnswerer()
{
    m_timer.stop();
}

void ModalAnswerer::poll()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog)
        return;
    // Stopped before the answer runs, so a dialog that comes up later stays unanswered.
    if (m_repeat == FirstDialogOnly)
        m_timer.stop();
    m_seen.append(QString::fromLatin1(dialog->metaObject()->className()));
    m_answer(*dialog);
}

#pragma once

// Answers the real modal dialogs that a test brings up: polls
// QApplication::activeModalWidget() from a timer, hands each dialog to the answer (by default
// it is rejected) and notes its class; stops when it goes out of scope, so no answer outlives
// its test.

#include <QDialog>
#include <QStringList>
#include <QTimer>

#include <functional>

class ModalAnswerer {
public:
    using Answer = std::function<void(QDialog&)>;
    enum Repeat { EveryDialog, FirstDialogOnly };

    explicit ModalAnswerer(Answer answer = rejectIt, Repeat repeat = EveryDialog);
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    const QStringList& seen() const { return m_seen; } // class names, in the order answered

    static void rejectIt(QDialog& dialog) { dialog.reject(); }

private:
    void poll();

    Answer m_answer;
    Repeat m_repeat;
    QTimer m_timer;
    QStringList m_seen;
};

/*
 * Connects the platform layer's message, settings-failure and beep hooks to Qt widgets. Installing
 * registers three handlers, and from then on a message request becomes a modal QMessageBox whose
 * clicked button is turned back into a ModalResult for the caller. The handlers need a running
 * QApplication, because they open widgets and use its active window.
 */
#include "widgets/WidgetDialogs.h"

#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/System.h"

#include <QApplication>
#include <QMessageBox>

namespace {

ModalResult showMessageBox(const QString& text, MsgDlgType type, unsigned buttons)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    switch (type) {
    case MsgDlgType::mtError:
        icon = QMessageBox::Critical;
        title = QStringLiteral("Error");
        break;
    case MsgDlgType::mtInformation:
        icon = QMessageBox::Information;
        title = QStringLiteral("Information");
        break;
    case MsgDlgType::mtWarning:
        icon = QMessageBox::Warning;
        title = QStringLiteral("Warning");
        break;
    case MsgDlgType::mtConfirmation:
        icon = QMessageBox::Question;
        title = QStringLiteral("Confirm");
        break;
    }

    QMessageBox box(icon, title, text, QMessageBox::NoButton, QApplication::activeWindow());
    // Error texts may hold '<' and '&'; they are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    struct Offer {
        MsgDlgButton flag;
        QMessageBox::StandardButton button;
        ModalResult result;
    };
    // Both the buttons added and the result returned come from this table, so a new button needs
    // one row here; a flag in the mask without a row is ignored.
    static constexpr Offer offers[] = {
        {mbYes, QMessageBox::Yes, ModalResult::mrYes},
        {mbNo, QMessageBox::No, ModalResult::mrNo},
        {mbOK, QMessageBox::Ok, ModalResult::mrOk},
        {mbCancel, QMessageBox::Cancel, ModalResult::mrCancel},
    };
    for (const Offer& offer : offers) {
        if (buttons & offer.flag)
            box.addButton(offer.button);
    }
    box.exec();
    const auto pressed = box.standardButton(box.clickedButton());
    for (const Offer& offer : offers) {
        if (pressed == offer.button)
            return offer.result;
    }
    // Reached when the box reports a button that has no row in the table.
    return ModalResult::mrNone;
}

} // namespace

void installWidgetDialogs()
{
    setMessageHandler(&showMessageBox);
    IniFile::setWriteFailureHandler([](const QString& message) { showErrorBox(message); });
    SystemServices::setBeepHandler([] { QApplication::beep(); });
}

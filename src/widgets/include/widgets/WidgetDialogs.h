#pragma once

// Installs the widget implementation of the message boxes: MessageDlg shows a real QMessageBox
// over the active window, a failed settings write shows the standard error box, and the
// exclamation sound is the system's beep. Call once after the QApplication exists.
void installWidgetDialogs();

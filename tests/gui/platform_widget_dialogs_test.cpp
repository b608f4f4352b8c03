/*
 * Checks the widget side of the platform hooks by letting real modal message boxes open and
 * pressing their buttons. The fixture installs the widget handlers before each test and clears
 * them afterwards, since they are shared by the whole process. A test creates a BoxAnswerer first
 * and then makes the call that opens a box; that call blocks until the answerer has noted the box
 * and pressed its button. Then the noted values are compared with the expected ones.
 */
#include "host/SettingsKeys.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "support/ModalAnswerer.h"
#include "widgets/WidgetDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

// What a real modal message box showed before the answerer pressed its button.
struct SeenBox {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // In the box's own layout order, which differs between platforms; compare only after sorting.
    QList<QMessageBox::StandardButton> buttons;
    QWidget* parent = nullptr;
};

// Answers the next real modal message box by pressing one of its buttons, noting what it
// showed.
class BoxAnswerer {
public:
    // Create it before the call that opens the box, as that call does not return until the box is
    // closed. The callback holds this object's address, so the object must stay where it is.
    explicit BoxAnswerer(QMessageBox::StandardButton press)
        : m_answerer([this, press](QDialog& dialog) { answer(dialog, press); },
                     ModalAnswerer::FirstDialogOnly)
    {
    }

    const std::optional<SeenBox>& seen() const { return m_seen; }

private:
    void answer(QDialog& dialog, QMessageBox::StandardButton press)
    {
        // Any other dialog is rejected to let its caller go on, and m_seen stays empty so that the
        // test fails at its has_value() check.
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (!box) {
            dialog.reject();
            return;
        }
        // Copied before the click, because the click ends the modal call and the box may be
        // destroyed right after it.
        SeenBox seen{box->windowTitle(), box->text(), box->textFormat(),
                     box->icon(),        {},          box->parentWidget()};
        for (QAbstractButton* b : box->buttons())
            seen.buttons.append(box->standardButton(b));
        m_seen = seen;
        // button() gives null if the box lacks that standard button. Clicking, rather than setting
        // a result, takes the same way out as a user's press.
        if (QAbstractButton* b = box->button(press))
            b->click();
        else
            box->done(-1); // never leave the test hanging on a box without that button
    }

    std::optional<SeenBox> m_seen;
    ModalAnswerer m_answerer; // last, so it stops before the rest goes
};

class WidgetDialogs : public testing::Test {
protected:
    void SetUp() override { installWidgetDialogs(); }
    void TearDown() override
    {
        setMessageHandler(nullptr);
        IniFile::setWriteFailureHandler(nullptr);
        // A failure is reported once per run, so a failure in one test would otherwise silence the
        // next.
        IniFile::resetFailureReport();
        SystemServices::setBeepHandler(nullptr);
    }
};

struct BoxCase {
    // Also becomes the last part of the test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    MsgDlgType type;
    unsigned buttons;
    QMessageBox::StandardButton press;
    QMessageBox::Icon icon;
    const char* title;
    QList<QMessageBox::StandardButton> shown;
    ModalResult result;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class WidgetMessageBox : public WidgetDialogs, public testing::WithParamInterface<BoxCase> {};

// The Confirmation case, for example, passes mtConfirmation with three buttons and has Yes
// pressed: it expects a Question icon, the title "Confirm" and mrYes.
TEST_P(WidgetMessageBox, ShowsTypeAndButtonsAndReturnsThePressedOne)
{
    const BoxCase& c = GetParam();
    BoxAnswerer answerer(c.press);
    // The tags make Qt::AutoText take the string for rich text; with PlainText they appear
    // literally, which the text and format checks below pin down.
    const QString text = QStringLiteral("Do you want to <b>run</b> Vantrel?");
    EXPECT_EQ(MessageDlg(text, c.type, c.buttons), c.result);
    ASSERT_TRUE(answerer.seen().has_value());
    const SeenBox& seen = *answerer.seen();
    EXPECT_EQ(seen.title, QString::fromUtf8(c.title));
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.format, Qt::PlainText);
    QList<QMessageBox::StandardButton> buttons = seen.buttons;
    std::sort(buttons.begin(), buttons.end());
    QList<QMessageBox::StandardButton> expected = c.shown;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(buttons, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WidgetMessageBox,
                         testing::Values(BoxCase{.name = "Error",
                                                 .type = MsgDlgType::mtError,
                                                 .buttons = mbOK,
                                                 .press = QMessageBox::Ok,
                                                 .icon = QMessageBox::Critical,
                                                 .title = "Error",
                                                 .shown = {QMessageBox::Ok},
                                                 .result = ModalResult::mrOk},
                                         BoxCase{.name = "Information",
                                                 .type = MsgDlgType::mtInformation,
                                                 .buttons = mbYes | mbNo,
                                                 .press = QMessageBox::No,
                                                 .icon = QMessageBox::Information,
                                                 .title = "Information",
                                                 .shown = {QMessageBox::Yes, QMessageBox::No},
                                                 .result = ModalResult::mrNo},
                                         BoxCase{.name = "Warning",
                                                 .type = MsgDlgType::mtWarning,
                                                 .buttons = mbOK | mbCancel,
                                                 .press = QMessageBox::Cancel,
                                                 .icon = QMessageBox::Warning,
                                                 .title = "Warning",
                                                 .shown = {QMessageBox::Ok, QMessageBox::Cancel},
                                                 .result = ModalResult::mrCancel},
                                         BoxCase{.name = "Confirmation",
                                                 .type = MsgDlgType::mtConfirmation,
                                                 .buttons = mbYes | mbNo | mbCancel,
                                                 .press = QMessageBox::Yes,
                                                 .icon = QMessageBox::Question,
                                                 .title = "Confirm",
                                                 .shown = {QMessageBox::Yes, QMessageBox::No,
                                                           QMessageBox::Cancel},
                                                 .result = ModalResult::mrYes}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(WidgetDialogs, BoxBelongsToTheActiveWindow)
{
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    // Activation arrives through the event loop, so the window must be waited for; a box opened
    // earlier might find no active window to belong to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    BoxAnswerer answerer(QMessageBox::Ok);
    showErrorBox(QStringLiteral("EVENT.DB: block 12 points outside the file"));
    ASSERT_TRUE(answerer.seen().has_value());
    EXPECT_EQ(answerer.seen()->parent, &window);
    EXPECT_EQ(answerer.seen()->icon, QMessageBox::Critical);
}

TEST_F(WidgetDialogs, FailedSettingsWriteShowsTheErrorBoxOnce)
{
    QTemporaryDir dir;
    // The directory "missing" is never created, so the file cannot be opened for writing.
    const QString path = dir.filePath(QStringLiteral("missing/vantrel.INI"));
    IniFile::resetFailureReport();
    {
        // Lives only in this block, so it is gone before the second write, whose box nobody is
        // meant to answer.
        BoxAnswerer answerer(QMessageBox::Ok);
        EXPECT_FALSE(IniFile(path).WriteString(SettingsKeys::System, SettingsKeys::Days,
                                               QStringLiteral("1")));
        ASSERT_TRUE(answerer.seen().has_value());
        EXPECT_EQ(answerer.seen()->title, QStringLiteral("Error"));
        EXPECT_TRUE(answerer.seen()->text.contains(path)) << qPrintable(answerer.seen()->text);
    }
    // The second failure of the run is not shown: no box, so the write returns at once.
    MessageRecorder recorder;
    EXPECT_FALSE(
        IniFile(path).WriteString(SettingsKeys::System, SettingsKeys::Days, QStringLiteral("2")));
    EXPECT_TRUE(recorder.shown().isEmpty());
}

TEST_F(WidgetDialogs, InstallsTheSystemBeep)
{
    // setBeepHandler() hands back the handler it replaces. The first call therefore yields the one
    // installed by SetUp(), the second what a null handler leaves in place; equal values would
    // mean that SetUp() installed nothing of its own.
    const SystemServices::BeepHandler installed = SystemServices::setBeepHandler(nullptr);
    const SystemServices::BeepHandler bell = SystemServices::setBeepHandler(nullptr);
    EXPECT_NE(installed, bell);
}

} // namespace

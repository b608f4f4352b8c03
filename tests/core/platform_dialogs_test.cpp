/*
 * Checks which answer a message box gives when no user is there to press a button, and how a
 * recorder takes the user's place. One table of button sets runs twice through MessageDlg, first
 * with no handler installed and then under an idle MessageRecorder. Further tests script the
 * answers, nest two recorders and hand throwing callables to guarded. The installed handler is
 * shared by the whole process, so a test that changes it puts the earlier one back, by hand or
 * through the recorder's scope.
 */
#include "platform/Dialogs.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct DefaultCase {
    const char* name;
    // The mb flags offered, joined with |; with 0 there is no button to fall back on and the
    // expected answer is mrNone.
    unsigned buttons;
    ModalResult answer;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const DefaultCase& c, std::ostream* os)
{
    *os << c.name;
}

// Both tests below run over the same table, so a button set must get one and the same answer with
// and without a recorder.
class DefaultAnswer : public testing::TestWithParam<DefaultCase> {};

// With nobody to press a button, the first one offered is the answer.
TEST_P(DefaultAnswer, WithoutHandlerTextGoesToStderr)
{
    // The setting outlasts this test, so the handler it replaces is kept and put back before the
    // checks.
    const MessageHandler previous = setMessageHandler(nullptr);
    testing::internal::CaptureStderr();
    const ModalResult got =
        MessageDlg(QStringLiteral("Disk <full> & more"), MsgDlgType::mtWarning, GetParam().buttons);
    const std::string err = testing::internal::GetCapturedStderr();
    setMessageHandler(previous);
    EXPECT_EQ(got, GetParam().answer);
    // The text arrives as plain text: < and & are not escaped, and one line feed is added.
    EXPECT_EQ(err, "Disk <full> & more\n");
}

TEST_P(DefaultAnswer, RecorderAnswersUnscriptedBoxesTheSameWay)
{
    MessageRecorder recorder;
    EXPECT_EQ(MessageDlg(QStringLiteral("?"), MsgDlgType::mtConfirmation, GetParam().buttons),
              GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultAnswer,
    testing::Values(
        DefaultCase{.name = "Ok", .buttons = mbOK, .answer = ModalResult::mrOk},
        DefaultCase{.name = "YesNo", .buttons = mbYes | mbNo, .answer = ModalResult::mrYes},
        DefaultCase{.name = "OkCancel", .buttons = mbOK | mbCancel, .answer = ModalResult::mrOk},
        DefaultCase{.name = "YesNoCancel",
                    .buttons = mbYes | mbNo | mbCancel,
                    .answer = ModalResult::mrYes},
        DefaultCase{.name = "No", .buttons = mbNo, .answer = ModalResult::mrNo},
        DefaultCase{.name = "Cancel", .buttons = mbCancel, .answer = ModalResult::mrCancel},
        DefaultCase{.name = "NoButton", .buttons = 0, .answer = ModalResult::mrNone}),
    testsupport::PrintedCaseName());

TEST(MessageRecorder, RecordsBoxesAndAnswersFromItsScript)
{
    MessageRecorder recorder;
    recorder.answerNext(ModalResult::mrNo);
    recorder.answerNext(ModalResult::mrCancel);
    EXPECT_EQ(MessageDlg(QStringLiteral("one"), MsgDlgType::mtInformation, mbYes | mbNo),
              ModalResult::mrNo);
    EXPECT_EQ(MessageDlg(QStringLiteral("two"), MsgDlgType::mtWarning, mbOK | mbCancel),
              ModalResult::mrCancel);
    // The script held two answers and is used up, so this box falls back to the default, which is
    // mrYes for mbYes | mbNo.
    EXPECT_EQ(MessageDlg(QStringLiteral("three"), MsgDlgType::mtInformation, mbYes | mbNo),
              ModalResult::mrYes);
    showErrorBox(QStringLiteral("four"));

    EXPECT_EQ(recorder.texts(), (QStringList{QStringLiteral("one"), QStringLiteral("two"),
                                             QStringLiteral("three"), QStringLiteral("four")}));
    // The checks below index up to entry 3, so a shorter list has to end the test here.
    ASSERT_EQ(recorder.shown().size(), 4);
    EXPECT_EQ(recorder.shown()[1].type, MsgDlgType::mtWarning);
    EXPECT_EQ(recorder.shown()[1].buttons, unsigned(mbOK | mbCancel));
    EXPECT_EQ(recorder.shown()[3].type, MsgDlgType::mtError);
    EXPECT_EQ(recorder.shown()[3].buttons, unsigned(mbOK));
}

TEST(MessageRecorder, RestoresThePreviousHandler)
{
    MessageRecorder outer;
    {
        MessageRecorder inner;
        inner.answerNext(ModalResult::mrNo);
        EXPECT_EQ(MessageDlg(QStringLiteral("inner"), MsgDlgType::mtInformation, mbYes | mbNo),
                  ModalResult::mrNo);
        EXPECT_EQ(inner.texts(), QStringList{QStringLiteral("inner")});
    }
    // With the inner recorder gone, boxes reach the outer one again; its list must lack "inner",
    // which was caught before it got there.
    MessageDlg(QStringLiteral("outer"), MsgDlgType::mtInformation, mbOK);
    EXPECT_EQ(outer.texts(), QStringList{QStringLiteral("outer")});
}

TEST(Guarded, ShowsWhatTheHandlerThrowsAndEndsIt)
{
    MessageRecorder recorder;
    bool after = false;
    EXPECT_FALSE(guarded([&] {
        throw std::runtime_error("EVENT.DB: block 12 points outside the file");
        after = true;
    }));
    // A thrown int carries no message, so the box shows "Unknown error" instead.
    EXPECT_FALSE(guarded([] { throw 42; }));
    EXPECT_TRUE(guarded([&] { after = true; }));
    // The throw skipped the first assignment, so the flag comes from the callable that ran to its
    // end.
    EXPECT_TRUE(after);
    EXPECT_EQ(recorder.texts(), (QStringList{QStringLiteral("EVENT.DB: block 12 points outside "
                                                            "the file"),
                                             QStringLiteral("Unknown error")}));
    ASSERT_EQ(recorder.shown().size(), 2);
    EXPECT_EQ(recorder.shown()[0].type, MsgDlgType::mtError);
}

} // namespace

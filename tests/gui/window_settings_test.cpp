// What the window writes to the settings file when the file cannot take it all: database names
// it cannot hold, and the show step's rewrite of the AutoPrint it has just read.

#include "support/HostBuilder.h"
#include "support/ScopedEnv.h"
#include "support/ShowStep.h"

#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "schedulewindow/ScheduleWindow.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace {

class WindowSettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        DateFormats::setFormats("M/d/yy", "h:mm:ss AP");
        IniFile::resetFailureReport();
        // As the program's window: a failed write is told in the error box.
        IniFile::setWriteFailureHandler([](const QString& message) { showErrorBox(message); });
        m_install.writeStandardTables();
    }
    void TearDown() override
    {
        IniFile::setWriteFailureHandler(nullptr);
        SystemServices::setWriteFault(nullptr);
        IniFile::resetFailureReport();
        DateFormats::setFormats({}, {});
    }

    std::unique_ptr<TFrmCheck> open(const QString& settings)
    {
        m_install.writeSettings(settings);
        auto window = std::make_unique<TFrmCheck>();
        window->show();
        EXPECT_TRUE(testsupport::waitForShowStep(*window));
        return window;
    }

    HostBuilder m_install{HostBuilder::ProgramHome};
    // The start-up print's fallback for the day stays inside the installation.
    testsupport::ScopedEnv m_state{"XDG_STATE_HOME", (m_install.dir() + "/state").toStdString()};
    MessageRecorder m_messages;
};

TEST_F(WindowSettingsTest, NamesTheFileCannotHoldAreLeftOutAndTheRestIsStored)
{
    // Every database of DATABASE.DB is listed (no stored list); three names would not read
    // back as themselves.
    m_install.writeDatabases({" Lead", "Alpha", "Beta", "Line\nBreak", "Tail "});
    auto window = open("[System]\r\nAutoPrint=FALSE\r\nDays=1\r\n");
    ASSERT_TRUE(window->databaseListLoaded());
    window->close();
    window.reset();
    EXPECT_EQ(m_install.setting(SettingsKeys::Databases, SettingsKeys::Num), "2");
    EXPECT_EQ(m_install.setting(SettingsKeys::Databases, "Database0"), "Alpha");
    EXPECT_EQ(m_install.setting(SettingsKeys::Databases, "Database1"), "Beta");
    EXPECT_EQ(m_install.setting(SettingsKeys::Databases, "Database2"), "");
    // One message that names each name left out, as it can be read.
    ASSERT_EQ(m_messages.shown().size(), 1) << m_messages.texts().join('\n').toStdString();
    const QString text = m_messages.shown()[0].text;
    EXPECT_EQ(m_messages.shown()[0].type, MsgDlgType::mtWarning);
    for (const char* name : {"\" Lead\"", "\"Tail \"", "\"Line\\nBreak\""})
        EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name << " in " << text.toStdString();
    EXPECT_FALSE(text.contains("Alpha"));
}

TEST_F(WindowSettingsTest, TheShowStepsRewriteOfAutoPrintRaisesNoBox)
{
    // A settings file that can be read but not written (a read-only share): the show step
    // ticks the box from AutoPrint=TRUE, which writes what was read; that failure is no news.
    // The start-up print that follows says what it says about the day, and nothing else
    // speaks of the file.
    auto window = open("[System]\r\nAutoPrint=FALSE\r\nDays=1\r\n");
    window.reset();
    m_install.writeSettings("[System]\r\nAutoPrint=TRUE\r\nDays=1\r\nToday=1/1/20\r\n");
    SystemServices::setWriteFault([](SystemServices::WriteStep) { return EROFS; });
    auto shown = std::make_unique<TFrmCheck>();
    shown->show();
    ASSERT_TRUE(testsupport::waitForShowStep(*shown));
    for (const QString& text : m_messages.texts())
        EXPECT_FALSE(text.startsWith("Cannot write")) << text.toStdString();
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::AutoPrint), "TRUE");
}

} // namespace

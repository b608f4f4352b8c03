// The title bars of the program's windows as an X11 desktop shows them: the caption exactly as
// the window sets it, and "Vantrel Pro" in the window class that task bars group by. Run under
// a virtual X server (xvfb-run); skipped where there is none or no xprop to read the windows.

#include "support/HostBuilder.h"

#include "about/AboutBox.h"
#include "app/Program.h"
#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "schedulewindow/ScheduleWindow.h"
#include "selectdatabases/SelectDatabasesDialog.h"
#include "widgets/SortedListBox.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One property of an X window as xprop prints it, e.g. `WM_NAME(UTF8_STRING) = "About"`.
QString windowProperty(const QWidget& window, const char* property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QString::fromLatin1(property)});
    if (!xprop.waitForFinished(10000))
        return {};
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

class Captions : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server (platform "
                         << QGuiApplication::platformName().toStdString() << ")";
        if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            GTEST_SKIP() << "no xprop";
        setProgramIdentity();
        DateFormats::setFormats(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss"));
        m_install.writeStandardTables();
    }
    void TearDown() override { DateFormats::setFormats({}, {}); }

    void expectCaption(QWidget& window, const QString& caption)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.windowTitle(), caption);
        const QString quoted = QStringLiteral("\"") + caption + QStringLiteral("\"");
        EXPECT_EQ(windowProperty(window, "_NET_WM_NAME"),
                  QStringLiteral("_NET_WM_NAME(UTF8_STRING) = ") + quoted);
        EXPECT_TRUE(windowProperty(window, "WM_NAME").endsWith(QStringLiteral(" = ") + quoted))
            << windowProperty(window, "WM_NAME").toStdString();
        EXPECT_TRUE(windowProperty(window, "WM_CLASS").endsWith(QStringLiteral("\"Vantrel Pro\"")))
            << windowProperty(window, "WM_CLASS").toStdString();
    }

    HostBuilder m_install{HostBuilder::ProgramHome};
    MessageRecorder m_messages;
};

TEST_F(Captions, EveryWindowShowsItsOwnCaptionExactly)
{
    TFrmCheck window;
    expectCaption(window, QStringLiteral("Vantrel Professional"));
    {
        TfrmAbout about(&window);
        expectCaption(about, QStringLiteral("About"));
    }
    {
        TFrmGetDatabase select(&window, HostAlias, *window.ListBox1);
        expectCaption(select, QStringLiteral("Select Databases"));
    }
    EXPECT_TRUE(m_messages.shown().isEmpty()) << m_messages.texts().join('\n').toStdString();
}

} // namespace

// The day's claim between copies in one process (a kernel lock is held per open file, so two
// claims here meet as two programs would): a live holder keeps the day, a holder gone without
// confirming leaves it to the next, a confirmed day is printed, a day given back is free.

#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/IniFile.h"
#include "report/DayClaim.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class DayClaimTest : public testing::Test {
protected:
    void SetUp() override
    {
        DateFormats::setFormats("M/d/yy", "h:mm:ss AP");
        write("[System]\r\nAutoPrint=TRUE\r\nToday=3/3/25\r\n");
    }
    void TearDown() override { DateFormats::setFormats({}, {}); }

    void write(const QByteArray& text)
    {
        QFile file(settings());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString settings() const { return m_dir.filePath("vantrel.INI"); }
    QString state() const { return m_dir.filePath("state/state.INI"); }
    QString stored(const char* key) const
    {
        return IniFile(settings()).ReadString(SettingsKeys::System, key, "<none>");
    }
    std::unique_ptr<DayClaim> claim(DayClaim::Outcome expected)
    {
        auto c = std::make_unique<DayClaim>(settings(), QStringList{state()});
        c->setHolderWait(0);
        EXPECT_EQ(c->claim(kToday, "3/4/25"), expected);
        return c;
    }

    static inline const QDate kToday{2025, 3, 4};
    QTemporaryDir m_dir;
};

TEST_F(DayClaimTest, ALiveHolderKeepsTheDayAndOneGoneLeavesItToTheNext)
{
    auto first = claim(DayClaim::Outcome::Claimed);
    EXPECT_EQ(first->claimFile(), settings());
    EXPECT_EQ(stored(SettingsKeys::Today), "3/4/25");
    EXPECT_EQ(stored(SettingsKeys::TodayDone), "FALSE");
    const QString holder = stored(SettingsKeys::TodayBy);
    EXPECT_TRUE(holder.contains(" pid ")) << holder.toStdString();

    // While the first prints, another start does not print the day.
    auto second = claim(DayClaim::Outcome::AlreadyPrinted);
    EXPECT_EQ(second->otherHolder(), holder);

    // The first ends without a word (killed): its claim is never confirmed, its lock is gone.
    first.reset();
    auto third = claim(DayClaim::Outcome::Claimed);
    third->confirm();
    EXPECT_EQ(stored(SettingsKeys::TodayDone), "TRUE");
    claim(DayClaim::Outcome::AlreadyPrinted);
    EXPECT_FALSE(QFile::exists(settings() + ".printing")) << "no holder's lock file is left";
}

TEST_F(DayClaimTest, ADayGivenBackIsAsBeforeAndFree)
{
    auto first = claim(DayClaim::Outcome::Claimed);
    first->giveBack();
    EXPECT_EQ(stored(SettingsKeys::Today), "3/3/25");
    claim(DayClaim::Outcome::Claimed)->confirm();
    EXPECT_EQ(stored(SettingsKeys::Today), "3/4/25");
}

TEST_F(DayClaimTest, AStampWithoutAClaimIsAPrintedDay)
{
    // A file from before claims were confirmed, or the Print button's stamp: Today alone.
    write("[System]\r\nAutoPrint=TRUE\r\nToday=3/4/25\r\n");
    claim(DayClaim::Outcome::AlreadyPrinted);
    write("[System]\r\nToday=3/4/25\r\nTodayBy=elsewhere pid 1 at 2025-03-04T07:00:00\r\n"
          "TodayDone=TRUE\r\n");
    claim(DayClaim::Outcome::AlreadyPrinted);
}

} // namespace

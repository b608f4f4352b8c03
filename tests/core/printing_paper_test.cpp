// The paper a print job is given: the calendar is laid out upright to 8.0 in across and 10.5 in
// down, so a sheet it does not fit is refused before anything is printed, rather than losing
// the last events and every footer; and a short date pattern that cannot read back the day it
// stores is refused for one that can.

#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "report/PdfFileSurface.h"
#include "report/PrintJob.h"
#include "support/PrintingFixtures.h"
#include "support/RecordingSurface.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The printers hand out a sheet of one size; the test sees whether a job began on it.
class SheetPrinters : public PrinterAccess {
public:
    explicit SheetPrinters(QSizeF paper) : m_paper(paper) {}
    std::unique_ptr<ReportSurface> currentPrinter() override
    {
        // Reports the start of a job to the printers object. The count has to live there because
        // the surface is handed over to the caller, and the test reads the count without holding
        // the surface.
        class Sheet : public RecordingSurface {
        public:
            Sheet(QSizeF paper, int& begun) : RecordingSurface(paper), m_begun(begun) {}
            void beginJob(const QString& title) override
            {
                ++m_begun;
                RecordingSurface::beginJob(title);
            }

        private:
            // Refers to the printers' counter, so the SheetPrinters object must outlive the
            // surfaces it hands out.
            int& m_begun;
        };
        return std::make_unique<Sheet>(m_paper, begun);
    }
    // Both ways of getting a printer give the same kind of sheet, so a job is counted whichever
    // one is used.
    std::unique_ptr<ReportSurface> choosePrinter() override { return currentPrinter(); }
    int begun = 0;

private:
    QSizeF m_paper;
};

TEST(PrintPaper, ASheetTheCalendarDoesNotFitIsRefusedBeforeAnythingIsPrinted)
{
    TempHome home;
    DateFormats::setFormats("M/d/yy", "h:mm:ss AP");
    struct Case {
        const char* name;
        QSizeF inches;
        bool fits;
    };
    // A sheet fits when it is at least 8.0 wide and 10.5 high. Letter landscape is wide enough but
    // only 8.5 high, so the sheet is not turned to make it fit. The cases "narrow" and "short"
    // each miss by 0.1 inch in one direction, which tests the two limits separately.
    for (const Case c :
         {Case{"Letter", {8.5, 11}, true}, Case{"A4", {8.27, 11.69}, true},
          Case{"Legal", {8.5, 14}, true}, Case{"Letter landscape", {11, 8.5}, false},
          Case{"A4 landscape", {11.69, 8.27}, false}, Case{"A5", {5.83, 8.27}, false},
          Case{"narrow", {7.9, 11}, false}, Case{"short", {8.5, 10.4}, false}}) {
        SCOPED_TRACE(c.name);
        // Each case starts without a settings file. Otherwise a stamp left by an earlier case that
        // did print would look like one made by a refused print.
        QFile::remove(SystemServices::settingsPath());
        TestPrintWindow window;
        window.autoPrint = "TRUE";
        window.events.events() = {sampleCalendarEvent()};
        SheetPrinters printers(c.inches);
        PrintJob job(window, printers);
        if (c.fits) {
            job.BtnPrintClick();
            EXPECT_EQ(printers.begun, 1);
            continue;
        }
        try {
            job.BtnPrintClick();
            ADD_FAILURE() << "printed on a sheet the calendar does not fit";
        } catch (const ReportError& e) {
            // The message holds a multiplication sign, which is not ASCII, so its bytes are read
            // as UTF-8. It must name both the size needed and the size found, for instance "7.90 ×
            // 11.00 in" for the narrow sheet.
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains("8.00 × 10.50 in")) << text.toStdString();
            EXPECT_TRUE(text.contains(QString("%1 × %2 in")
                                          .arg(c.inches.width(), 0, 'f', 2)
                                          .arg(c.inches.height(), 0, 'f', 2)))
                << text.toStdString();
        }
        // Checked after the exception: a refusal must come before the job begins and leave neither
        // a last job nor a stamp behind.
        EXPECT_EQ(printers.begun, 0);
        EXPECT_FALSE(job.lastJob());
        EXPECT_EQ(IniFile(SystemServices::settingsPath())
                      .ReadString(SettingsKeys::System, SettingsKeys::Today, "<none>"),
                  "<none>")
            << "a refused print stamps nothing";
    }
    DateFormats::setFormats({}, {});
}

TEST(DatePatterns, OnlyAPatternThatReadsBackTheDaysItWritesIsTaken)
{
    // The 19th cannot be mistaken for a month. The refused patterns leave out the day, the month
    // or the year, or hold only literal text, so the full date cannot be recovered from what they
    // write.
    const QDate today(2026, 12, 19);
    struct Case {
        const char* pattern;
        bool readsBack;
    };
    for (const Case c :
         {Case{"M/d/yy", true}, Case{"dd.MM.yyyy", true}, Case{"yyyy-MM-dd", true},
          Case{"d MMMM yyyy", true}, Case{"dddd, MMMM d, yyyy", true}, Case{"dd", false},
          Case{"MMMM", false}, Case{"yyyy", false}, Case{"'x'", false}, Case{"yy/M", false},
          Case{"M/d", false}, Case{"", false}}) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(DateFormats::roundTrips(QString::fromUtf8(c.pattern), today), c.readsBack);
    }
}

TEST(DatePatterns, ARefusedPatternIsNamedAndOneThatReadsBackIsUsed)
{
    for (const char* pattern : {"dd", "yy/M", "'x'"}) {
        SCOPED_TRACE(pattern);
        const testsupport::ScopedEnv date("VANTREL_SHORT_DATE", pattern);
        // The variable must be set before this call: with empty arguments the short date pattern
        // is taken from the environment.
        DateFormats::setFormats({}, {});
        const std::optional<QString> refused = DateFormats::refusedPattern();
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->contains(QString("\"%1\" (VANTREL_SHORT_DATE)").arg(pattern)))
            << refused->toStdString();
        // The refused pattern is replaced by one that does read back, and the message names both,
        // so a user can see what was turned down and what is used instead.
        EXPECT_NE(DateFormats::shortDateFormat(), QString::fromUtf8(pattern));
        EXPECT_TRUE(DateFormats::roundTrips(DateFormats::shortDateFormat()));
        EXPECT_TRUE(refused->contains(DateFormats::shortDateFormat()));
    }
    const testsupport::ScopedEnv date("VANTREL_SHORT_DATE", "M/d/yy");
    DateFormats::setFormats({}, {});
    // An accepted pattern leaves no refusal behind from the passes above and is used unchanged.
    EXPECT_FALSE(DateFormats::refusedPattern());
    EXPECT_EQ(DateFormats::shortDateFormat(), "M/d/yy");
    DateFormats::setFormats({}, {});
}

} // namespace

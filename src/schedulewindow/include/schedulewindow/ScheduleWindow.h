#pragma once

// The schedule window: the program's main window. It owns the host tables, shows the selected
// events in the grid, applies the settings file when it is first shown and stores the database
// list when it closes.

#include "schedule/EventSelection.h"
#include "schedule/RefreshPace.h"
#include "tables/Tables.h"

#include <QElapsedTimer>
#include <QString>
#include <QTime>
#include <QWidget>

#include <memory>
#include <optional>

class EventDetailsView;
class FrmCheckPrinting;
class HostWatch;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class RaisedLabel;
class SortedListBox;
class StringGrid;

// The host database alias, the database name of every table of the program.
extern QString HostAlias;

class TFrmCheck : public QWidget, public SelectionTarget {
    Q_OBJECT
public:
    explicit TFrmCheck(QWidget* parent = nullptr);
    ~TFrmCheck() override;

    // The selection with the window's state; false when no event is selected.
    bool turnFilterOn(int Days);
    // Whether the current event's contact is in one of the chosen databases.
    bool EventIsOkToShow();
    // Whether DATABASE.DB knows that database (TblDatabase must be open).
    bool IsCurrentDatabase(const QString& name);

    // SelectionTarget
    void clearRows() override;
    void setRows(std::vector<GridRow> rows) override;
    void setSelectedRows(std::shared_ptr<const SelectedEvents> rows) override;
    void setCaption(const QString& caption) override;
    void setDefaultCursor() override;

    // The selection again with the host's tables as they are now, keeping the current row and
    // the scroll position when that row is still there; writes no setting. F5 (the whole show
    // step when the last one did not finish); an error is shown in the error box.
    void refreshFromHost();
    // The same on its own, when the host has changed a table: never a box. While the tables
    // cannot be read (the host is saving) the grid stays as it was, the reading is tried again
    // with growing delays, paced by RefreshPace, and the status line's tooltip says so; once the
    // failures outlast the settle bound the status line says it too.
    void followHost();
    HostWatch* hostWatch() const { return m_hostWatch; }
    const RefreshPace& refreshPace() const { return m_pace; }
    std::int64_t paceClockMs() const { return m_clock.elapsed(); } // the pace's time now
    // The status line's caption as the selection wrote it (the printout's heading), without a
    // note that the host is busy.
    QString caption() const { return m_caption; }
    // Whether the last reading of followHost failed and the grid shows an earlier state.
    bool hostBusy() const { return m_busyReason.has_value(); }
    // What a grid cell shows while its text cannot be read from the state its row was selected
    // from: the rows are selected again once the host's tables can be read.
    static const QString PendingCellText;

    // The details of the event in grid row `row` (model rows: 0 is the first event), read only;
    // a row without an event opens nothing. Double-click on a row, Enter on the current one.
    void openEventDetails(int row);
    EventDetailsView* eventDetailsView() const { return m_details; } // nullptr until opened

    // Whether the show step has run (tests, benchmarks) and loaded the stored database list:
    // closing stores the list only then, so a start that never read it keeps the file's list.
    bool formShown() const { return m_formShown; }
    bool databaseListLoaded() const { return m_databaseListLoaded; }

    RaisedLabel* lblTitle;
    StringGrid* StringGrid1;
    QLabel* Panel1;
    QFrame* Panel2;
    QLabel* Label1;
    QSpinBox* SpinEdit1;
    QCheckBox* CBStartup;
    QCheckBox* CBAll;
    QFrame* Panel4;
    QLabel* Label3;
    SortedListBox* ListBox1;
    QPushButton* BitBtn1;
    QFrame* PnlLan;
    QLabel* Label4;
    QComboBox* ComboUsers;
    QPushButton* btAbout;
    QPushButton* BtnPrint;
    QPushButton* BtnClose;
    QLabel* ImageCalls;
    QLabel* ImageMeetings;
    QLabel* ImageLetters;
    QLabel* ImageTodos;

    TwwTable TblEvents;
    TTable TblContact;
    TTable TblDatabase;
    TTable TblUsers;

    // The AutoPrint setting exactly as the show step read it; empty until then.
    QString AutoPrintValue;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents();
    void FormCreate();
    void FormShow();
    void FormClose();
    void SpinEdit1Change();
    void storeDays(int days);
    void CBStartupClick();
    void CBAllClick();
    void ComboUsersChange();
    void BitBtn1Click();
    void btAboutClick();
    void BtnCloseClick();
    void BtnPrintClick();
    // The start-up print that follows the show step when AutoPrint is "TRUE".
    void startupPrint();
    // The show step once the first frame is painted, or after kFirstFrameWaitMs without one.
    void showStepAfterFrame();
    static constexpr int kFirstFrameWaitMs = 1000;

    SelectionState selectionState() const;

    void hostChanged();
    // The selection of refreshFromHost and followHost, keeping the current row; `quietly`: the
    // rows reach the grid only when the reading succeeds, and its error is returned, not shown.
    std::optional<QString> selectAgain(bool quietly);
    void scheduleFollow(std::int64_t delayMs);
    void showHostState();
    // A cell showed PendingCellText: the status line's tooltip says why.
    void notePendingTexts();

    HostWatch* m_hostWatch = nullptr;
    EventDetailsView* m_details = nullptr;
    std::shared_ptr<const SelectedEvents> m_shownRows; // what the grid shows, when selected
    bool m_showQueued = false;
    bool m_showAwaitsFrame = false;    // shown, the show step waiting for the first frame
    bool m_firstFramePainting = false; // the first frame's paint has begun
    bool m_dayKeyTapped = false; // the day count's arrow key pressed was stepped by the window
    bool m_formShown = false;
    bool m_showDone = false; // the show step ran to its end
    RefreshPace m_pace;
    QElapsedTimer m_clock;               // the pace's clock
    QTimer* m_followTimer = nullptr;     // the next try of followHost
    QString m_caption;                   // as the selection wrote it
    QTime m_readAt;                      // when the rows shown were read
    std::optional<QString> m_busyReason; // why the last followHost failed
    bool m_databaseListLoaded = false;
    // The show step sets the box from AutoPrint: the write that follows changes nothing, so a
    // file that cannot take it is no news to the operator.
    bool m_settingStoredAutoPrint = false;
    std::unique_ptr<FrmCheckPrinting> m_printing; // the print job and the current printer
};

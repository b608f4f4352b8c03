#pragma once

// The schedule window: the program's main window. It owns the host tables, shows the selected
// events in the grid, applies the settings file when it is first shown and stores the database
// list when it closes.

#include "schedule/EventSelection.h"
#include "tables/Tables.h"

#include <QString>
#include <QWidget>

#include <memory>

class EventDetailsView;
class FrmCheckPrinting;
class HostWatch;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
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
    // the scroll position when that row is still there; writes no setting. F5, and on its own
    // when the host has changed a table.
    void refreshFromHost();
    HostWatch* hostWatch() const { return m_hostWatch; }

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
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents();
    void FormCreate();
    void FormShow();
    void FormClose();
    void SpinEdit1Change();
    void CBStartupClick();
    void CBAllClick();
    void ComboUsersChange();
    void BitBtn1Click();
    void btAboutClick();
    void BtnCloseClick();
    void BtnPrintClick();
    // The start-up print that follows the show step when AutoPrint is "TRUE".
    void startupPrint();

    SelectionState selectionState() const;

    void hostChanged();

    HostWatch* m_hostWatch = nullptr;
    EventDetailsView* m_details = nullptr;
    std::shared_ptr<const SelectedEvents> m_shownRows; // what the grid shows, when selected
    bool m_showQueued = false;
    bool m_formShown = false;
    bool m_databaseListLoaded = false;
    // The show step sets the box from AutoPrint: the write that follows changes nothing, so a
    // file that cannot take it is no news to the operator.
    bool m_settingStoredAutoPrint = false;
    std::unique_ptr<FrmCheckPrinting> m_printing; // the print job and the current printer
};

#include "schedulewindow/ScheduleWindow.h"
#include "ScreenCursor.h"
#include "WindowFonts.h"

#include "about/AboutBox.h"
#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "platform/EchoText.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "schedule/CurrentRow.h"
#include "schedule/EventPictures.h"
#include "schedule/HostTables.h"
#include "schedule/Settings.h"
#include "schedulewindow/EventDetails.h"
#include "schedulewindow/HostWatch.h"
#include "schedulewindow/ScheduleWindowPrinting.h"
#include "selectdatabases/SelectDatabasesDialog.h"
#include "widgets/RaisedLabel.h"
#include "widgets/SortedListBox.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QCache>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

QString HostAlias;

const QString TFrmCheck::PendingCellText = QStringLiteral("\u2026");

namespace {

using screencursor::Hourglass;
using screencursor::setScreenCursor;

using windowfonts::arial;
using windowfonts::sansSerif;

const QString TrueText = QLatin1String(SettingsKeys::TrueText);
const QString FalseText = QLatin1String(SettingsKeys::FalseText);

// The operator's new day count, to store once its frame is painted.
struct DaysWrite : QEvent {
    static inline const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    explicit DaysWrite(int d) : QEvent(kType), days(d) {}
    int days;
};

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QFrame* loweredPanel(QWidget* parent, const QRect& geometry)
{
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    return panel;
}

// List entries of one fixed height.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};

QLabel* picture(QWidget* parent, EventPicture kind)
{
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap::fromImage(eventPicture(kind)));
    label->setGeometry(0, 0, 32, 32);
    label->hide();
    return label;
}

// The grid's rows made from the selection when they are drawn. A row's texts, once read, are
// kept, so a row drawn again after the host has changed a table shows the state it was selected
// from. A row whose texts can no longer be read from that state (the host has rewritten the
// table since) shows what the selection holds and PendingCellText for the rest, never an empty
// cell: the window selects again once the host's tables can be read.
class SelectedRowsSource : public GridRowSource {
public:
    // `pending` is told once, the first time a cell shows PendingCellText.
    SelectedRowsSource(std::shared_ptr<const SelectedEvents> rows, std::function<void()> pending)
        : m_rows(std::move(rows)), m_pending(std::move(pending))
    {
    }
    std::size_t rowCount() const override { return m_rows->size(); }
    QString cell(std::size_t row, int column) const override
    {
        if (const GridRow* kept = m_kept.object(row))
            return (*kept)[static_cast<std::size_t>(column)];
        try {
            auto* texts = new GridRow(m_rows->row(row));
            const QString text = (*texts)[static_cast<std::size_t>(column)];
            m_kept.insert(row, texts);
            return text;
        } catch (const pdx::Error&) {
        }
        try {
            return m_rows->cell(row, column); // the columns that the selection holds
        } catch (const pdx::Error&) {
            if (m_pending) {
                m_pending();
                m_pending = nullptr;
            }
            return TFrmCheck::PendingCellText;
        }
    }

private:
    std::shared_ptr<const SelectedEvents> m_rows;
    mutable std::function<void()> m_pending;
    // Rows of a few screens; the grid asks for a row's cells one by one, as it draws them.
    mutable QCache<std::size_t, GridRow> m_kept{4096};
};

} // namespace

TFrmCheck::TFrmCheck(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    m_clock.start();
    createComponents();
    FormCreate();
    m_printing = std::make_unique<FrmCheckPrinting>(*this);
}

TFrmCheck::~TFrmCheck() = default;

void TFrmCheck::createComponents()
{
    setFont(sansSerif(13));
    setFixedSize(624, 450);

    lblTitle = new RaisedLabel(this);
    lblTitle->setGeometry(6, 4, 255, 27);
    lblTitle->setFont(arial(24));
    setTextColor(lblTitle, QColor(0, 0, 128));
    lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    StringGrid1 = new StringGrid(7, 12000, this);
    StringGrid1->setGeometry(4, 36, 509, 289);
    StringGrid1->setFont(arial(11));
    StringGrid1->horizontalHeader()->setFont(arial(11));
    StringGrid1->setColWidths({75, 75, 75, 75, 124, 75, 75});
    StringGrid1->setDefaultRowHeight(17);
    {
        QPalette palette = StringGrid1->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        StringGrid1->setPalette(palette);
    }

    Panel1 = new QLabel(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setGeometry(8, 332, 609, 29);

    Panel2 = loweredPanel(this, {8, 364, 609, 45});
    Label1 = new QLabel(QStringLiteral("How many days in the future?"), Panel2);
    Label1->setGeometry(8, 10, 201, 21);
    SpinEdit1 = new QSpinBox(Panel2);
    SpinEdit1->setGeometry(208, 5, 53, 26);
    SpinEdit1->setRange(Settings::kFewestDays, Settings::kMostDays);
    SpinEdit1->setValue(1);
    SpinEdit1->installEventFilter(this);
    CBStartup = new QCheckBox(QStringLiteral("Print on startup?"), Panel2);
    CBStartup->setGeometry(282, 4, 127, 17);
    CBAll = new QCheckBox(QStringLiteral("Print all not done events from previous dates?"), Panel2);
    CBAll->setGeometry(282, 24, 323, 17);
    CBAll->hide();

    Panel4 = loweredPanel(this, {521, 40, 97, 209});
    Label3 = new QLabel(QStringLiteral("Databases Include:"), Panel4);
    Label3->setGeometry(6, 4, 66, 32);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->setFont(arial(13));
    ListBox1 = new SortedListBox(Panel4);
    ListBox1->setGeometry(6, 40, 85, 109);
    ListBox1->setFont(arial(11));
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new FixedRowDelegate(14, ListBox1));
    BitBtn1 = new QPushButton(QStringLiteral("Add/Del"), Panel4);
    BitBtn1->setGeometry(10, 168, 77, 29);
    BitBtn1->setFont(sansSerif(13));

    PnlLan = loweredPanel(this, {521, 260, 97, 65});
    Label4 = new QLabel(QStringLiteral("Who:"), PnlLan);
    Label4->setGeometry(4, 4, 31, 16);
    Label4->setFont(arial(13));
    ComboUsers = new QComboBox(PnlLan);
    ComboUsers->setEditable(false);
    ComboUsers->setFont(arial(13));
    ComboUsers->setItemDelegate(new FixedRowDelegate(16, ComboUsers));
    ComboUsers->setGeometry(4, 28, 89, std::min(ComboUsers->sizeHint().height(), 33));

    const auto bottomButton = [this](const QString& caption, int left) {
        auto* button = new QPushButton(caption, this);
        button->setGeometry(left, 414, 89, 29);
        button->setFont(sansSerif(11));
        return button;
    };
    btAbout = bottomButton(QStringLiteral("&About"), 338);
    BtnPrint = bottomButton(QStringLiteral("&Print"), 431);
    BtnClose = bottomButton(QStringLiteral("&Close"), 524);

    ImageCalls = picture(this, EventPicture::Call);
    ImageMeetings = picture(this, EventPicture::Meeting);
    ImageLetters = picture(this, EventPicture::Letter);
    ImageTodos = picture(this, EventPicture::Todo);

    setTabOrder(StringGrid1, ListBox1);
    setTabOrder(ListBox1, BitBtn1);
    setTabOrder(BitBtn1, ComboUsers);
    setTabOrder(ComboUsers, SpinEdit1);
    setTabOrder(SpinEdit1, CBStartup);
    setTabOrder(CBStartup, btAbout);
    setTabOrder(btAbout, BtnPrint);
    setTabOrder(BtnPrint, BtnClose);
    StringGrid1->setFocus();

    TblEvents.setTableName(host::events::Table);
    TblContact.setTableName(host::contacts::Table);
    TblDatabase.setTableName(host::databases::Table);
    TblUsers.setTableName(host::users::Table);

    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { SpinEdit1Change(); });
    connect(CBStartup, &QCheckBox::toggled, this, [this] { CBStartupClick(); });
    connect(CBAll, &QCheckBox::toggled, this, [this] { CBAllClick(); });
    connect(ComboUsers, &QComboBox::activated, this, [this] { ComboUsersChange(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(btAbout, &QPushButton::clicked, this, [this] { btAboutClick(); });
    connect(BtnPrint, &QPushButton::clicked, this, [this] { BtnPrintClick(); });
    connect(BtnClose, &QPushButton::clicked, this, [this] { BtnCloseClick(); });

    m_hostWatch = new HostWatch(this);
    connect(m_hostWatch, &HostWatch::settledChange, this, [this] { hostChanged(); });
    m_followTimer = new QTimer(this);
    m_followTimer->setSingleShot(true);
    connect(m_followTimer, &QTimer::timeout, this, [this] { followHost(); });
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refresh->setContext(Qt::WindowShortcut);
    connect(refresh, &QShortcut::activated, this, [this] { refreshFromHost(); });

    const auto openAt = [this](const QModelIndex& index) { openEventDetails(index.row()); };
    connect(StringGrid1, &QAbstractItemView::doubleClicked, this, openAt);
    connect(StringGrid1->fixedColumnView(), &QAbstractItemView::doubleClicked, this, openAt);
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* details = new QShortcut(QKeySequence(key), StringGrid1);
        details->setContext(Qt::WidgetShortcut);
        connect(details, &QShortcut::activated, this,
                [this] { openEventDetails(StringGrid1->currentIndex().row()); });
    }
}

void TFrmCheck::FormCreate()
{
    // A failure ends the creation where it arose; the window opens all the same.
    guarded([this] {
        HostAlias = HostTables::Alias;
        lblTitle->setText(QStringLiteral("Vantrel Professional"));
        setWindowTitle(lblTitle->text());
        PnlLan->show();

        HostTables::openScheduleTables({TblEvents, TblContact, TblDatabase, TblUsers},
                                       [this](const QStringList& userChoices) {
                                           ComboUsers->addItems(userChoices);
                                           ComboUsers->setCurrentIndex(0);
                                       });

        const QStringList headings{QStringLiteral("Database/Who"), QStringLiteral("Date"),
                                   QStringLiteral("Time"),         QStringLiteral("Type"),
                                   QStringLiteral("Company"),      QStringLiteral("Last Name"),
                                   QStringLiteral("Summary")};
        for (int col = 0; col < headings.size(); ++col)
            StringGrid1->setCell(col, 0, headings[col]);
    });
}

bool TFrmCheck::eventFilter(QObject* watched, QEvent* event)
{
    // A tap of an arrow key in the day count steps it at once, without the pressed look of the
    // spin box's arrow until the key comes up: the change is one frame, not a second repaint
    // at the release. A held key repeats as the spin box does on its own.
    if (watched != SpinEdit1 ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const int step = key->key() == Qt::Key_Up         ? 1
                     : key->key() == Qt::Key_Down     ? -1
                     : key->key() == Qt::Key_PageUp   ? 10
                     : key->key() == Qt::Key_PageDown ? -10
                                                      : 0;
    if (step == 0 || key->modifiers() != Qt::NoModifier || SpinEdit1->isReadOnly())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        m_dayKeyTapped = !key->isAutoRepeat();
        if (!m_dayKeyTapped)
            return QWidget::eventFilter(watched, event);
        SpinEdit1->stepBy(step);
        return true;
    }
    if (m_dayKeyTapped && !key->isAutoRepeat()) {
        m_dayKeyTapped = false;
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFrmCheck::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_showQueued)
        return;
    m_showQueued = true;
    if (const QScreen* shown = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(shown->availableGeometry().center());
        move(frame.topLeft());
    }
    // The show step runs once the window's first frame is painted (the grid and the status line
    // empty): the operator sees the window at once instead of after the first selection, and
    // the step's dialogs and a close by the start-up print find a window that is fully shown. A
    // window that is not painted soon (minimised, on another desktop) runs it all the same.
    m_showAwaitsFrame = true;
    QTimer::singleShot(kFirstFrameWaitMs, this, [this] { showStepAfterFrame(); });
}

void TFrmCheck::showStepAfterFrame()
{
    // Once, and not for a window closed before its first frame.
    if (!m_showAwaitsFrame || !isVisible())
        return;
    m_showAwaitsFrame = false;
    FormShow();
}

void TFrmCheck::FormShow()
{
    m_formShown = true;
    guarded([this] {
        // An event table that failed to open has already been reported by the creation step.
        if (!TblEvents.Active() || TblEvents.RecordCount() == 0)
            return;
        IniFile ini(SystemServices::settingsPath());
        const Settings::StoredChoices stored = Settings::readStoredChoices(ini);
        AutoPrintValue = stored.autoPrint;
        m_settingStoredAutoPrint = true;
        if (AutoPrintValue == FalseText)
            CBStartup->setChecked(false);
        else if (AutoPrintValue == TrueText)
            CBStartup->setChecked(true);
        m_settingStoredAutoPrint = false;
        SpinEdit1->setValue(stored.days);
        const QStringList databases = Settings::readDatabaseList(ini, TblDatabase);
        for (const QString& name : databases)
            ListBox1->addSorted(name);
        m_databaseListLoaded = true;
        CBAll->setChecked(stored.allPrevious);
        turnFilterOn(SpinEdit1->value());
        // From now on the window follows the host's changes to the tables it selects from.
        m_hostWatch->follow({TblEvents.filePath(), TblContact.filePath()});
        m_showDone = true;
        if (AutoPrintValue == TrueText)
            startupPrint();
    });
}

void TFrmCheck::openEventDetails(int row)
{
    guarded([this, row] {
        if (!m_details)
            m_details = new EventDetailsView(this);
        bool shown = false;
        try {
            shown = row >= 0 && m_details->showRow(m_shownRows, std::size_t(row));
        } catch (const pdx::Changed&) {
            // The host has changed a table since the selection: select again, keeping the
            // current row, and read the event there.
            refreshFromHost();
            const int current = StringGrid1->currentIndex().row();
            shown = current >= 0 && m_details->showRow(m_shownRows, std::size_t(current));
        }
        if (!shown)
            return;
        m_details->show();
        m_details->raise();
        m_details->activateWindow();
    });
}

void TFrmCheck::startupPrint()
{
    m_printing->startupPrint();
}

void TFrmCheck::SpinEdit1Change()
{
    guarded([this] {
        bool found = false;
        {
            Hourglass hourglass;
            found = turnFilterOn(SpinEdit1->value());
        }
        // The new rows come in the frame of the changed count and status line.
        StringGrid1->layOutNow();
        if (!found)
            return;
        if (!m_showDone) {
            storeDays(SpinEdit1->value());
            return;
        }
        // The operator's change is stored after its frame is painted (the write's fsync can
        // take longer than the frame on a disk): posted below the repaint's priority, in the
        // order of the changes, and sent before anything else the window stores on closing.
        QCoreApplication::postEvent(this, new DaysWrite(SpinEdit1->value()),
                                    Qt::LowEventPriority - 1);
    });
}

void TFrmCheck::storeDays(int days)
{
    IniFile ini(SystemServices::settingsPath());
    Settings::writeDays(ini, days);
}

bool TFrmCheck::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && m_showAwaitsFrame && !m_firstFramePainting) {
        // The window is painted first, its children after it: the step posted now runs once
        // the whole frame is painted and on the screen.
        m_firstFramePainting = true;
        QMetaObject::invokeMethod(
            this, [this] { showStepAfterFrame(); }, Qt::QueuedConnection);
    }
    if (event->type() != DaysWrite::kType)
        return QWidget::event(event);
    const int days = static_cast<DaysWrite*>(event)->days;
    guarded([this, days] { storeDays(days); });
    return true;
}

void TFrmCheck::CBStartupClick()
{
    guarded([this] {
        IniFile ini(SystemServices::settingsPath());
        ini.setCallerReportsFailures(m_settingStoredAutoPrint);
        Settings::writeAutoPrint(ini, CBStartup->isChecked());
    });
}

void TFrmCheck::CBAllClick()
{
    guarded([this] {
        {
            Hourglass hourglass;
            turnFilterOn(SpinEdit1->value());
        }
        IniFile ini(SystemServices::settingsPath());
        Settings::writeAllPrevious(ini, CBAll->isChecked());
    });
}

void TFrmCheck::ComboUsersChange()
{
    guarded([this] { turnFilterOn(SpinEdit1->value()); });
}

void TFrmCheck::BitBtn1Click()
{
    guarded([this] {
        {
            TFrmGetDatabase dialog(this, HostAlias, *ListBox1);
            dialog.exec();
        }
        // On OK the dialog has replaced the list; Cancel selects again all the same.
        turnFilterOn(SpinEdit1->value());
    });
}

void TFrmCheck::btAboutClick()
{
    guarded([this] {
        TfrmAbout dialog(this);
        dialog.exec();
    });
}

void TFrmCheck::BtnCloseClick()
{
    guarded([this] { close(); });
}

void TFrmCheck::BtnPrintClick()
{
    guarded([this] { m_printing->BtnPrintClick(); });
}

void TFrmCheck::closeEvent(QCloseEvent* event)
{
    m_hostWatch->stop();
    QCoreApplication::sendPostedEvents(this, DaysWrite::kType);
    FormClose();
    event->accept();
}

void TFrmCheck::FormClose()
{
    guarded([this] {
        // A start that never read the stored list (empty event table, a table or the settings
        // file failing before the list was read) leaves the stored list as it is.
        if (!m_databaseListLoaded)
            return;
        IniFile ini(SystemServices::settingsPath());
        QStringList leftOut;
        Settings::writeDatabaseList(ini, ListBox1->entries(), &leftOut);
        if (!leftOut.isEmpty()) {
            QStringList names;
            for (const QString& name : leftOut)
                names << EchoText::quoted(name);
            MessageDlg(QStringLiteral("These database names cannot be kept in the settings file "
                                      "(a line break, or a blank at either end), so they are "
                                      "left out of the stored list: %1. The others are kept.")
                           .arg(names.join(QStringLiteral(", "))),
                       MsgDlgType::mtWarning, mbOK);
        }
    });
}

SelectionState TFrmCheck::selectionState() const
{
    SelectionState state;
    state.all = CBAll->isChecked();
    state.userIndex = ComboUsers->currentIndex();
    state.userText = ComboUsers->currentText();
    state.databases = ListBox1->entries();
    return state;
}

bool TFrmCheck::turnFilterOn(int Days)
{
    m_hostWatch->markRead();
    return EventSelection(TblEvents, TblContact).turnFilterOn(Days, selectionState(), *this);
}

bool TFrmCheck::EventIsOkToShow()
{
    return EventSelection(TblEvents, TblContact).EventIsOkToShow(ListBox1->entries());
}

bool TFrmCheck::IsCurrentDatabase(const QString& name)
{
    return EventSelection::IsCurrentDatabase(TblDatabase, name);
}

void TFrmCheck::clearRows()
{
    m_shownRows.reset();
    StringGrid1->gridModel()->clearDataRows();
    if (m_details)
        m_details->follow(m_shownRows);
}

void TFrmCheck::setRows(std::vector<GridRow> rows)
{
    m_shownRows.reset();
    StringGrid1->gridModel()->setDataRows(rows, 2);
    if (m_details)
        m_details->follow(m_shownRows);
}

void TFrmCheck::setSelectedRows(std::shared_ptr<const SelectedEvents> rows)
{
    m_shownRows = rows;
    // A cell drawn while the grid is being painted: the note waits for the paint to end.
    const auto pending = [this, shown = std::weak_ptr<const SelectedEvents>(rows)] {
        QTimer::singleShot(0, this, [this, shown] {
            const auto still = shown.lock(); // not a selection replaced since
            if (still && still == m_shownRows)
                notePendingTexts();
        });
    };
    StringGrid1->gridModel()->setDataRows(
        std::make_shared<SelectedRowsSource>(std::move(rows), pending), 2);
    if (m_details)
        m_details->follow(m_shownRows);
}

void TFrmCheck::setCaption(const QString& caption)
{
    // Every selection writes the caption: the rows shown are those read now.
    m_caption = caption;
    m_readAt = QTime::currentTime();
    m_busyReason.reset();
    showHostState();
}

void TFrmCheck::setDefaultCursor()
{
    setScreenCursor(Qt::ArrowCursor);
}

/*
 * Reads the database names from the host's table into a check list and, on OK, copies the selected
 * ones into a list box owned by the caller. The constructor builds the controls first, then
 * FormCreate fills the list, and only then is OK tied to the selection. Cancel leaves the caller's
 * list as it was. That list is held by reference, so it must outlive the dialog.
 */
#include "selectdatabases/SelectDatabasesDialog.h"

#include "host/HostSchema.h"
#include "platform/Dialogs.h"
#include "selectdatabases/PickList.h"
#include "widgets/SortedListBox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

QFont pixelFont(const QString& family, int pixels)
{
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    // A pixel size, not a point size, keeps the text in proportion to the controls' fixed pixel
    // geometry.
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TFrmGetDatabase::TFrmGetDatabase(QWidget* owner, const QString& alias, SortedListBox& listBox1,
                                 TSession& session)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_alias(alias),
      m_listBox1(listBox1), TblDatabase(session)
{
    setWindowTitle(QStringLiteral("Select Databases"));
    setFixedSize(410, 310);
    // Liberation Sans (fonts-liberation2, a dependency) for the original's system face.
    setFont(pixelFont(QStringLiteral("Liberation Sans"), 13));

    Label1 = new QLabel(QStringLiteral("Select Which Databases You Wish To Scan:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(12, 12, 287, 16);

    PickList1 = new TPickList(this);
    PickList1->setObjectName(QStringLiteral("PickList1"));
    PickList1->setGeometry(12, 32, 297, 273);
    // Set before FormCreate runs: in this mode selecting an entry adds to the selection, whereas
    // in single selection each setSelected would replace the one before.
    PickList1->setSelectionMode(QAbstractItemView::MultiSelection);
    PickList1->setItemHeight(16);
    PickList1->setFont(pixelFont(QStringLiteral("Arial"), 13));
    QPalette black = PickList1->palette();
    black.setColor(QPalette::Text, Qt::black);
    PickList1->setPalette(black);
    PickList1->SetSelectedStyle(psCheckbox);
    PickList1->SetUseTabStops(true);
    PickList1->setSortingEnabled(false);

    BtnOk = new QPushButton(QStringLiteral("OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(316, 32, 89, 33);
    BtnOk->setDefault(true);

    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(316, 76, 89, 33);

    setTabOrder(PickList1, BtnOk);
    setTabOrder(BtnOk, BitBtn2);
    PickList1->setFocus();

    connect(BtnOk, &QPushButton::clicked, this, [this] {
        // The names are copied before the dialog closes, so the caller finds its list filled when
        // the dialog returns.
        BtnOkClick();
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(PickList1, &TPickList::OnChange, this, &TFrmGetDatabase::PickList1Change);

    TblDatabase.setTableName(host::databases::Table);
    FormCreate();
    // OK follows the selection from the start and through every change of it, not only the
    // clicks that move the focus: it is enabled exactly while an entry is selected, also when
    // the table was empty or could not be read.
    PickList1Change();
    connect(PickList1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFrmGetDatabase::PickList1Change);

    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // A 410 by 310 window on a free area of 1920 by 1040 lands at 755, 365.
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TFrmGetDatabase::~TFrmGetDatabase() = default;

void TFrmGetDatabase::FormCreate()
{
    const bool read = guarded([this] {
        TblDatabase.Close();
        TblDatabase.setDatabaseName(m_alias);
        TblDatabase.setExpectedTypes(host::databaseFields());
        TblDatabase.Open();
        PickList1->clear();
        TblDatabase.First();
        while (!TblDatabase.Eof()) {
            PickList1->addItem(TblDatabase.FieldByName(host::databases::Db).AsString());
            TblDatabase.Next();
        }
        TblDatabase.Close();
        // Reached only after the whole table was read. If reading fails midway, the names so far
        // stay listed but unselected, which keeps OK disabled until the user picks one.
        for (int i = 0; i < PickList1->count(); ++i)
            PickList1->item(i)->setSelected(true);
    });
    // An error may leave the table open, and closing it can fail too, so that has its own guard.
    if (!read)
        guarded([this] { TblDatabase.Close(); });
}

void TFrmGetDatabase::BtnOkClick()
{
    m_listBox1.clear();
    for (int i = 0; i < PickList1->count(); ++i)
        if (PickList1->Selected(i))
            m_listBox1.addSorted(PickList1->item(i)->text());
}

void TFrmGetDatabase::PickList1Change()
{
    BtnOk->setEnabled(PickList1->SelCount() != 0);
}

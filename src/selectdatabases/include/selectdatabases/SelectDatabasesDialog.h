#pragma once

// The Select Databases dialog: lists every database of the host's DATABASE.DB, all selected,
// and on OK replaces the schedule window's database list with the chosen names.

#include "tables/Tables.h"

#include <QDialog>

class QLabel;
class QPushButton;
class SortedListBox;
class TPickList;

class TFrmGetDatabase : public QDialog {
    Q_OBJECT
public:
    // `alias` names the host's tables; `listBox1` is the schedule window's database list.
    TFrmGetDatabase(QWidget* owner, const QString& alias, SortedListBox& listBox1,
                    TSession& session = Session());
    ~TFrmGetDatabase() override;

    QLabel* Label1;
    TPickList* PickList1;
    QPushButton* BtnOk;
    QPushButton* BitBtn2;

private:
    void FormCreate();
    void BtnOkClick();
    void PickList1Change();

    QString m_alias;
    SortedListBox& m_listBox1;
    TTable TblDatabase;
};

#pragma once

#include <QListWidget>
#include <QStringList>

// A list box that keeps its entries in alphabetical order, letter case ignored: every added
// entry goes to its place (equal entries after the ones already there).
class SortedListBox : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

    void addSorted(const QString& text);
    QStringList entries() const;
};

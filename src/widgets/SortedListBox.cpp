/*
 * Keeps a list in case-insensitive order by a binary search for each new text's place, which needs
 * the items to be in that order already.
 */
#include "widgets/SortedListBox.h"

void SortedListBox::addSorted(const QString& text)
{
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // Equal texts go in after those already there.
        if (QString::compare(item(mid)->text(), text, Qt::CaseInsensitive) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    insertItem(lo, text);
}

QStringList SortedListBox::entries() const
{
    QStringList list;
    list.reserve(count());
    for (int i = 0; i < count(); ++i)
        list << item(i)->text();
    return list;
}

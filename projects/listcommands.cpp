/*
 * Pure helpers for moving the checked rows as one block. FindMoveTarget picks the unchecked row
 * the block goes next to, CanMoveChecked says whether a move is possible, and BlockMovedOrder and
 * MovedOrder give the result as the old indexes in their new order. JoinLines and
 * CopyTextToClipboard serve copying the addresses.
 */
#include "projects/listcommands.h"

#include <QApplication>
#include <QClipboard>

int FindMoveTarget(const std::vector<bool>& checked, bool up)
{
    const int n = int(checked.size());
    if (up) {
        int first = -1;
        for (int i = 0; i < n && first < 0; ++i)
            if (checked[i])
                first = i;
        if (first < 0)
            return -1;
        // Up: the nearest unchecked row before the first checked one. For example, with rows F F T
        // T F the target is 1 and the order becomes 0 2 3 1 4.
        for (int i = first - 1; i >= 0; --i)
            if (!checked[i])
                return i;
        // When the first checked row is 0: for T F T the target is 1 and the order becomes 0 2 1.
        for (int i = first + 1; i < n; ++i)
            if (!checked[i])
                return i;
        return -1;
    }
    int target = -1;
    // Down: for T F F T F the last unchecked row right after a checked one is 4, so the order
    // becomes 1 2 4 0 3.
    for (int i = 1; i < n; ++i)
        if (!checked[i] && checked[i - 1])
            target = i;
    return target;
}

bool CanMoveChecked(const std::vector<bool>& checked, bool up)
{
    bool seenUnchecked = false;
    bool seenChecked = false;
    for (const bool c : checked) {
        if (up && c && seenUnchecked)
            return true;
        if (!up && !c && seenChecked)
            return true;
        seenUnchecked = seenUnchecked || !c;
        seenChecked = seenChecked || c;
    }
    return false;
}

std::vector<int> BlockMovedOrder(const std::vector<bool>& block, int target, bool up)
{
    const int n = int(block.size());
    std::vector<int> order;
    // With no target, a target out of range, or a target inside the block, the order is the
    // identity.
    if (target < 0 || target >= n || block[size_t(target)]) {
        for (int i = 0; i < n; ++i)
            order.push_back(i);
        return order;
    }
    std::vector<int> moved;
    for (int i = 0; i < n; ++i)
        if (block[size_t(i)])
            moved.push_back(i);
    for (int i = 0; i < n; ++i) {
        if (block[size_t(i)])
            continue;
        if (i == target && up)
            order.insert(order.end(), moved.begin(), moved.end());
        order.push_back(i);
        if (i == target && !up)
            order.insert(order.end(), moved.begin(), moved.end());
    }
    return order;
}

std::vector<int> MovedOrder(const std::vector<bool>& checked, bool up)
{
    return BlockMovedOrder(checked, FindMoveTarget(checked, up), up);
}

CWideText JoinLines(const std::vector<const CWideText*>& lines)
{
    CWideText text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text.Append(u"\r\n");
        text.Append(*lines[i]);
    }
    return text;
}

bool CopyTextToClipboard(const CWideText& text)
{
    QClipboard* clipboard = QApplication::clipboard();
    const QString wanted = QString::fromUtf16(text.Get());
    if (clipboard == nullptr) {
        QApplication::beep();
        return false;
    }
    clipboard->setText(wanted);
    // Reads the clipboard back, because setText does not report whether the text was taken.
    if (clipboard->text() != wanted) {
        QApplication::beep();
        return false;
    }
    return true;
}

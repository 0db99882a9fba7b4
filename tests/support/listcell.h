// Where a test's mouse lands in a tree-list cell.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>

#include "controls/treelist.h"

// The middle of a cell, in the list widget's coordinates.
inline QPoint CellCentre(CTreeListWnd& list, CTreeListRow* row, int column)
{
    RECT r{0, 0, 0, 0};
    EXPECT_EQ(list.GetRowRect(row, &r), 1);
    const CColumnLayout layout = list.GetColumnLayout();
    const int index = list.FindColumn(column);
    EXPECT_GE(index, 0);
    if (index < 0)
        return QPoint(-1, -1);
    const int left = layout.edges[size_t(index)] - list.GetScrollX() + list.GetInsets().left;
    const int right = layout.edges[size_t(index) + 1] - list.GetScrollX() + list.GetInsets().left;
    return CTreeListWnd::FromClient(QPoint((left + right) / 2, (r.top + r.bottom) / 2));
}

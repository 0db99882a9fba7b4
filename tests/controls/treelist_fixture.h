// Shared pieces of the tree-list tests: a fixed text measure, a row that counts its lives, a core
// with a pretend window, and a checker that recomputes the list's bookkeeping from scratch.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "controls/treelist_core.h"

// 7 pixels a character, 16 high (rows of 20 pixels).
class FixedMeasure final : public ITreeListMeasure {
public:
    explicit FixedMeasure(int height = 16) : height(height) {}
    SIZE MeasureText(const char16_t*, int length) const override { return SIZE{7 * length, height}; }
    int height;
};

// A derived row: records that it is alive and whether its children were gone when it died.
class CountedRow : public CTreeListRow {
public:
    explicit CountedRow(const char16_t* label = u"row") : CTreeListRow(label) { Alive().insert(this); }
    ~CountedRow() override
    {
        if (m_children.GetCount() != 0)
            ChildrenAtDeath()++;
        Alive().erase(this);
    }
    static std::set<const CTreeListRow*>& Alive()
    {
        static std::set<const CTreeListRow*> alive;
        return alive;
    }
    static int& ChildrenAtDeath()
    {
        static int n = 0;
        return n;
    }
};

// A core with a pretend window of a given interior size; records repaints.
class TestList : public CTreeListCore {
public:
    explicit TestList(uint32_t style, SIZE interior = SIZE{300, 200}) : CTreeListCore(style), interior(interior)
    {
        SetMeasure(&measure);
    }
    ~TestList() override { SetRootRow(nullptr); }

    bool HasWindow() const override { return true; }
    SIZE GetInteriorSize() const override { return interior; }
    SIZE GetScrollBarSize() const override { return SIZE{17, 17}; }
    void InvalidateClient(const RECT* rect) override
    {
        if (rect == nullptr)
            ++wholeRepaints;
        else
            repaints.push_back(*rect);
    }
    bool CreateHeader() override
    {
        SetHeaderExists(true);
        return true;
    }
    void TakeKeyboardFocus() override { focused = true; }
    bool HasKeyboardFocus() const override { return focused; }
    void OnHeaderChanged() override { ++headerRepaints; }
    using CTreeListCore::SetHeaderExists;

    FixedMeasure measure;
    SIZE interior;
    int wholeRepaints = 0;
    int headerRepaints = 0;
    bool focused = false;
    std::vector<RECT> repaints;
};

// Builds a tree of CountedRows: each entry is a depth (1 = top level) and a label.
struct RowSpec {
    int depth;
    const char16_t* label;
};
std::vector<CTreeListRow*> BuildTree(CTreeListRow* root, const std::vector<RowSpec>& rows);

// Recomputes counts, heights, widths, caches, the selection ring and the row walks from scratch
// and compares them with what the list keeps; a failure names the first disagreement.
::testing::AssertionResult CheckInvariants(CTreeListCore& list);

// Visible rows in pre-order, found by brute force.
std::vector<CTreeListRow*> VisibleRowsByBruteForce(const CTreeListCore& list);

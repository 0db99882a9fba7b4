// The node of every tree shown in a tree-list window: tree links, display flags and the sizes
// the window needs to lay out rows without walking the whole tree. Derived rows add their own
// fields behind it.
#pragma once

#include <cstdint>

#include "foundation/arrays.h"
#include "foundation/text.h"

class CTreeListRow {
public:
    // Bits of m_flags.
    static constexpr uint32_t kRowShown = 1u << 31;           // the row itself is shown in the list
    static constexpr uint32_t kRowExpanded = 1u << 30;        // its children are displayed under it
    static constexpr uint32_t kRowSelected = 1u << 29;
    static constexpr uint32_t kRowChecked = 1u << 28;         // check-box state
    static constexpr uint32_t kRowOffsetsValid = 1u << 27;    // the children's m_offset are up to date
    static constexpr uint32_t kRowChildrenNotLoaded = 1u << 26;  // the owner fills the children on expansion

    explicit CTreeListRow(const char16_t* label = nullptr);
    CTreeListRow(const CTreeListRow&) = delete;
    CTreeListRow& operator=(const CTreeListRow&) = delete;
    // Deletes the whole subtree (see DestroyBase).
    virtual ~CTreeListRow();

    // Deletes every child from the last to the first, each after its own children and with its
    // parent link cleared, then frees the label and the child array. Safe to call twice; the
    // destructor runs it, and a derived row whose setup failed may run it early.
    void DestroyBase();

    // Bit kRowChecked of a row; false for a null row.
    static bool IsChecked(const CTreeListRow* row) { return row != nullptr && (row->m_flags & kRowChecked) != 0; }
    // Shown itself, or with at least one displayed child.
    bool IsDisplayed() const { return m_shownChildCount > 0 || (m_flags & kRowShown) != 0; }
    bool IsExpanded() const { return (m_flags & kRowExpanded) != 0; }

    int GetChildCount() const { return m_children.GetCount(); }
    // No bounds check: the caller keeps the index in range.
    CTreeListRow* GetChild(int index) const { return m_children.GetAt<CTreeListRow>(index); }
    int IndexOfChild(const CTreeListRow* row) const { return m_children.Find(row); }
    // Appends a child and sets its parent link; false when the array cannot grow.
    bool AppendChild(CTreeListRow* child);

    // Whether children is the child array of row or of one of row's ancestors.
    static bool IsAncestorOf(const CPtrVector* children, const CTreeListRow* row);
    // The same, without row's own child array.
    static bool IsStrictAncestorOf(const CPtrVector* children, const CTreeListRow* row);

    // Sets each child's m_offset to the running sum of the displayed heights before it, unless
    // kRowOffsetsValid is already set; then sets it.
    void BuildOffsetCache();

    CPtrVector m_children;                    // owned child rows
    CTreeListRow* m_parent = nullptr;         // null for a root or a detached row
    CWideText m_label;
    uint32_t m_flags = 0;
    int32_t m_shownChildCount = 0;            // direct children that are displayed
    int32_t m_width = 0;                      // measured width in pixels
    int32_t m_subtreeWidth = 0;               // widest displayed row below this one
    int32_t m_height = 0;                     // measured height in pixels
    int32_t m_subtreeHeight = 0;              // displayed heights of the children
    int32_t m_offset = 0;                     // below the parent's first child position
    CTreeListRow* m_prevSelected = nullptr;   // ring of a window's selected rows
    CTreeListRow* m_nextSelected = nullptr;
};

#include "foundation/treerow.h"

CTreeListRow::CTreeListRow(const char16_t* label) : m_children(kDefaultGrowStep), m_label(label)
{
}

CTreeListRow::~CTreeListRow()
{
    DestroyBase();
}

void CTreeListRow::DestroyBase()
{
    // Walks down to the last leaf and deletes upwards with an explicit path, so a deep tree
    // cannot exhaust the stack. A deleted row has no children left, so its own destructor
    // does no further walk.
    CPtrVector path(16);
    CTreeListRow* node = this;
    for (;;) {
        if (node->m_children.GetCount() > 0) {
            CTreeListRow* last = node->m_children.GetLast<CTreeListRow>();
            path.SetGrowStep(path.GetCount() > 16 ? path.GetCount() : 16);  // doubling keeps deep walks linear
            if (last == nullptr || path.Add(node) < 0) {
                // A null slot holds nothing; without room for a deeper path the child's own
                // destructor takes its subtree.
                node->m_children.RemoveAt(node->m_children.GetCount() - 1);
                if (last != nullptr) {
                    last->m_parent = nullptr;
                    delete last;
                }
                continue;
            }
            node = last;
            continue;
        }
        if (node == this)
            break;
        CTreeListRow* parent = path.GetLast<CTreeListRow>();
        path.RemoveAt(path.GetCount() - 1);
        parent->m_children.RemoveAt(parent->m_children.GetCount() - 1);
        node->m_parent = nullptr;
        delete node;
        node = parent;
    }
    m_label.Empty();
    m_children.Free();
}

bool CTreeListRow::AppendChild(CTreeListRow* child)
{
    if (child == nullptr || m_children.Add(child) < 0)
        return false;
    child->m_parent = this;
    return true;
}

bool CTreeListRow::IsAncestorOf(const CPtrVector* children, const CTreeListRow* row)
{
    if (children == nullptr)
        return false;
    for (; row != nullptr; row = row->m_parent) {
        if (&row->m_children == children)
            return true;
    }
    return false;
}

bool CTreeListRow::IsStrictAncestorOf(const CPtrVector* children, const CTreeListRow* row)
{
    return row != nullptr && IsAncestorOf(children, row->m_parent);
}

void CTreeListRow::BuildOffsetCache()
{
    if ((m_flags & kRowOffsetsValid) != 0)
        return;
    int64_t sum = 0;
    for (int i = 0; i < m_children.GetCount(); ++i) {
        CTreeListRow* child = GetChild(i);
        child->m_offset = static_cast<int32_t>(sum);
        if (child->IsDisplayed()) {
            sum += child->m_height;
            if (child->IsExpanded())
                sum += child->m_subtreeHeight;
        }
    }
    m_flags |= kRowOffsetsValid;
}

CTreeListRow* CPtrVector::DetachChild(CTreeListRow* row)
{
    const int index = Find(row);
    if (index < 0 || row == nullptr)
        return nullptr;
    row->m_parent = nullptr;
    RemoveAt(index, 1);
    return index > 0 ? GetAt<CTreeListRow>(index - 1) : nullptr;
}

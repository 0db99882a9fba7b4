/*
 * Keeps the user's per-item states on a root row whose children mirror the catalogue's top-level
 * items, and converts them to and from the texts used by the options and by checks. BuildChildren
 * creates the children from the shared catalogue. ParseStates writes values from a text into the
 * children, and the Format functions read them back out. SaveOrRestoreStates and IsHiddenChanged
 * let an edit be compared with, or rolled back to, a saved copy. CCheckItemRowStates forwards the
 * options' calls to one root row.
 */
#include "evaluation/itemrows.h"

#include "evaluation/textformats.h"

void CCheckItemRow::BuildChildren()
{
    // Old children are destroyed before new ones are built; if AppendChild fails, the row is
    // deleted and that item gets no row.
    DestroyBase();
    const CCheckItemCatalogue& catalogue = *g_CheckItems;
    for (int i = 0; i < catalogue.GetCount(); ++i) {
        const CCheckItem* item = catalogue.GetAt(i);
        // The loop walks the entries rather than the top-level list, so altText and label get one
        // row each and sub-items get none.
        if (!item->IsTopLevel())
            continue;
        CCheckItemRow* row = new CCheckItemRow;
        row->m_entry = item;
        if (!AppendChild(row))
            delete row;
    }
    m_flags |= kRowShown | kRowExpanded;
}

void CCheckItemRow::FormatStates(CWideText& out, bool selections) const
{
    out.Empty();
    for (int i = 0; i < GetItemCount(); ++i) {
        const CCheckItemRow* row = GetItem(i);
        // Rows without a catalogue entry contribute nothing to the text.
        if (row->m_entry == nullptr)
            continue;
        if (selections)
            AppendStateSegment(&out, row->m_entry->SectID, row->m_selection, 0, 2);
        else
            AppendStateSegment(&out, row->m_entry->SectID, row->m_hidden, 0, 1);
    }
}

void CCheckItemRow::FormatSelStates(CWideText& out) const
{
    FormatStates(out, true);
}

void CCheckItemRow::FormatHiddenStates(CWideText& out) const
{
    FormatStates(out, false);
}

CCheckItemRow* CCheckItemRow::FindItem(const char16_t* key) const
{
    for (int i = 0; i < GetItemCount(); ++i) {
        CCheckItemRow* row = GetItem(i);
        // Uses a case-sensitive Compare, unlike the catalogue's FindByKey, and the first matching
        // row wins.
        if (row->m_entry != nullptr && row->m_entry->SectID.Compare(key) == 0)
            return row;
    }
    return nullptr;
}

int CCheckItemRow::ParseStates(const char16_t* text, char16_t kind)
{
    if (kind != kStateKindSelection && kind != kStateKindHidden)
        return 0;
    // Selections accept -1 to 2 and hidden flags 0 to 1; a token outside the range is skipped, for
    // example '$' with the value 2.
    const int32_t low = kind == kStateKindSelection ? -1 : 0;
    const int32_t high = kind == kStateKindSelection ? 2 : 1;
    int applied = 0;
    CStateTextReader reader(text);
    const char16_t* key = nullptr;
    int32_t value = 0;
    while (reader.Next(&key, &value)) {
        if (value < low || value > high)
            continue;
        CCheckItemRow* row = FindItem(key);
        if (row == nullptr)
            continue;
        if (kind == kStateKindSelection)
            row->m_selection = value;
        else
            row->m_hidden = value;
        // Counts only values actually written to a row.
        ++applied;
    }
    return applied;
}

void CCheckItemRow::SaveOrRestoreStates(bool save)
{
    for (int i = 0; i < GetItemCount(); ++i) {
        CCheckItemRow* row = GetItem(i);
        if (save) {
            // The saved copies are what IsHiddenChanged compares against and what a restore writes
            // back.
            row->m_savedSelection = row->m_selection;
            row->m_savedHidden = row->m_hidden;
        } else {
            row->m_selection = row->m_savedSelection;
            row->m_hidden = row->m_savedHidden;
        }
    }
}

bool CCheckItemRow::IsHiddenChanged() const
{
    for (int i = 0; i < GetItemCount(); ++i) {
        const CCheckItemRow* row = GetItem(i);
        if (row->m_hidden != row->m_savedHidden)
            return true;
    }
    return false;
}

bool CCheckItemRow::FormatItemSettings(CNarrowText& out) const
{
    out.Empty();
    for (int i = 0; i < GetItemCount(); ++i) {
        const CCheckItemRow* row = GetItem(i);
        if (row->m_entry == nullptr)
            continue;
        // Stops at the first segment that cannot be appended and returns false; out keeps the
        // segments written before it.
        if (!AppendItemSettingsSegment(&out, row->m_entry->SectID, row->m_selection, row->m_hidden))
            return false;
    }
    return true;
}

void CCheckItemRowStates::ApplyHiddens(const char16_t* hiddens)
{
    // The count of applied values is discarded.
    m_root.ParseStates(hiddens, kStateKindHidden);
}

void CCheckItemRowStates::BuildSels(CWideText& out)
{
    m_root.FormatSelStates(out);
}

void CCheckItemRowStates::BuildHiddens(CWideText& out)
{
    m_root.FormatHiddenStates(out);
}

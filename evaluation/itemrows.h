// The user's settings of the check items: a root row whose children stand for the top-level
// items of the catalogue, each with a preset status (selection) and a hidden flag. The states
// travel as texts ":%s=%d;" per item (options, project file) and as the item-settings
// parameter of every check.
#pragma once

#include <cstdint>

#include "evaluation/catalogue.h"
#include "foundation/options.h"
#include "foundation/text.h"
#include "foundation/treerow.h"

// Kinds of a state text.
constexpr char16_t kStateKindSelection = u'"';
constexpr char16_t kStateKindHidden = u'$';

class CCheckItemRow final : public CTreeListRow {
public:
    CCheckItemRow() = default;
    ~CCheckItemRow() override = default;

    // The functions below work on a root row and its children.

    // Replaces the children by one row per top-level catalogue item, in catalogue order; the
    // root is shown and expanded.
    void BuildChildren();
    // The selection text (values 0 to 2; unset rows are left out).
    void FormatSelStates(CWideText& out) const;
    // The hidden text (values 0 and 1).
    void FormatHiddenStates(CWideText& out) const;
    // Applies a state text: kind '"' sets selections (-1 to 2), '$' hidden flags (0 and 1).
    // Malformed tokens, values out of range and unknown keys (case-sensitive) are skipped; a key
    // sets its first row only. Returns the number of values applied.
    int ParseStates(const char16_t* text, char16_t kind);
    // true: copies every child's selection and hidden flag aside; false: copies them back.
    void SaveOrRestoreStates(bool save);
    // Whether any child's hidden flag differs from its saved copy.
    bool IsHiddenChanged() const;
    // The item-settings parameter of a check: ":%s=%d,%d;" per child (8-bit ASCII).
    bool FormatItemSettings(CNarrowText& out) const;

    int GetItemCount() const { return GetChildCount(); }
    CCheckItemRow* GetItem(int index) const { return static_cast<CCheckItemRow*>(GetChild(index)); }
    // The first child whose item key equals the key (case-sensitive), or null.
    CCheckItemRow* FindItem(const char16_t* key) const;

    const CCheckItem* m_entry = nullptr;  // null for the root
    int32_t m_selection = -1;             // -1 none, 0 pass, 1 pending, 2 fail
    int32_t m_hidden = 0;                 // 0 shown, 1 hidden
    int32_t m_savedSelection = -1;
    int32_t m_savedHidden = 0;

private:
    void FormatStates(CWideText& out, bool selections) const;
};

// The rows as the options see them ("Hiddens" and "Sels").
class CCheckItemRowStates final : public ICheckItemStates {
public:
    explicit CCheckItemRowStates(CCheckItemRow& root) : m_root(root) {}
    void ApplyHiddens(const char16_t* hiddens) override;
    void BuildSels(CWideText& out) override;
    void BuildHiddens(CWideText& out) override;

private:
    CCheckItemRow& m_root;
};

// The check-item list of the settings desk: one row per top-level check item with its number
// and name and a "show" mark; required items show "필수" and can never be hidden. The value it
// edits is each row's hidden flag; the list's own selection plays no part.
#pragma once

#include <memory>

#include "controls/listheader.h"
#include "controls/treelist.h"

class CCheckItemRow;
class CTitleTip;
class CSIIVList;

enum SiivListColumn : int {
    kSiivColShow = 2,
    kSiivColName = 4,
};

class CSIIVListHeader final : public CListHeaderCtrl {
    Q_OBJECT

public:
    explicit CSIIVListHeader(CSIIVList* list);
    bool IsCheckColumn(int itemData) override { return itemData == kSiivColShow; }
    void DrawCheckIcon(QPainter& dc, int index, const RECT& rect) override;
    // Rows that are required or shown.
    int GetSelectedCount() override;
    void SetAllChecked(bool show) override;

private:
    CSIIVList* m_siiv;
};

class CSIIVList final : public CTreeListWnd {
    Q_OBJECT

public:
    static constexpr uint32_t kStyle = 0xA1400;

    explicit CSIIVList(QWidget* parent = nullptr);
    ~CSIIVList() override;

    // The root row of the check items (not owned); its children become the rows.
    void AttachItems(CCheckItemRow* root);
    // Creates the header and the title tip when missing and defines the two columns.
    void SetupColumns();

    // Header state over the rows' hidden flags: 1 all shown, 0 all hidden, -1 both or no row.
    int GetShowState() const;
    int CountShownOrRequired() const;
    // The header's check-all: show every row, or hide every row that is not required.
    void OnHeaderCheckAll(bool show);

    CWideText GetCellText(CTreeListRow* row, int itemData) override;
    void DrawCellText(QPainter& dc, CTreeListRow* row, RECT& rect, const RECT& clip, uint32_t flags, int itemData,
                      int format) override;
    bool OnRowMouse(unsigned message, CTreeListRow* row, int column, int part, const RECT& rect, unsigned keyFlags,
                    int x, int y) override;
    void ExtendSelection(CTreeListRow* oldFocus, unsigned message, unsigned keyFlags, CTreeListRow* newRow) override;
    CListHeaderCtrl* GetHeaderCtrl() override { return m_header; }
    CTitleTip* GetTitleTip() const { return m_tip.get(); }

private:
    CSIIVListHeader* m_header = nullptr;
    std::unique_ptr<CTitleTip> m_tip;
};

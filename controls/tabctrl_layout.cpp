/*
 * Computes the tab strip's geometry without touching a window. Recalc is the main pass: it insets
 * the client by the border, cuts the strip off the top, sizes each tab from its measured caption
 * bounded by the width samples, puts the scroll buttons at the strip's right end, then clamps the
 * scroll offset and lays the tabs out left to right, shifted by it. Sample widths are cached with
 * -1 meaning unmeasured, so SetWidthSample and ForgetSampleWidths only mark them and the next pass
 * measures again. Hit tests and visibility checks read the rectangles of the last pass.
 */
#include "controls/tabctrl_layout.h"

#include <algorithm>

// Each of the low three bytes is mixed on its own and the top byte stays 0; e.g. red 255 against
// red 0 at 25 percent gives 255*25/100 = 63.
COLORREF MixColors(COLORREF a, COLORREF b, int percent)
{
    COLORREF out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = int((a >> shift) & 0xFF);
        const int cb = int((b >> shift) & 0xFF);
        const int c = (ca * percent + cb * (100 - percent)) / 100;
        // The mask keeps each result inside its own byte before it is shifted into place.
        out |= COLORREF(c & 0xFF) << shift;
    }
    return out;
}

namespace TabRect {

RECT Deflate(const RECT& r, const RECT& insets)
{
    return RECT{r.left + insets.left, r.top + insets.top, r.right - insets.right, r.bottom - insets.bottom};
}

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Non-overlapping inputs leave right <= left or bottom <= top; they all collapse to one
    // all-zero form.
    if (IsEmpty(r))
        return RECT{0, 0, 0, 0};
    return r;
}

}  // namespace TabRect

int FirstActiveTab(const CTabItemList& tabs) { return NextActiveTab(tabs, -1); }

int NextActiveTab(const CTabItemList& tabs, int index)
{
    // Starting at max(index + 1, 0) lets -1 mean "from the first tab", which FirstActiveTab relies
    // on.
    for (int i = std::max(index + 1, 0); i < int(tabs.size()); ++i) {
        if (!tabs[size_t(i)]->inactive)
            return i;
    }
    return -1;
}

int PrevActiveTab(const CTabItemList& tabs, int index)
{
    // Clamping to the size lets an index past the end start from the last tab; index 0 gives -1 at
    // once.
    for (int i = std::min(index, int(tabs.size())) - 1; i >= 0; --i) {
        if (!tabs[size_t(i)]->inactive)
            return i;
    }
    return -1;
}

int ReplacementTab(const CTabItemList& tabs, int index)
{
    const int next = NextActiveTab(tabs, index);
    // E.g. tabs active, inactive, active: index 1 gives 2; index 2 has nothing after it, so the
    // search falls back to 0.
    return next >= 0 ? next : PrevActiveTab(tabs, index);
}

int TabIndexAfterInsert(int current, int place)
{
    // E.g. current 2: an insert at 2 gives 3, at 3 leaves 2; a negative current or place is
    // returned unchanged.
    if (current >= 0 && place >= 0 && place <= current)
        return current + 1;
    return current;
}

int TabIndexAfterRemove(int current, int removed)
{
    if (removed < 0 || current < 0)
        return current;
    if (removed == current)
        return -1;
    // E.g. current 3: removing 1 gives 2, removing 5 leaves 3.
    return removed < current ? current - 1 : current;
}

void CTabStripLayout::SetWidthSample(int which, const char16_t* text)
{
    if (which < 0 || which >= kTabWidthSampleCount)
        return;
    m_SampleText[which] = text ? text : u"";
    // -1 makes SampleWidth measure this sample again on the next pass.
    m_SampleWidth[which] = -1;
}

const char16_t* CTabStripLayout::GetWidthSample(int which) const
{
    if (which < 0 || which >= kTabWidthSampleCount)
        return g_EmptyText;
    return m_SampleText[which].Get();
}

int CTabStripLayout::GetSampleWidth(int which) const
{
    if (which < 0 || which >= kTabWidthSampleCount)
        return -1;
    return m_SampleWidth[which];
}

void CTabStripLayout::ForgetSampleWidths(TabFont font)
{
    if (font == TabFont::Normal) {
        m_SampleWidth[kTabMinSampleNormal] = -1;
        m_SampleWidth[kTabMaxSampleNormal] = -1;
    } else {
        m_SampleWidth[kTabMinSampleSelected] = -1;
        m_SampleWidth[kTabMaxSampleSelected] = -1;
    }
}

int CTabStripLayout::SampleWidth(int which, const ITabTextMeasure& measure)
{
    // Measured only while the cached width is negative; an empty sample caches 0 and a negative
    // measured width is stored as 0.
    if (m_SampleWidth[which] < 0) {
        const CWideText& text = m_SampleText[which];
        // The two Normal samples are measured in the normal font, the two Selected ones in the
        // selected font.
        const TabFont font =
            (which == kTabMinSampleNormal || which == kTabMaxSampleNormal) ? TabFont::Normal : TabFont::Selected;
        m_SampleWidth[which] = text.IsEmpty() ? 0 : std::max(0, measure.MeasureText(font, text, text.GetLength()).cx);
    }
    return m_SampleWidth[which];
}

void CTabStripLayout::SetGlyphSize(int cx, int cy)
{
    if (cx <= 0 || cy <= 0)
        cx = cy = 0;
    m_GlyphCx = cx;
    m_GlyphCy = cy;
}

int CTabStripLayout::StripHeight(const ITabTextMeasure& measure) const
{
    // The taller "H" of both fonts keeps the strip height the same whichever font a tab uses.
    const int textHeight =
        std::max(measure.MeasureText(TabFont::Normal, u"H", 1).cy, measure.MeasureText(TabFont::Selected, u"H", 1).cy);
    // E.g. glyph 16, text 13 with the default tab insets 4 + 2 gives 19, the larger; the strip
    // insets 1 + 0 make 20.
    const int content = std::max(HasButtons() ? m_GlyphCy : 0,
                                 textHeight + m_Metrics.tabInsets.top + m_Metrics.tabInsets.bottom);
    return content + m_Metrics.stripInsets.top + m_Metrics.stripInsets.bottom;
}

int CTabStripLayout::NaturalWidth(const char16_t* caption, const ITabTextMeasure& measure)
{
    if (!caption)
        caption = u"";
    int length = 0;
    while (caption[length])
        ++length;
    // The wider of both fonts keeps a tab's width steady when it becomes selected.
    int width = std::max(measure.MeasureText(TabFont::Normal, caption, length).cx,
                         measure.MeasureText(TabFont::Selected, caption, length).cx);
    const int minNormal = SampleWidth(kTabMinSampleNormal, measure);
    const int minSelected = SampleWidth(kTabMinSampleSelected, measure);
    const int maxNormal = SampleWidth(kTabMaxSampleNormal, measure);
    const int maxSelected = SampleWidth(kTabMaxSampleSelected, measure);
    // E.g. caption 30 with min samples 40 and 45 becomes 40; with no max samples there is no upper
    // bound, and insets 3 + 3 give 46. If only one min sample is positive the smaller is 0 and
    // nothing is raised.
    if (minNormal > 0 || minSelected > 0)
        width = std::max(width, std::min(minNormal, minSelected));
    if (maxNormal > 0 || maxSelected > 0)
        width = std::min(width, std::max(maxNormal, maxSelected));
    return width + m_Metrics.tabInsets.left + m_Metrics.tabInsets.right;
}

void CTabStripLayout::Recalc(const RECT& client, const CTabItemList& tabs, const ITabTextMeasure& measure)
{
    const int border = m_Metrics.border;
    m_Window = TabRect::Deflate(client, RECT{border, border, border, border});
    // With no tabs the window area keeps the whole border-deflated client and every other
    // rectangle is zeroed.
    if (tabs.empty()) {
        m_Strip = m_Tabs = m_ScrollLeft = m_ScrollRight = RECT{0, 0, 0, 0};
        return;
    }

    const int height = StripHeight(measure);
    m_Strip = RECT{m_Window.left, m_Window.top, m_Window.right, m_Window.top + height};
    m_Window.top = m_Strip.bottom;
    // A client shorter than the strip leaves an empty window area rather than one of negative
    // height.
    m_Window.bottom = std::max(m_Window.bottom, m_Window.top);
    m_Tabs = TabRect::Deflate(m_Strip, m_Metrics.stripInsets);

    for (CTabItemBase* tab : tabs)
        tab->width = tab->inactive ? 0 : std::max(NaturalWidth(tab->caption, measure), m_Metrics.minTabWidth);

    if (HasButtons()) {
        const RECT& leftMargins = m_Metrics.scrollLeftMargins;
        const RECT& rightMargins = m_Metrics.scrollRightMargins;
        // The buttons are centred vertically in the tabs area.
        const int top = (m_Tabs.top + m_Tabs.bottom - m_GlyphCy) / 2;
        // E.g. tabs right 200, glyph 16, default margins: right button 184..200, left button
        // 168..184, tabs area then ends 8 px before it at 160.
        m_ScrollRight.right = m_Tabs.right - rightMargins.right;
        m_ScrollRight.left = m_ScrollRight.right - m_GlyphCx;
        m_ScrollLeft.right = m_ScrollRight.left - leftMargins.right - rightMargins.left;
        m_ScrollLeft.left = m_ScrollLeft.right - m_GlyphCx;
        m_ScrollLeft.top = m_ScrollRight.top = top;
        m_ScrollLeft.bottom = m_ScrollRight.bottom = top + m_GlyphCy;
        m_Tabs.right = m_ScrollLeft.left - leftMargins.left;
    } else {
        m_ScrollLeft = m_ScrollRight = RECT{0, 0, 0, 0};
    }

    // One pixel less than the tabs area width, never below 0.
    const int available = std::max(0, m_Tabs.right - m_Tabs.left - 1);
    int total = 0;
    for (const CTabItemBase* tab : tabs)
        total += tab->width + m_Metrics.tabMargins.left + m_Metrics.tabMargins.right;
    // E.g. tabs total 500 in 299 px gives largest offset 201; the offset is clamped to 0..201 and
    // each button is enabled while there is room to scroll its way.
    m_LargestOffset = std::max(0, total - available);
    m_ScrollOffset = std::clamp(m_ScrollOffset, 0, m_LargestOffset);
    m_ScrollLeftEnabled = m_LargestOffset > 0 && m_ScrollOffset > 0;
    m_ScrollRightEnabled = m_LargestOffset > 0 && m_ScrollOffset < m_LargestOffset;

    // Tabs follow one another with no gap from the tabs area's left edge, shifted left by the
    // offset, so scrolled-out tabs get rectangles outside that area.
    int x = m_Tabs.left - m_ScrollOffset;
    for (CTabItemBase* tab : tabs) {
        tab->rect = RECT{x, m_Tabs.top, x + tab->width, m_Tabs.bottom};
        x += tab->width;
    }
}

void CTabStripLayout::ResetScroll()
{
    m_ScrollOffset = 0;
    m_ScrollLeftEnabled = false;
    m_ScrollRightEnabled = false;
}

// Only the lower bound is kept here; Recalc's clamp applies the upper one.
void CTabStripLayout::ScrollBy(int delta) { m_ScrollOffset = std::max(0, m_ScrollOffset + delta); }

int CTabStripLayout::HitTest(POINT pt, const CTabItemList& tabs) const
{
    // Tab rectangles may reach outside the tabs area when scrolled; such points do not count.
    if (!TabRect::Contains(m_Tabs, pt))
        return -1;
    // The first tab containing the point wins; inactive tabs have width 0 and never contain it.
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (TabRect::Contains(tabs[i]->rect, pt))
            return int(i);
    }
    return -1;
}

TabElement CTabStripLayout::ElementAt(POINT pt, const CTabItemList& tabs, bool tabSelected, int* tabIndex) const
{
    if (tabIndex)
        *tabIndex = -1;
    // Scroll buttons are tested before tabs and only while a tab is selected.
    if (tabSelected) {
        if (TabRect::Contains(m_ScrollLeft, pt))
            return TabElement::ScrollLeft;
        if (TabRect::Contains(m_ScrollRight, pt))
            return TabElement::ScrollRight;
    }
    const int index = HitTest(pt, tabs);
    if (index < 0)
        return TabElement::None;
    if (tabIndex)
        *tabIndex = index;
    return TabElement::Tab;
}

RECT CTabStripLayout::VisiblePart(const CTabItemBase& tab) const { return TabRect::Intersect(tab.rect, m_Tabs); }

bool CTabStripLayout::IsCutOff(const CTabItemBase& tab) const
{
    const RECT visible = VisiblePart(tab);
    // A tab partly scrolled out of the tabs area is visible yet narrower than its width; a wholly
    // hidden one is not cut off.
    return !TabRect::IsEmpty(visible) && RectWidth(visible) < tab.width;
}

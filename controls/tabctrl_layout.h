// The tab strip's arithmetic without a window: tab widths from measured captions, the strip,
// tabs area, window area and scroll-button rectangles, the scroll offset and its limits, hit
// tests, the search for a replacement selection, and the colour mix of the strip's look.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/text.h"

using COLORREF = uint32_t;  // 0x00BBGGRR

// Per channel (red, green, blue): (a * percent + b * (100 - percent)) / 100; the fourth byte is 0.
COLORREF MixColors(COLORREF a, COLORREF b, int percent);

// The two fonts of the strip: the selected tab may use its own.
enum class TabFont { Normal = 0, Selected = 1 };

// Text extents in the strip's fonts (width and height of a single line).
class ITabTextMeasure {
public:
    virtual ~ITabTextMeasure() = default;
    virtual SIZE MeasureText(TabFont font, const char16_t* text, int length) const = 0;
};

// Layout metrics of a look; insets and margins are left, top, right, bottom. The defaults are the
// values of the program's own look.
struct CTabLayoutMetrics {
    int border = 0;
    RECT stripInsets{0, 1, 0, 0};
    RECT windowInsets{1, 0, 1, 1};
    RECT tabMargins{0, 0, 0, 0};
    RECT tabInsets{3, 4, 3, 2};
    int minTabWidth = 6;
    RECT scrollLeftMargins{8, 0, 0, 0};
    RECT scrollRightMargins{0, 0, 0, 0};
};

// The part of a tab record that the layout reads and writes.
struct CTabItemBase {
    int image = -1;
    CWideText caption;
    CWideText tooltip;
    uint8_t disabled = 0;
    uint8_t inactive = 0;
    uint32_t ownerData[2] = {0, 0};
    RECT rect{0, 0, 0, 0};
    int width = 0;
};

using CTabItemList = std::vector<CTabItemBase*>;

// Which element of the strip lies under a point.
enum class TabElement { None, Tab, ScrollLeft, ScrollRight };

// The four width samples: texts that bound caption widths, each measured once in its font.
enum TabWidthSample {
    kTabMinSampleNormal = 0,
    kTabMinSampleSelected = 1,
    kTabMaxSampleNormal = 2,
    kTabMaxSampleSelected = 3,
    kTabWidthSampleCount = 4
};

// Rectangle helpers of the strip (a point is inside when left <= x < right and top <= y < bottom).
namespace TabRect {
inline bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
inline bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline bool Equal(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// The rectangle moved inwards by the insets (left, top, right, bottom).
RECT Deflate(const RECT& r, const RECT& insets);
// The overlap of two rectangles; all 0 when they do not overlap.
RECT Intersect(const RECT& a, const RECT& b);
}  // namespace TabRect

// First tab from the start that is not inactive; -1 when none.
int FirstActiveTab(const CTabItemList& tabs);
// Nearest tab after (before) index that is not inactive; -1 when none.
int NextActiveTab(const CTabItemList& tabs, int index);
int PrevActiveTab(const CTabItemList& tabs, int index);
// The tab that takes over from the tab at index: the next one that is not inactive, else the
// nearest such one before it, else -1.
int ReplacementTab(const CTabItemList& tabs, int index);

// A current index kept beside the strip, after a tab was inserted at place: a tab inserted at or
// before the current one moves it right by one.
int TabIndexAfterInsert(int current, int place);
// A current index kept beside the strip, after the tab at removed was taken out: -1 when it was
// the current one, one less when it stood before it.
int TabIndexAfterRemove(int current, int removed);

class CTabStripLayout final {
public:
    void SetMetrics(const CTabLayoutMetrics& metrics) { m_Metrics = metrics; }
    const CTabLayoutMetrics& GetMetrics() const { return m_Metrics; }

    // A sample text (null = empty); its width is measured again when next needed.
    void SetWidthSample(int which, const char16_t* text);
    const char16_t* GetWidthSample(int which) const;
    // The measured width of a sample, -1 until measured.
    int GetSampleWidth(int which) const;
    // Forgets the widths of the samples measured in a font (after that font changed).
    void ForgetSampleWidths(TabFont font);

    // Size of one scroll-button glyph; 0 x 0 means no scroll buttons.
    void SetGlyphSize(int cx, int cy);
    bool HasButtons() const { return m_GlyphCx > 0 && m_GlyphCy > 0; }

    // Height of the strip: glyph height or the text height with the tab insets, plus the strip insets.
    int StripHeight(const ITabTextMeasure& measure) const;
    // Caption width bounded by the samples, plus the tab insets (the minimum width not applied).
    int NaturalWidth(const char16_t* caption, const ITabTextMeasure& measure);

    // One layout pass over the client rectangle; writes every tab's width and rectangle.
    void Recalc(const RECT& client, const CTabItemList& tabs, const ITabTextMeasure& measure);
    // The state of an empty strip: offset 0 and both scroll flags cleared.
    void ResetScroll();
    // Moves the scroll offset (clamped by the next pass, never below 0 meanwhile).
    void ScrollBy(int delta);

    // Index of the tab under a point inside the tabs area, or -1.
    int HitTest(POINT pt, const CTabItemList& tabs) const;
    // The element under a point: the scroll buttons count only while a tab is selected.
    TabElement ElementAt(POINT pt, const CTabItemList& tabs, bool tabSelected, int* tabIndex) const;
    // The part of a tab inside the tabs area (empty when none).
    RECT VisiblePart(const CTabItemBase& tab) const;
    // Whether a tab's tooltip is its caption: visible, but narrower than the tab.
    bool IsCutOff(const CTabItemBase& tab) const;

    int GetScrollOffset() const { return m_ScrollOffset; }
    int GetLargestOffset() const { return m_LargestOffset; }
    bool IsScrollLeftEnabled() const { return m_ScrollLeftEnabled; }
    bool IsScrollRightEnabled() const { return m_ScrollRightEnabled; }
    const RECT& GetStripRect() const { return m_Strip; }
    const RECT& GetTabsArea() const { return m_Tabs; }
    const RECT& GetWindowArea() const { return m_Window; }
    const RECT& GetScrollLeftRect() const { return m_ScrollLeft; }
    const RECT& GetScrollRightRect() const { return m_ScrollRight; }

private:
    int SampleWidth(int which, const ITabTextMeasure& measure);

    CTabLayoutMetrics m_Metrics;
    CWideText m_SampleText[kTabWidthSampleCount];
    int m_SampleWidth[kTabWidthSampleCount] = {-1, -1, -1, -1};
    int m_GlyphCx = 0;
    int m_GlyphCy = 0;
    int m_ScrollOffset = 0;
    int m_LargestOffset = 0;
    bool m_ScrollLeftEnabled = false;
    bool m_ScrollRightEnabled = false;
    RECT m_Strip{0, 0, 0, 0};
    RECT m_Tabs{0, 0, 0, 0};
    RECT m_Window{0, 0, 0, 0};
    RECT m_ScrollLeft{0, 0, 0, 0};
    RECT m_ScrollRight{0, 0, 0, 0};
};

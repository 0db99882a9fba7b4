// The tab strip's arithmetic without a window: widths, strip parts, scrolling, hit tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/tabctrl_layout.h"

namespace {

// Normal font: 7 pixels a character, 13 high; selected font: 8 pixels, 15 high.
class FakeMeasure final : public ITabTextMeasure {
public:
    SIZE MeasureText(TabFont font, const char16_t* text, int length) const override
    {
        calls.push_back(std::u16string(text, size_t(length)));
        return font == TabFont::Normal ? SIZE{7 * length, 13} : SIZE{8 * length, 15};
    }
    mutable std::vector<std::u16string> calls;
};

struct Strip {
    std::vector<std::unique_ptr<CTabItemBase>> owned;
    CTabItemList list;

    void Add(const char16_t* caption, bool inactive = false)
    {
        owned.push_back(std::make_unique<CTabItemBase>());
        owned.back()->caption = caption;
        owned.back()->inactive = inactive ? 1 : 0;
        list.push_back(owned.back().get());
    }
};

bool SameRect(const RECT& a, const RECT& b) { return TabRect::Equal(a, b); }

std::string Show(const RECT& r)
{
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

}  // namespace

TEST(TabLayout, MixColors_mixesEachChannelByPercentWithIntegerDivision)
{
    struct Case {
        COLORREF a, b;
        int percent;
        COLORREF expected;
    } cases[] = {
        // 0xA0 * 55 + 0xFF * 45 = 20275 -> 202 (0xCA) in every channel.
        {0x00A0A0A0, 0x00FFFFFF, 55, 0x00CACACA},
        // Channels stay apart: red 0x30, green 0x20, blue 0x10 against black.
        {0x00102030, 0x00000000, 50, 0x00081018},
        {0x00102030, 0x00FFFFFF, 100, 0x00102030},
        {0x00102030, 0x00FFFFFF, 0, 0x00FFFFFF},
        // The fourth byte of the inputs never reaches the result.
        {0xFF0000FF, 0xFF000000, 30, 0x0000004C},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MixColors(c.a, c.b, c.percent), c.expected) << std::hex << c.a << " " << c.b << " " << c.percent;
}

TEST(TabLayout, StripHeight_isGlyphOrTextWithInsetsPlusStripInsets)
{
    FakeMeasure measure;
    CTabStripLayout layout;
    // Text height 15 (the taller font) + tab insets 4 + 2 + strip insets 1 + 0.
    EXPECT_EQ(layout.StripHeight(measure), 22);
    layout.SetGlyphSize(14, 14);
    EXPECT_EQ(layout.StripHeight(measure), 22);
    layout.SetGlyphSize(14, 30);
    EXPECT_EQ(layout.StripHeight(measure), 31);
}

TEST(TabLayout, NaturalWidth_boundedBySamples)
{
    struct Case {
        const char16_t* minNormal;
        const char16_t* minSelected;
        const char16_t* maxNormal;
        const char16_t* maxSelected;
        const char16_t* caption;
        int expected;
    } cases[] = {
        // The wider of the two fonts plus insets 3 + 3.
        {u"", u"", u"", u"", u"abc", 30},
        {u"", u"", u"", u"", u"", 6},
        // Raised to the smaller minimum sample: min(35, 40) + 6.
        {u"xxxxx", u"xxxxx", u"", u"", u"ab", 41},
        // Lowered to the larger maximum sample: max(70, 80) + 6.
        {u"", u"", u"xxxxxxxxxx", u"xxxxxxxxxx", u"abcdefghijklmnopqrst", 86},
        // Within both bounds the caption keeps its width.
        {u"xx", u"xx", u"xxxxxxxxxx", u"xxxxxxxxxx", u"abcd", 38},
        // One empty minimum sample makes the smaller bound 0: no raise.
        {u"xxxxx", u"", u"", u"", u"ab", 22},
        // One empty maximum sample: the larger bound is the other one.
        {u"", u"", u"xxx", u"", u"abcdefgh", 27},
    };
    int row = 0;
    for (const Case& c : cases) {
        FakeMeasure measure;
        CTabStripLayout layout;
        layout.SetWidthSample(kTabMinSampleNormal, c.minNormal);
        layout.SetWidthSample(kTabMinSampleSelected, c.minSelected);
        layout.SetWidthSample(kTabMaxSampleNormal, c.maxNormal);
        layout.SetWidthSample(kTabMaxSampleSelected, c.maxSelected);
        EXPECT_EQ(layout.NaturalWidth(c.caption, measure), c.expected) << "row " << row;
        ++row;
    }
}

TEST(TabLayout, WidthSamples_measuredOnceInTheirOwnFont)
{
    FakeMeasure measure;
    CTabStripLayout layout;
    layout.SetWidthSample(kTabMinSampleNormal, u"min");
    layout.SetWidthSample(kTabMaxSampleSelected, u"maximum");
    EXPECT_EQ(layout.GetSampleWidth(kTabMinSampleNormal), -1);

    layout.NaturalWidth(u"a", measure);
    EXPECT_EQ(layout.GetSampleWidth(kTabMinSampleNormal), 21);     // 3 x 7, normal font
    EXPECT_EQ(layout.GetSampleWidth(kTabMinSampleSelected), 0);    // empty
    EXPECT_EQ(layout.GetSampleWidth(kTabMaxSampleSelected), 56);   // 7 x 8, selected font

    measure.calls.clear();
    layout.NaturalWidth(u"b", measure);
    for (const std::u16string& text : measure.calls)
        EXPECT_EQ(text, u"b");

    // A new font forgets the widths measured in it, and only those.
    layout.ForgetSampleWidths(TabFont::Normal);
    EXPECT_EQ(layout.GetSampleWidth(kTabMinSampleNormal), -1);
    EXPECT_EQ(layout.GetSampleWidth(kTabMaxSampleSelected), 56);
}

TEST(TabLayout, Recalc_placesStripButtonsAndTabs)
{
    FakeMeasure measure;
    CTabStripLayout layout;
    layout.SetGlyphSize(14, 14);
    Strip strip;
    strip.Add(u"aaaa");           // 32 + 6
    strip.Add(u"bb");             // 16 + 6
    strip.Add(u"cccc", true);     // inactive: 0
    strip.Add(u"");               // minimum width 6
    layout.Recalc(RECT{0, 0, 200, 100}, strip.list, measure);

    EXPECT_TRUE(SameRect(layout.GetStripRect(), RECT{0, 0, 200, 22})) << Show(layout.GetStripRect());
    EXPECT_TRUE(SameRect(layout.GetWindowArea(), RECT{0, 22, 200, 100}));
    // Buttons centred on the tabs area: (1 + 22 - 14) / 2 = 4.
    EXPECT_TRUE(SameRect(layout.GetScrollRightRect(), RECT{186, 4, 200, 18})) << Show(layout.GetScrollRightRect());
    EXPECT_TRUE(SameRect(layout.GetScrollLeftRect(), RECT{172, 4, 186, 18})) << Show(layout.GetScrollLeftRect());
    // The tabs area ends 8 pixels before the scroll-left button.
    EXPECT_TRUE(SameRect(layout.GetTabsArea(), RECT{0, 1, 164, 22})) << Show(layout.GetTabsArea());

    const int widths[] = {38, 22, 0, 6};
    const int lefts[] = {0, 38, 60, 60};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(strip.list[i]->width, widths[i]) << i;
        EXPECT_TRUE(SameRect(strip.list[i]->rect, RECT{lefts[i], 1, lefts[i] + widths[i], 22})) << i;
    }
    // Narrower in total than the tabs area: no scrolling either way.
    EXPECT_EQ(layout.GetLargestOffset(), 0);
    EXPECT_EQ(layout.GetScrollOffset(), 0);
    EXPECT_FALSE(layout.IsScrollLeftEnabled());
    EXPECT_FALSE(layout.IsScrollRightEnabled());
}

TEST(TabLayout, Recalc_edgeShapes)
{
    FakeMeasure measure;
    {
        // No tab: only the window area, which is the whole client.
        CTabStripLayout layout;
        layout.SetGlyphSize(14, 14);
        layout.Recalc(RECT{0, 0, 200, 100}, CTabItemList(), measure);
        EXPECT_TRUE(TabRect::IsEmpty(layout.GetStripRect()));
        EXPECT_TRUE(TabRect::IsEmpty(layout.GetScrollLeftRect()));
        EXPECT_TRUE(SameRect(layout.GetWindowArea(), RECT{0, 0, 200, 100}));
    }
    {
        // Without glyphs there are no buttons and the tabs area runs to the right edge.
        CTabStripLayout layout;
        Strip strip;
        strip.Add(u"a");
        layout.Recalc(RECT{0, 0, 200, 100}, strip.list, measure);
        EXPECT_TRUE(TabRect::IsEmpty(layout.GetScrollLeftRect()));
        EXPECT_TRUE(TabRect::IsEmpty(layout.GetScrollRightRect()));
        EXPECT_EQ(layout.GetTabsArea().right, 200);
    }
    {
        // A client lower than the strip: the window area is empty, never upside down.
        CTabStripLayout layout;
        Strip strip;
        strip.Add(u"a");
        layout.Recalc(RECT{0, 0, 200, 10}, strip.list, measure);
        EXPECT_EQ(layout.GetWindowArea().top, 22);
        EXPECT_EQ(layout.GetWindowArea().bottom, 22);
    }
}

TEST(TabLayout, Scrolling_clampsOffsetAndSetsFlags)
{
    FakeMeasure measure;
    CTabStripLayout layout;
    layout.SetGlyphSize(14, 14);
    Strip strip;
    for (int i = 0; i < 3; ++i)
        strip.Add(u"0123456789");  // 86 each, 258 in total
    // Width 120: tabs area 0..84, 83 available, largest offset 175.
    const RECT narrow{0, 0, 120, 100};
    struct Step {
        int scrollBy;
        int offset;
        bool left, right;
    } steps[] = {
        {0, 0, false, true},
        {15, 15, true, true},
        {1000, 175, true, false},
        {-15, 160, true, true},
        {-1000, 0, false, true},
    };
    for (const Step& s : steps) {
        layout.ScrollBy(s.scrollBy);
        layout.Recalc(narrow, strip.list, measure);
        EXPECT_EQ(layout.GetLargestOffset(), 175);
        EXPECT_EQ(layout.GetScrollOffset(), s.offset) << s.scrollBy;
        EXPECT_EQ(layout.IsScrollLeftEnabled(), s.left) << s.scrollBy;
        EXPECT_EQ(layout.IsScrollRightEnabled(), s.right) << s.scrollBy;
        EXPECT_EQ(strip.list[0]->rect.left, -s.offset);
        EXPECT_EQ(strip.list[2]->rect.left, 172 - s.offset);
    }

    // Growing the control lowers the largest offset and clamps the offset with it.
    layout.ScrollBy(1000);
    layout.Recalc(narrow, strip.list, measure);
    layout.Recalc(RECT{0, 0, 200, 100}, strip.list, measure);
    EXPECT_EQ(layout.GetLargestOffset(), 258 - 163);
    EXPECT_EQ(layout.GetScrollOffset(), 258 - 163);
    EXPECT_FALSE(layout.IsScrollRightEnabled());

    layout.ResetScroll();
    EXPECT_EQ(layout.GetScrollOffset(), 0);
    EXPECT_FALSE(layout.IsScrollLeftEnabled());
}

TEST(TabLayout, HitTestAndElements_onlyInsideTabsArea)
{
    FakeMeasure measure;
    CTabStripLayout layout;
    layout.SetGlyphSize(14, 14);
    Strip strip;
    strip.Add(u"0123456789");        // 0..86
    strip.Add(u"zz", true);          // inactive, zero width at 86
    strip.Add(u"0123456789");        // 86..172, cut by the tabs area (ends at 84 + ...)
    layout.Recalc(RECT{0, 0, 120, 100}, strip.list, measure);
    // Tabs area {0, 1, 84, 22}; scroll-left {92, 4, 106, 18}; scroll-right {106, 4, 120, 18}.
    struct Case {
        POINT pt;
        int index;
        TabElement withSelection;
        TabElement withoutSelection;
    } cases[] = {
        {{0, 1}, 0, TabElement::Tab, TabElement::Tab},
        {{85, 10}, -1, TabElement::None, TabElement::None},      // tab 0 reaches 86, the area ends at 84
        {{83, 21}, 0, TabElement::Tab, TabElement::Tab},
        {{10, 0}, -1, TabElement::None, TabElement::None},       // strip inset row above the tabs
        {{10, 22}, -1, TabElement::None, TabElement::None},      // window area
        {{92, 4}, -1, TabElement::ScrollLeft, TabElement::None},
        {{119, 17}, -1, TabElement::ScrollRight, TabElement::None},
        {{106, 18}, -1, TabElement::None, TabElement::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout.HitTest(c.pt, strip.list), c.index) << c.pt.x << "," << c.pt.y;
        int index = 7;
        EXPECT_EQ(layout.ElementAt(c.pt, strip.list, true, &index), c.withSelection) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(layout.ElementAt(c.pt, strip.list, false, nullptr), c.withoutSelection);
    }

    // Scrolled by 86: tab 2 starts at 0 and the inactive tab is still never hit.
    layout.ScrollBy(86);
    layout.Recalc(RECT{0, 0, 120, 100}, strip.list, measure);
    EXPECT_EQ(layout.HitTest(POINT{0, 5}, strip.list), 2);
}

TEST(TabLayout, CutOff_whenPartlyOutsideTheTabsArea)
{
    FakeMeasure measure;
    CTabStripLayout layout;
    layout.SetGlyphSize(14, 14);
    Strip strip;
    strip.Add(u"ab");          // 22: 0..22
    strip.Add(u"0123456789");  // 86: 22..108, tabs area ends at 84
    strip.Add(u"cd");          // 108..130, wholly outside
    layout.Recalc(RECT{0, 0, 120, 100}, strip.list, measure);
    EXPECT_FALSE(layout.IsCutOff(*strip.list[0]));
    EXPECT_TRUE(layout.IsCutOff(*strip.list[1]));
    EXPECT_FALSE(layout.IsCutOff(*strip.list[2]));
    EXPECT_TRUE(TabRect::IsEmpty(layout.VisiblePart(*strip.list[2])));
}

TEST(TabLayout, ReplacementTab_nextActiveElsePreviousElseNone)
{
    Strip strip;
    strip.Add(u"a");
    strip.Add(u"b", true);
    strip.Add(u"c");
    strip.Add(u"d", true);
    struct Case {
        int index, expected;
    } cases[] = {{0, 2}, {1, 2}, {2, 0}, {3, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(ReplacementTab(strip.list, c.index), c.expected) << c.index;
    EXPECT_EQ(FirstActiveTab(strip.list), 0);
    EXPECT_EQ(NextActiveTab(strip.list, 2), -1);
    EXPECT_EQ(PrevActiveTab(strip.list, 0), -1);

    Strip idle;
    idle.Add(u"x", true);
    idle.Add(u"y", true);
    EXPECT_EQ(ReplacementTab(idle.list, 0), -1);
    EXPECT_EQ(FirstActiveTab(idle.list), -1);
}

TEST(TabLayout, InsertTab_atOrBeforeCurrentMovesCurrentIndex)
{
    struct Case {
        int current, place, expected;
    } cases[] = {
        {2, 2, 3},    // inserted at the current tab: it moves right
        {2, 0, 3},
        {2, 1, 3},
        {2, 3, 2},    // after it: unchanged
        {-1, 0, -1},  // no current tab
        {0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TabIndexAfterInsert(c.current, c.place), c.expected) << c.current << " " << c.place;

    struct Removal {
        int current, removed, expected;
    } removals[] = {{2, 0, 1}, {2, 2, -1}, {2, 3, 2}, {-1, 0, -1}};
    for (const Removal& r : removals)
        EXPECT_EQ(TabIndexAfterRemove(r.current, r.removed), r.expected) << r.current << " " << r.removed;
}

/*
 * Tests a progress control at three levels: the core's message handling, the layout and text
 * functions computed from core state, and the widget as actually painted. Core tests set fields
 * such as position, step and style directly, send one message and read the result back from the
 * return value and the fields. Layout tests pass the core to ComputeProgressLayout,
 * ProgressDisplayText and ProgressTextOrigin and check pixel edges. Widget tests paint through
 * grab() and count pixels of given colours. The marquee direction is static and shared by every
 * core, so the marquee test resets it before and after it runs.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <climits>

#include "controls/labeledprogress.h"

namespace {

// Fixed system colours, so that a colour still holding the system marker reads back as a known
// value; the colour test compares against these members by name.
const CProgressSystemColours kSys{0x00FF0000u, 0x00C0C0C0u, 0x00000000u, 0x00FFFFFFu};

// Passes no effects object, so a timer start or stop asked for by the message is dropped; tests
// that need those call Message themselves with a CProgressEffects.
intptr_t Send(CLabeledProgressCore& c, unsigned m, uintptr_t w = 0, intptr_t l = 0) { return c.Message(m, w, l, kSys); }

// Copies the text into a u16string so EXPECT_EQ can compare and print it.
std::u16string S(const CWideText& t) { return std::u16string(t.Get()); }

TEST(LabeledProgressCore, rangeAndPositionMessages)
{
    CLabeledProgressCore c;
    // The previous range packed high << 16 | low; the position is kept.
    EXPECT_EQ(Send(c, PBM_SETPOS, 40), 0);
    // The default range 0..100 comes back packed as 100 << 16 | 0, and the new lparam splits into
    // low 10 from the low word and high 200 from the high word.
    EXPECT_EQ(Send(c, PBM_SETRANGE, 0, intptr_t(200u << 16 | 10u)), intptr_t(100u << 16));
    EXPECT_EQ(c.low, 10);
    EXPECT_EQ(c.high, 200);
    EXPECT_EQ(c.position, 40);
    // wparam is the low end and lparam the high end; the result is still the old 16-bit packed
    // pair.
    EXPECT_EQ(Send(c, PBM_SETRANGE32, 0, 70000), intptr_t(200u << 16 | 10u));
    EXPECT_EQ(c.high, 70000);
    int pair[2] = {-1, -1};
    // A nonzero wparam returns the low end and a zero wparam the high end; the pointer passed in
    // lparam receives low, then high.
    EXPECT_EQ(Send(c, PBM_GETRANGE, 1, reinterpret_cast<intptr_t>(pair)), 0);
    EXPECT_EQ(Send(c, PBM_GETRANGE, 0), 70000);
    EXPECT_EQ(pair[0], 0);
    EXPECT_EQ(pair[1], 70000);
    // Each end is an unsigned 16-bit word: 0 and 100, or at most 65535.
    Send(c, PBM_SETRANGE, 0, intptr_t(100u << 16));
    EXPECT_EQ(c.low, 0);
    EXPECT_EQ(c.high, 100);
    // The words are read unsigned, so 0xFFFF gives 65535 at both ends, not -1.
    Send(c, PBM_SETRANGE, 0, intptr_t(0xFFFFFFFFu));
    EXPECT_EQ(c.low, 65535);
    EXPECT_EQ(c.high, 65535);
    Send(c, PBM_SETRANGE32, 0, 70000);
    // A range change leaves a position outside it unchanged.
    Send(c, PBM_SETPOS, 500);
    // Position 500 survives a new range of 0..100 and is only clamped by a later position message.
    Send(c, PBM_SETRANGE32, 0, 100);
    EXPECT_EQ(Send(c, PBM_GETPOS), 500);
}

TEST(LabeledProgressCore, clampingStepWrapAndMarqueeLimit)
{
    // Each case sends one message to a fresh core, then checks the returned old position and the
    // new one.
    struct Case {
        int position, step;
        bool marquee;
        unsigned message;
        uintptr_t arg;
        int expected;
    } cases[] = {
        {95, 10, false, PBM_STEPIT, 0, 5},
        {5, -10, false, PBM_STEPIT, 0, 95},
        {0, 10, false, PBM_SETPOS, 150, 100},
        {0, 10, true, PBM_SETPOS, 150, 120},
        {0, 10, false, PBM_SETPOS, uintptr_t(-5), 0},
        {90, 10, false, PBM_DELTAPOS, 30, 100},
        {90, 10, true, PBM_STEPIT, 0, 100},  // the wrap uses high, not the marquee limit
        // Unchecked extremes clamp instead of wrapping round.
        {90, 10, false, PBM_DELTAPOS, uintptr_t(INT_MAX), 100},
        {10, 10, false, PBM_DELTAPOS, uintptr_t(INT_MIN), 0},
        {50, INT_MAX, false, PBM_STEPIT, 0, 100},
        {50, INT_MIN, false, PBM_STEPIT, 0, 0},
    };
    for (const Case& k : cases) {
        CLabeledProgressCore c;
        c.position = k.position;
        c.step = k.step;
        if (k.marquee)
            c.style |= PBS_MARQUEE;
        // Every message in the table answers with the position before the change.
        const intptr_t previous = Send(c, k.message, k.arg);
        EXPECT_EQ(previous, k.position);
        EXPECT_EQ(c.position, k.expected) << k.message << " from " << k.position;
    }
}

TEST(LabeledProgressCore, extremeRangesClampTheLimitFractionAndPercentage)
{
    CLabeledProgressCore c;
    c.style = PBS_MARQUEE;
    // The marquee limit reaches beyond high, but with high at INT_MAX it saturates instead of
    // overflowing.
    Send(c, PBM_SETRANGE32, 0, INT_MAX);
    EXPECT_EQ(c.UpperLimit(), INT_MAX);
    Send(c, PBM_SETPOS, 150);
    EXPECT_EQ(c.position, 150);

    c.style = 0;
    // 0 lies halfway through INT_MIN..INT_MAX, so the fraction is 0.5 and the bar ends 50 of the
    // 100 inner pixels in, at 52.
    Send(c, PBM_SETRANGE32, uintptr_t(INT_MIN), INT_MAX);
    Send(c, PBM_SETPOS, 0);
    CProgressLayout l;
    ASSERT_TRUE(ComputeProgressLayout(c, RECT{0, 0, 104, 24}, &l));
    EXPECT_NEAR(l.fraction, 0.5, 1e-6);
    EXPECT_EQ(l.b.right, 52);

    // A position far outside a changed range: the bar runs past the frame, the text stays a number.
    Send(c, PBM_SETRANGE32, 0, 1);
    c.position = INT_MAX;
    ASSERT_TRUE(ComputeProgressLayout(c, RECT{0, 0, 104, 24}, &l));
    EXPECT_GT(l.b.right, 102);
    // In the range 0..1 position INT_MAX gives a huge fraction; the percentage is still printed as
    // a plain int.
    EXPECT_EQ(S(ProgressDisplayText(c, u"", l.fraction)), u"2147483647%");
    // Even an enormous block width must give a left edge no greater than the right edge.
    c.marqueeBlock = INT_MAX;
    c.style = PBS_MARQUEE;
    ASSERT_TRUE(ComputeProgressLayout(c, RECT{0, 0, 104, 24}, &l));
    EXPECT_LE(l.b.left, l.b.right);
}

TEST(LabeledProgressCore, coloursKeepTheMarkerAndResolveOnRead)
{
    CLabeledProgressCore c;
    // A setter returns the previous colour, which starts as the system marker; getters return the
    // stored colour, or the matching kSys member while the marker is still stored.
    EXPECT_EQ(uint32_t(Send(c, PBM_SETBARCOLOR, 0, 0x000000FF)), kProgressSystemColour);
    EXPECT_EQ(uint32_t(Send(c, PBM_GETBARCOLOR)), 0x000000FFu);
    EXPECT_EQ(uint32_t(Send(c, PBM_GETBKCOLOR)), kSys.btnFace);
    EXPECT_EQ(uint32_t(Send(c, PBM_GETTEXTCOLOR)), kSys.windowText);
    EXPECT_EQ(uint32_t(Send(c, PBM_GETBARTEXTCOLOR)), kSys.window);
    EXPECT_EQ(uint32_t(Send(c, PBM_SETTEXTCOLOR, 0, 0x00123456)), kProgressSystemColour);
    EXPECT_EQ(uint32_t(Send(c, PBM_GETTEXTCOLOR)), 0x00123456u);
    // The block setter answers its argument, not the previous value.
    EXPECT_EQ(Send(c, PBM_SETMARQUEEBLOCK, 35), 35);
    // A new core answers 1 to both the text-mode and the show-text setter.
    EXPECT_EQ(Send(c, PBM_SETTEXTMODE, 0), 1);
    EXPECT_EQ(Send(c, PBM_SETSHOWTEXT, 0), 1);
}

TEST(LabeledProgressCore, marqueeTurnsTextOffAndTwoBarsShareOneDirection)
{
    CLabeledProgressCore::ResetMarqueeDirection();
    CLabeledProgressCore a, b;
    CProgressEffects fx;
    // With an effects object, turning the marquee on asks for a timer at the given interval and
    // clears showText.
    EXPECT_EQ(a.Message(PBM_SETMARQUEE, 1, 30, kSys, &fx), 1);
    EXPECT_TRUE(fx.startTimer);
    EXPECT_EQ(fx.timerMs, 30);
    EXPECT_EQ(a.showText, 0);
    Send(b, PBM_SETMARQUEE, 1, 30);
    // On a 0..100 range the marquee limit is 120, so a step from there reverses the shared
    // direction and moves down to 119.
    a.position = 120;  // at the limit: turns round
    a.MarqueeStep();
    EXPECT_EQ(a.position, 119);
    EXPECT_EQ(CLabeledProgressCore::MarqueeDirection(), -1);
    b.position = 50;
    b.MarqueeStep();
    // b never reached a limit itself, yet it moves down because the direction belongs to the
    // class.
    EXPECT_EQ(b.position, 49);  // b follows a's direction
    b.position = 0;
    b.MarqueeStep();
    // At 0 the direction flips back to +1.
    EXPECT_EQ(b.position, 1);
    // An interval below the system minimum runs at 10 ms.
    for (intptr_t interval : {intptr_t(0), intptr_t(-5), intptr_t(3)}) {
        CProgressEffects fast;
        // Intervals of 0, -5 and 3 all become 10 ms.
        b.Message(PBM_SETMARQUEE, 1, interval, kSys, &fast);
        EXPECT_EQ(fast.timerMs, 10) << interval;
    }
    CProgressEffects off;
    Send(a, PBM_SETMARQUEE, 0, 0);
    // The core is already off after the first call, yet the repeated call still reports a timer
    // stop.
    a.Message(PBM_SETMARQUEE, 0, 0, kSys, &off);
    EXPECT_TRUE(off.stopTimer);
    EXPECT_FALSE(a.style & PBS_MARQUEE);
    // Leaves the default direction for the tests that follow.
    CLabeledProgressCore::ResetMarqueeDirection();
}

TEST(LabeledProgressLayout, barAndMarqueeParts)
{
    CLabeledProgressCore c;
    CProgressLayout l;
    c.position = 50;
    // A 104-wide frame has a 2-pixel border, so the inner part spans 2..102; at 50 of 0..100 the
    // bar b ends at 52 and the rest c starts there. The part a before the bar is only used by the
    // marquee.
    ASSERT_TRUE(ComputeProgressLayout(c, RECT{0, 0, 104, 24}, &l));
    EXPECT_EQ(l.inner.left, 2);
    EXPECT_EQ(l.inner.right, 102);
    EXPECT_EQ(l.b.right, 52);
    EXPECT_EQ(l.c.left, 52);
    EXPECT_FALSE(l.drawA);
    EXPECT_TRUE(l.drawC);

    c.style = PBS_VERTICAL;
    ASSERT_TRUE(ComputeProgressLayout(c, RECT{0, 0, 24, 104}, &l));
    // A vertical bar fills from the bottom: b's top and c's bottom meet at 52.
    EXPECT_EQ(l.b.top, 52);
    EXPECT_EQ(l.c.bottom, 52);

    // Marquee: a block of 20% whose leading edge is at the fraction.
    c.style = PBS_MARQUEE;
    c.position = 50;
    ASSERT_TRUE(ComputeProgressLayout(c, RECT{0, 0, 104, 24}, &l));
    // The block is 20% of the 100 inner pixels, so it spans 32..52 with a covering 2..32.
    EXPECT_EQ(l.b.left, 32);
    EXPECT_EQ(l.b.right, 52);
    EXPECT_TRUE(l.drawA);
    EXPECT_EQ(l.a.right, 32);
    c.position = 5;  // the block starts before the bar: cut at the frame
    // A leading edge at 7 would put the block's start at -13; it is cut to 2, so nothing is left
    // for a.
    ASSERT_TRUE(ComputeProgressLayout(c, RECT{0, 0, 104, 24}, &l));
    EXPECT_FALSE(l.drawA);
    EXPECT_EQ(l.b.left, 2);
    c.position = 120;  // wholly past the end
    // At 120 the leading edge would be at 122; the block is cut at 102, so nothing is left for c.
    ASSERT_TRUE(ComputeProgressLayout(c, RECT{0, 0, 104, 24}, &l));
    EXPECT_FALSE(l.drawC);
    EXPECT_EQ(l.b.right, 102);

    c.low = c.high = 0;
    // An empty range, with low equal to high, makes the layout fail.
    EXPECT_FALSE(ComputeProgressLayout(c, RECT{0, 0, 104, 24}, &l));
}

TEST(LabeledProgressLayout, textAndItsPlacement)
{
    CLabeledProgressCore c;
    // With showText on, the window text is followed by the percentage rounded to nearest: 0.996
    // gives 100, not 99.
    EXPECT_EQ(S(ProgressDisplayText(c, u"", 0.0)), u"0%");
    EXPECT_EQ(S(ProgressDisplayText(c, u"abc", 0.5)), u"abc50%");
    EXPECT_EQ(S(ProgressDisplayText(c, u"abc", 0.996)), u"abc100%");
    c.showText = 0;
    EXPECT_EQ(S(ProgressDisplayText(c, u"3 / 10", 0.5)), u"3 / 10");

    const RECT inner{2, 2, 102, 22};
    const SIZE extent{40, 10};
    c.textMode = 0;
    // Mode 0 starts the text 2 pixels in (4); mode 2 ends it 3 pixels from the right (102 - 40 - 3
    // = 59); mode 5 centres it: 2 + (100 - 40) / 2 = 32 across and 2 + (20 - 10) / 2 = 7 down.
    EXPECT_EQ(ProgressTextOrigin(c, inner, extent).x, 4);
    c.textMode = 2;
    EXPECT_EQ(ProgressTextOrigin(c, inner, extent).x, 102 - 40 - 3);
    c.textMode = 5;
    EXPECT_EQ(ProgressTextOrigin(c, inner, extent).x, 2 + 30);
    EXPECT_EQ(ProgressTextOrigin(c, inner, extent).y, 2 + 5);
    c.style = PBS_VERTICAL;
    c.textMode = 0;
    const RECT tall{2, 2, 22, 102};
    // Vertically, mode 0 puts y three pixels above the inner bottom (99) and centres the extent's
    // 10-pixel height in the 20-pixel width (x = 7).
    EXPECT_EQ(ProgressTextOrigin(c, tall, extent).y, 99);
    EXPECT_EQ(ProgressTextOrigin(c, tall, extent).x, 2 + 5);
}

TEST(LabeledProgressWidget, aNewControlShowsZeroPercentCentredInTheWindowTextColour)
{
    // The palette roles set here stand in for the system colours the widget reads.
    CLabeledProgress bar;
    QPalette pal = bar.palette();
    pal.setColor(QPalette::Button, QColor(192, 192, 192));
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    pal.setColor(QPalette::Highlight, QColor(255, 0, 0));
    pal.setColor(QPalette::Base, QColor(255, 255, 255));
    bar.setPalette(pal);
    bar.resize(300, 40);
    QFont f = bar.font();
    f.setPixelSize(28);
    f.setBold(true);
    bar.setFont(f);
    const QImage img = bar.grab().toImage();
    int left = 300, right = -1;
    for (int x = 0; x < 300; ++x) {
        for (int y = 0; y < 40; ++y) {
            if (img.pixelColor(x, y) == QColor(0, 0, 128)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // Text in the window-text colour, about as far from either edge; no bar drawn.
    ASSERT_GE(right, left);
    // Compares the gap on the left, counted from 2, with the gap on the right, counted to 297;
    // they must differ by at most 6 pixels.
    EXPECT_LE(std::abs((left - 2) - (297 - right)), 6) << left << " " << right;
    for (int y = 3; y < 37; ++y)
        EXPECT_NE(img.pixelColor(3, y), QColor(255, 0, 0));
}

TEST(LabeledProgressWidget, textTakesTheColourOfThePartBelowIt)
{
    CLabeledProgress bar;
    bar.resize(204, 30);
    QFont f = bar.font();
    f.setPixelSize(24);
    f.setBold(true);
    bar.setFont(f);
    // Full blocks give solid text that spans both halves, and turning showText off keeps the
    // percentage out.
    bar.SetWindowText(u"\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588");  // full blocks across the middle
    bar.SendMessage(PBM_SETSHOWTEXT, 0);
    // Colours are 0x00BBGGRR, so 0x000000FF is red and 0x00FF0000 is blue.
    bar.SendMessage(PBM_SETBARCOLOR, 0, 0x000000FF);          // red bar
    bar.SendMessage(PBM_SETBKCOLOR, 0, 0x00FFFFFF);           // white rest
    bar.SendMessage(PBM_SETTEXTCOLOR, 0, 0x00FF0000);         // blue over the rest
    bar.SendMessage(PBM_SETBARTEXTCOLOR, 0, 0x0000FF00);      // green over the bar
    bar.SendMessage(PBM_SETPOS, 50);
    const QImage img = bar.grab().toImage();
    auto countNear = [&](int x0, int x1, QColor want) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 3; y < 27; ++y)
                n += img.pixelColor(x, y) == want;
        return n;
    };
    // Left half: bar red and green text; right half: white and blue text.
    EXPECT_GT(countNear(3, 100, QColor(255, 0, 0)), 0);
    EXPECT_GT(countNear(3, 102, QColor(0, 255, 0)), 0);
    EXPECT_EQ(countNear(103, 200, QColor(0, 255, 0)), 0);
    EXPECT_GT(countNear(103, 200, QColor(0, 0, 255)), 0);
    EXPECT_EQ(countNear(3, 102, QColor(0, 0, 255)), 0);
}

}  // namespace

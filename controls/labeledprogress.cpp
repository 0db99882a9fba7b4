/*
 * A progress bar whose state lives in CLabeledProgressCore. Messages change its range, position,
 * step, colours, text and marquee settings, and each one reports in a CProgressEffects record what
 * the widget must then do: repaint, or start or stop its timer. CLabeledProgress passes each
 * message through the core together with its palette colours, then applies those effects; each
 * marquee timer tick moves the bar one step. Painting splits the area inside a two-pixel frame
 * into up to three parts, fills them, and draws the label clipped to each part in that part's
 * colour. The marquee direction is a single value shared by every core.
 */
#include "controls/labeledprogress.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QTimerEvent>

namespace {

// Travel direction of the marquee, +1 or -1. Every core's MarqueeStep reads and flips this same
// value; ResetMarqueeDirection sets it back to +1.
int g_MarqueeDirection = 1;
constexpr int kMinimumMarqueeMs = 10;

// A stored colour equal to kProgressSystemColour means the current palette colour is used instead,
// both by the getters and when painting.
COLORREF Resolve(COLORREF stored, COLORREF system) { return stored == kProgressSystemColour ? system : stored; }

// The old range is packed with high in the upper 16 bits and low in the lower 16, and wider values
// lose their top bits. For example, low 0 and high 100 give 0x00640000.
intptr_t PackRange(int low, int high) { return intptr_t((uint32_t(high) & 0xFFFF) << 16 | (uint32_t(low) & 0xFFFF)); }

// Red sits in the low byte, green in the next byte and blue in the third, so 0x0000FF is pure red.
QColor ToQColor(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
COLORREF ToColorRef(const QColor& c) { return COLORREF(c.red()) | COLORREF(c.green()) << 8 | COLORREF(c.blue()) << 16; }
// Exclusive right and bottom become Qt's inclusive rectangle here, at the painting edge.
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Positions and ranges are unchecked 32-bit values: sums and products are taken wide and brought
// back into int range, so that extreme values clamp instead of wrapping round.
int ClampToInt(long long value) { return int(std::clamp<long long>(value, INT_MIN, INT_MAX)); }
// NaN becomes 0, and out-of-range doubles saturate at the int limits before the cast, because
// converting an out-of-range double to int is undefined.
int TruncToInt(double value)
{
    if (std::isnan(value))
        return 0;
    return int(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX)));
}
// A pixel distance along the bar; far beyond any screen it only has to stay far beyond it.
constexpr int kPixelReach = 1 << 24;
// A huge fraction times a length becomes at most 1 << 24 pixels, so adding it to an on-screen
// rectangle edge stays well inside int range.
int PixelSpan(double value) { return std::clamp(TruncToInt(value), -kPixelReach, kPixelReach); }

}  // namespace

int CLabeledProgressCore::MarqueeDirection() { return g_MarqueeDirection; }
void CLabeledProgressCore::ResetMarqueeDirection() { g_MarqueeDirection = 1; }

// In marquee mode the position may run past high by the block size, taken as a percent of high.
// For example, block 20 and high 100 give (120 * 100 + 0.5) / 100 = 120. With low 0, the block
// then sits just beyond the right edge.
int CLabeledProgressCore::UpperLimit() const
{
    if (style & PBS_MARQUEE)
        return TruncToInt(((double(marqueeBlock) + 100.0) * double(high) + 0.5) / 100.0);
    return high;
}

// The value is clamped in 64 bits before it is narrowed. This call always requests a repaint, and
// it returns the old position as the message's answer.
int CLabeledProgressCore::SetPosition(long long value, CProgressEffects* effects)
{
    const int previous = position;
    if (value < low)
        value = low;
    const int upper = UpperLimit();
    // The upper limit is applied last, so when low exceeds it the position ends at the upper
    // limit.
    if (value > upper)
        value = upper;
    position = ClampToInt(value);
    if (effects)
        effects->repaint = true;
    return previous;
}

// Null effects are collected in a local record and dropped. Unknown messages answer 0.
intptr_t CLabeledProgressCore::Message(unsigned message, uintptr_t wParam, intptr_t lParam,
                                       const CProgressSystemColours& colours, CProgressEffects* effects)
{
    CProgressEffects ignored;
    CProgressEffects& fx = effects ? *effects : ignored;
    auto swapColour = [&](COLORREF& field) {
        const COLORREF previous = field;
        field = COLORREF(uint32_t(lParam));
        fx.repaint = true;
        return intptr_t(previous);
    };
    switch (message) {
    // Both bounds come zero-extended from the 16-bit halves of lParam. This message neither clamps
    // the current position nor repaints.
    case PBM_SETRANGE: {
        const intptr_t previous = PackRange(low, high);
        low = int(uint32_t(lParam) & 0xFFFF);
        high = int((uint32_t(lParam) >> 16) & 0xFFFF);
        return previous;
    }
    // Both bounds narrow to int. The old range is still returned packed into 16-bit halves, so
    // wide bounds come back truncated.
    case PBM_SETRANGE32: {
        const intptr_t previous = PackRange(low, high);
        low = int(wParam);
        high = int(lParam);
        return previous;
    }
    case PBM_SETPOS:
        return SetPosition(int(wParam), &fx);
    case PBM_DELTAPOS:
        // The sum is taken in 64 bits, so a large delta clamps instead of wrapping round.
        return SetPosition((long long)position + int(wParam), &fx);
    case PBM_SETSTEP: {
        const int previous = step;
        step = int(wParam);
        return previous;
    }
    // Stepping wraps round by the overshoot. With range 0..100, position 95 and step 10, the sum
    // 105 becomes 0 + 5 = 5. Position 3 with step -10 gives -7, which becomes 100 - 7 = 93.
    case PBM_STEPIT: {
        long long next = (long long)position + step;
        if (next < low)
            next = high - std::llabs(low - next);
        else if (next > high)
            next = low + (next - high);
        return SetPosition(next, &fx);
    }
    // The bounds go into an int pair at lParam when one is given. The answer is low for a non-zero
    // wParam and high otherwise.
    case PBM_GETRANGE:
        if (lParam) {
            int* pair = reinterpret_cast<int*>(lParam);
            pair[0] = low;
            pair[1] = high;
        }
        return wParam ? low : high;
    case PBM_GETPOS:
        return position;
    // The setters return the stored value from before, which may be kProgressSystemColour rather
    // than a real colour. The getters below resolve it through the passed system colours.
    case PBM_SETBARCOLOR:
        return swapColour(barColour);
    case PBM_SETBKCOLOR:
        return swapColour(backColour);
    case PBM_SETTEXTCOLOR:
        return swapColour(textColour);
    case PBM_SETBARTEXTCOLOR:
        return swapColour(barTextColour);
    case PBM_GETBARCOLOR:
        return intptr_t(Resolve(barColour, colours.highlight));
    case PBM_GETBKCOLOR:
        return intptr_t(Resolve(backColour, colours.btnFace));
    case PBM_GETTEXTCOLOR:
        return intptr_t(Resolve(textColour, colours.windowText));
    case PBM_GETBARTEXTCOLOR:
        return intptr_t(Resolve(barTextColour, colours.window));
    // Switching the marquee on or off always hides the percentage text, and the message answers
    // wParam.
    case PBM_SETMARQUEE:
        showText = 0;
        if (wParam) {
            style |= PBS_MARQUEE;
            fx.startTimer = true;
            // Like the system's timers: shorter intervals (0 or negative included) become the
            // 10 ms minimum instead of a timer that never rests.
            fx.timerMs = int(std::clamp<intptr_t>(lParam, kMinimumMarqueeMs, INT_MAX));
        } else {
            fx.stopTimer = true;
            style &= ~PBS_MARQUEE;
        }
        fx.repaint = true;
        return intptr_t(wParam);
    case PBM_SETSHOWTEXT: {
        const int previous = showText;
        showText = int(wParam);
        fx.repaint = true;
        return previous;
    }
    case PBM_SETTEXTMODE: {
        const int previous = textMode;
        textMode = int(wParam);
        fx.repaint = true;
        return previous;
    }
    // The block size is a percent of the bar's length, and it also widens UpperLimit.
    case PBM_SETMARQUEEBLOCK:
        marqueeBlock = int(wParam);
        fx.repaint = true;
        return intptr_t(wParam);
    default:
        return 0;
    }
}

// The direction reverses at UpperLimit going forward and at low going back, and then the position
// moves one unit. With low 0 and a limit of 120, the position climbs to 120, turns, and falls back
// to 0.
void CLabeledProgressCore::MarqueeStep(CProgressEffects* effects)
{
    const int pos = position;
    if (g_MarqueeDirection > 0) {
        if (pos >= UpperLimit())
            g_MarqueeDirection = -1;
    } else if (pos <= low) {
        g_MarqueeDirection = 1;
    }
    SetPosition((long long)pos + g_MarqueeDirection, effects);
}

// The answer is false for an empty or reversed range, where the fraction would divide by zero or
// turn negative. Part b is the bar. Outside marquee mode, b runs from the start edge (the bottom,
// when vertical) up to the fraction and c takes the rest. In marquee mode, a lies before the block
// and c lies after it.
bool ComputeProgressLayout(const CLabeledProgressCore& core, const RECT& client, CProgressLayout* out)
{
    if (core.low >= core.high)
        return false;
    CProgressLayout l;
    // The flat sunken edge takes two pixels on every side.
    l.inner = RECT{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    const RECT& r = l.inner;
    l.a = l.b = l.c = r;
    // The fraction is computed in double so that high - low cannot overflow. In marquee mode it
    // can exceed 1.
    l.fraction = (double(core.position) - double(core.low)) / (double(core.high) - double(core.low));
    const double f = l.fraction;
    const bool vertical = (core.style & PBS_VERTICAL) != 0;
    if (!(core.style & PBS_MARQUEE)) {
        if (vertical) {
            l.b.top = l.b.bottom - PixelSpan(double(l.b.bottom - l.b.top) * f);
            l.c.bottom = l.b.top;
        } else {
            l.b.right = l.b.left + PixelSpan(double(l.b.right - l.b.left) * f);
            l.c.left = l.b.right;
        }
    } else {
        // The block length is rounded to the nearest pixel: width 200 with block 20 gives (4000 +
        // 50) / 100 = 40.
        const int length = vertical ? RectHeight(r) : RectWidth(r);
        const int block = std::clamp<long long>(((long long)length * core.marqueeBlock + 50) / 100, -kPixelReach,
                                                kPixelReach);
        // Vertical bars mirror the horizontal case, measured upward from the bottom. The block is
        // cut at whichever inner edge it crosses, and a or c is drawn only where room remains.
        if (vertical) {
            l.b.top = l.b.bottom - PixelSpan(double(RectHeight(r)) * f);
            l.b.bottom = l.b.top + block;
            if (l.b.bottom < r.bottom) {
                l.a.top = l.b.bottom;
                l.drawA = true;
            } else {
                l.b.bottom = r.bottom;
            }
            if (l.b.top > r.top) {
                l.c.bottom = l.b.top;
            } else {
                l.drawC = false;
                l.b.top = r.top;
            }
        } else {
            // The block's right edge sits at the fraction and its left edge lies block pixels
            // before it.
            l.b.right = l.b.left + PixelSpan(double(RectWidth(r)) * f);
            l.b.left = l.b.right - block;
            if (l.b.left > r.left) {
                l.a.right = l.b.left;
                l.drawA = true;
            } else {
                l.b.left = r.left;
            }
            if (l.b.right < r.right) {
                l.c.left = l.b.right;
            } else {
                l.drawC = false;
                l.b.right = r.right;
            }
        }
    }
    *out = l;
    return true;
}

// The window text is followed by the rounded percent: "Copy " with fraction 0.456 gives "Copy
// 46%".
CWideText ProgressDisplayText(const CLabeledProgressCore& core, const char16_t* windowText, double fraction)
{
    CWideText text(windowText ? windowText : u"");
    if (core.showText)
        text.AppendFormat(u"%d%%", TruncToInt(fraction * 100.0 + 0.5));
    return text;
}

// textMode 0 places the text at the start, 2 at the end, and any other value centres it. Vertical
// text is rotated to read upward, so its width extent.cx is measured along the height, and the
// origin is where the string begins at the bottom. Horizontal origins are top-left, and painting
// adds the ascent.
POINT ProgressTextOrigin(const CLabeledProgressCore& core, const RECT& r, SIZE extent)
{
    POINT p{};
    if (core.style & PBS_VERTICAL) {
        if (core.textMode == 0)
            p.y = r.bottom - 3;
        else if (core.textMode == 2)
            p.y = r.top + extent.cx + 2;
        else
            p.y = r.top + (RectHeight(r) - extent.cx) / 2 + extent.cx;
        p.x = r.left + (RectWidth(r) - extent.cy) / 2;
    } else {
        if (core.textMode == 0)
            p.x = r.left + 2;
        else if (core.textMode == 2)
            p.x = r.right - extent.cx - 3;
        else
            p.x = r.left + (RectWidth(r) - extent.cx) / 2;
        p.y = r.top + (RectHeight(r) - extent.cy) / 2;
    }
    return p;
}

// ---- Widget ------------------------------------------------------------------------------------

CLabeledProgress::CLabeledProgress(QWidget* parent) : QWidget(parent)
{
    // The buffer covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CLabeledProgress::~CLabeledProgress() = default;

CProgressSystemColours CLabeledProgress::SystemColours() const
{
    const QPalette& pal = palette();
    return CProgressSystemColours{ToColorRef(pal.color(QPalette::Active, QPalette::Highlight)),
                                  ToColorRef(pal.color(QPalette::Active, QPalette::Button)),
                                  ToColorRef(pal.color(QPalette::Active, QPalette::WindowText)),
                                  ToColorRef(pal.color(QPalette::Active, QPalette::Base))};
}

// The core sees the current palette as its system colours. The effects are applied before the
// answer is returned.
intptr_t CLabeledProgress::SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    CProgressEffects effects;
    const intptr_t result = m_core.Message(message, wParam, lParam, SystemColours(), &effects);
    Apply(effects);
    return result;
}

// Stop runs before start, so a start request restarts the timer with the new interval, floored
// again at the minimum.
void CLabeledProgress::Apply(const CProgressEffects& effects)
{
    if (effects.stopTimer)
        m_marquee.stop();
    if (effects.startTimer)
        m_marquee.start(std::max(effects.timerMs, kMinimumMarqueeMs), this);
    if (effects.repaint)
        repaint();
}

void CLabeledProgress::timerEvent(QTimerEvent* event)
{
    // Only the marquee timer's ticks move the bar.
    if (event->timerId() != m_marquee.timerId())
        return;
    CProgressEffects effects;
    m_core.MarqueeStep(&effects);
    Apply(effects);
}

void CLabeledProgress::paintEvent(QPaintEvent*)
{
    CProgressLayout l;
    const RECT client{0, 0, width(), height()};
    // An empty or reversed range draws nothing; the paint pass still ends here.
    if (!ComputeProgressLayout(m_core, client, &l))
        return;
    const CProgressSystemColours sys = SystemColours();
    const QColor bar = ToQColor(Resolve(m_core.barColour, sys.highlight));
    const QColor back = ToQColor(Resolve(m_core.backColour, sys.btnFace));
    const QColor text = ToQColor(Resolve(m_core.textColour, sys.windowText));
    const QColor barText = ToQColor(Resolve(m_core.barTextColour, sys.window));

    // One pass in a memory picture, copied at the end.
    QPixmap buffer(size() * devicePixelRatioF());
    buffer.setDevicePixelRatio(devicePixelRatioF());
    QPainter dc(&buffer);
    // A widget without its own font set uses its parent's font.
    const QFont font = testAttribute(Qt::WA_SetFont) || !parentWidget() ? this->font() : parentWidget()->font();
    dc.setFont(font);

    const QPalette& pal = palette();
    const QRect outer = ToQRect(client);
    // The whole client area is filled with the button colour and framed in the dark colour; the
    // parts then cover the inner area.
    dc.fillRect(outer, pal.color(QPalette::Active, QPalette::Button));
    dc.setPen(pal.color(QPalette::Active, QPalette::Dark));
    dc.drawRect(outer.adjusted(0, 0, -1, -1));

    if (l.drawA)
        dc.fillRect(ToQRect(l.a), back);
    dc.fillRect(ToQRect(l.b), bar);
    if (l.drawC)
        dc.fillRect(ToQRect(l.c), back);

    const CWideText shown = ProgressDisplayText(m_core, m_text.Get(), l.fraction);
    if (!shown.IsEmpty()) {
        const QString s = QString::fromUtf16(shown.Get());
        const QFontMetrics fm(font);
        const SIZE extent{fm.horizontalAdvance(s), fm.height()};
        const POINT origin = ProgressTextOrigin(m_core, l.inner, extent);
        const bool vertical = (m_core.style & PBS_VERTICAL) != 0;
        // Each part redraws the whole label, clipped to that part and the inner rectangle. The
        // text therefore changes colour exactly where the bar edge crosses it.
        auto drawIn = [&](const RECT& part, const QColor& colour) {
            dc.save();
            dc.setClipRect(ToQRect(part).intersected(ToQRect(l.inner)));
            dc.setPen(colour);
            if (vertical) {
                dc.translate(origin.x, origin.y);
                dc.rotate(-90);
                dc.drawText(QPoint(0, fm.ascent()), s);
            } else {
                dc.drawText(QPoint(origin.x, origin.y + fm.ascent()), s);
            }
            dc.restore();
        };
        if (l.drawA)
            drawIn(l.a, text);
        drawIn(l.b, barText);
        if (l.drawC)
            drawIn(l.c, text);
    }
    dc.end();
    QPainter screen(this);
    screen.drawPixmap(0, 0, buffer);
}

// The look of the tab strip and its off-screen paint pass.
#include <algorithm>
#include <initializer_list>

#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

#include "controls/tabctrl.h"

namespace {

constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kBlack = 0x00000000;

// COLORREF keeps red in the low byte, green in the next and blue in the third; the top byte is
// ignored. For example, 0x00FF8000 gives red 0, green 128, blue 255.
QColor ToQColor(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

COLORREF ToColorRef(const QColor& c)
{
    // Reverses ToQColor; the QColor's alpha is dropped and the top byte stays zero.
    return COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
}

// Lines as the strip draws them: each segment is horizontal or vertical, includes its start
// point and excludes its end point.
void Polyline(QPainter& dc, COLORREF colour, std::initializer_list<POINT> points)
{
    const QColor c = ToQColor(colour);
    const POINT* prev = nullptr;
    for (const POINT& p : points) {
        if (prev) {
            const POINT& a = *prev;
            // Segments that are neither horizontal nor vertical draw nothing, and so does a
            // repeated point, because it is caught by this equal-y branch.
            if (a.y == p.y) {
                // Going left from (6,5) to (2,5) fills x 3 to 6. The start pixel is kept and the
                // end pixel left out, so joined segments never paint a corner twice.
                if (p.x > a.x)
                    dc.fillRect(QRect(a.x, a.y, p.x - a.x, 1), c);
                else if (p.x < a.x)
                    dc.fillRect(QRect(p.x + 1, a.y, a.x - p.x, 1), c);
            } else if (a.x == p.x) {
                if (p.y > a.y)
                    dc.fillRect(QRect(a.x, a.y, 1, p.y - a.y), c);
                else
                    dc.fillRect(QRect(a.x, p.y + 1, 1, a.y - p.y), c);
            }
        }
        // prev points into the initializer_list, whose elements live until the call returns.
        prev = &p;
    }
}

// RECT right and bottom are exclusive, so {10,0,30,20} becomes QRect(10,0,20,20).
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Glyphs of the scroll buttons in the button picture.
constexpr int kGlyphScrollLeft = 3;
// Each disabled glyph follows its enabled one; glyph n occupies picture columns n*width to
// (n+1)*width.
constexpr int kGlyphScrollLeftDisabled = 4;
constexpr int kGlyphScrollRight = 5;
constexpr int kGlyphScrollRightDisabled = 6;

}  // namespace

const CTabCtrlStyle& CTabCtrlStyle::Default()
{
    // A function-local static is built once on first use and lives for the rest of the program, so
    // the returned reference stays valid.
    static const CTabCtrlStyle look;
    return look;
}

COLORREF CTabCtrlStyle::GetSysColor(const QWidget& control, int index)
{
    // Grey text comes from the palette's Disabled group and every other index from the Active
    // group; any index not listed yields black.
    const QPalette& pal = control.palette();
    switch (index) {
    case COLOR_BTNFACE:
        return ToColorRef(pal.color(QPalette::Active, QPalette::Button));
    case COLOR_BTNSHADOW:
        return ToColorRef(pal.color(QPalette::Active, QPalette::Dark));
    case COLOR_3DDKSHADOW:
        return ToColorRef(pal.color(QPalette::Active, QPalette::Shadow));
    case COLOR_WINDOW:
        return ToColorRef(pal.color(QPalette::Active, QPalette::Base));
    case COLOR_BTNTEXT:
        return ToColorRef(pal.color(QPalette::Active, QPalette::ButtonText));
    case COLOR_GRAYTEXT:
        return ToColorRef(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_HIGHLIGHT:
        return ToColorRef(pal.color(QPalette::Active, QPalette::Highlight));
    case COLOR_APPWORKSPACE:
        return ToColorRef(pal.color(QPalette::Active, QPalette::Mid));
    default:
        return kBlack;
    }
}

void CTabCtrlStyle::DrawStripBackground(QPainter& dc, const TabCtrl& ctrl, const RECT& strip) const
{
    dc.fillRect(ToQRect(strip), ToQColor(GetSysColor(ctrl, COLOR_BTNFACE)));
    // With the end point excluded, this line covers the strip's last row from left to right-1.
    Polyline(dc, GetSysColor(ctrl, COLOR_BTNSHADOW), {{strip.left, strip.bottom - 1}, {strip.right, strip.bottom - 1}});
}

void CTabCtrlStyle::DrawTab(QPainter& dc, const TabCtrl& ctrl, const CTabCtrlItem& tab, bool selected) const
{
    const COLORREF shadow = GetSysColor(ctrl, COLOR_BTNSHADOW);
    const COLORREF window = GetSysColor(ctrl, COLOR_WINDOW);
    const int index = ctrl.IndexOf(&tab);
    if (selected) {
        const RECT& r = tab.rect;
        dc.fillRect(ToQRect(r), ToQColor(window));
        // The first tab's left edge reaches row r.bottom-1, while the others stop one row higher
        // at r.bottom-2.
        const int start = index == 0 ? r.bottom - 1 : r.bottom - 2;
        Polyline(dc, shadow, {{r.left, start}, {r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}});
    } else {
        // Unselected tabs are drawn 2 pixels lower at the top and 1 shorter at the bottom, so the
        // selected tab stands taller.
        const RECT r{tab.rect.left, tab.rect.top + 2, tab.rect.right, tab.rect.bottom - 1};
        const bool hot = ctrl.GetHotElement() == TabElement::Tab && ctrl.GetHotTab() == &tab;
        const COLORREF bottom = MixColors(shadow, kWhite, hot ? 75 : 55);
        // An empty rectangle would give a gradient with equal end points, so the fill is skipped.
        if (!TabRect::IsEmpty(r)) {
            QLinearGradient gradient(0, r.top, 0, r.bottom);
            gradient.setColorAt(0, ToQColor(window));
            gradient.setColorAt(1, ToQColor(bottom));
            dc.fillRect(ToQRect(r), gradient);
        }
        const int selectedIndex = ctrl.GetCurSel();
        // With selection index 2, tabs 0 and 1 draw their left and top edges and tabs 3 and up
        // draw their top and right edges. With no selection, every tab takes the left-side form.
        const bool leftSide = selectedIndex < 0 || index < selectedIndex;
        const COLORREF edge = hot ? GetSysColor(ctrl, COLOR_3DDKSHADOW) : shadow;
        if (leftSide) {
            Polyline(dc, edge, {{r.left, r.bottom - 1}, {r.left, r.top}, {r.right, r.top}});
            Polyline(dc, window, {{r.left + 1, r.top + 1}, {r.left + 1, r.bottom}});
            // The last index can never be below a valid selection, so this closing right edge only
            // appears when GetCurSel is negative.
            if (index == ctrl.GetItemCount() - 1)
                Polyline(dc, shadow, {{r.right - 1, r.top}, {r.right - 1, r.bottom}});
        } else {
            Polyline(dc, edge, {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom}});
            Polyline(dc, window, {{r.right - 2, r.top + 1}, {r.right - 2, r.bottom}});
        }
    }
    DrawCaption(dc, ctrl, tab, selected);
}

void CTabCtrlStyle::DrawCaption(QPainter& dc, const TabCtrl& ctrl, const CTabCtrlItem& tab, bool selected) const
{
    RECT r = tab.rect;
    // Raising the top by 2 lifts the vertically centred caption of the selected tab by one pixel
    // against the others.
    if (selected)
        r.top -= 2;
    r = TabRect::Deflate(r, ctrl.GetLayout().GetMetrics().tabInsets);
    const QString caption = QString::fromUtf16(tab.caption.Get());
    const QFontMetrics fm = dc.fontMetrics();
    const int textWidth = fm.horizontalAdvance(caption);
    // A caption that fits is centred: width 100 and text 60 move left by 20. A caption that does
    // not fit stays left-aligned and is elided below.
    if (textWidth < RectWidth(r))
        r.left += (RectWidth(r) - textWidth) / 2;
    // The insets can leave no room, and then nothing is drawn.
    if (TabRect::IsEmpty(r))
        return;
    const COLORREF colour = selected ? GetSysColor(ctrl, COLOR_BTNTEXT)
                                     : MixColors(GetSysColor(ctrl, COLOR_BTNSHADOW), kBlack, 55);
    dc.setPen(ToQColor(colour));
    dc.drawText(ToQRect(r), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fm.elidedText(caption, Qt::ElideRight, RectWidth(r)));
}

void CTabCtrlStyle::DrawScrollLeft(QPainter& dc, const TabCtrl& ctrl, const RECT& rect, bool hot, bool pressed) const
{
    const bool enabled = ctrl.GetLayout().IsScrollLeftEnabled();
    DrawScrollButton(dc, ctrl, rect, hot, pressed, enabled ? kGlyphScrollLeft : kGlyphScrollLeftDisabled);
}

void CTabCtrlStyle::DrawScrollRight(QPainter& dc, const TabCtrl& ctrl, const RECT& rect, bool hot, bool pressed) const
{
    const bool enabled = ctrl.GetLayout().IsScrollRightEnabled();
    DrawScrollButton(dc, ctrl, rect, hot, pressed, enabled ? kGlyphScrollRight : kGlyphScrollRightDisabled);
}

void CTabCtrlStyle::DrawScrollButton(QPainter& dc, const TabCtrl& ctrl, const RECT& rect, bool hot, bool pressed,
                                     int glyph) const
{
    if (hot || pressed) {
        const COLORREF highlight = GetSysColor(ctrl, COLOR_HIGHLIGHT);
        // A button that is both hot and pressed takes weight 22 in the mix; one that is only hot
        // or only pressed takes 30.
        const int percent = (hot && pressed) ? 22 : 30;
        dc.fillRect(ToQRect(rect), ToQColor(MixColors(highlight, GetSysColor(ctrl, COLOR_WINDOW), percent)));
        // The closing segment returns to the first point, which the first segment already painted,
        // so the frame is whole without overlap.
        Polyline(dc, highlight,
                 {{rect.left, rect.top},
                  {rect.right - 1, rect.top},
                  {rect.right - 1, rect.bottom - 1},
                  {rect.left, rect.bottom - 1},
                  {rect.left, rect.top}});
    }

    const QImage& glyphs = ctrl.GetGlyphs();
    const SIZE size = ctrl.GetGlyphSize();
    // The glyph is clipped to the button when the button is smaller than a glyph.
    const int w = std::min(RectWidth(rect), size.cx);
    const int h = std::min(RectHeight(rect), size.cy);
    // With 16-pixel glyphs, glyph 5 needs a picture at least 96 pixels wide; a narrower picture
    // means no glyph is drawn.
    if (glyphs.isNull() || w <= 0 || h <= 0 || (glyph + 1) * size.cx > glyphs.width())
        return;
    // The glyph colour is button text while a tab is selected, and grey text otherwise.
    const COLORREF colour = ctrl.GetSelectedItem() ? GetSysColor(ctrl, COLOR_BTNTEXT) : GetSysColor(ctrl, COLOR_GRAYTEXT);
    // One-colour shape: the colour where the glyph is opaque, the face elsewhere.
    QImage shape(w, h, QImage::Format_ARGB32_Premultiplied);
    // If the shape picture cannot be allocated, the glyph is drawn in its own colours instead.
    if (shape.isNull()) {
        dc.drawImage(QPoint(rect.left, rect.top), glyphs, QRect(glyph * size.cx, 0, w, h));
        return;
    }
    shape.fill(ToQColor(colour));
    QPainter mask(&shape);
    // DestinationIn keeps the fill only where the glyph is opaque, scaled by its alpha, which
    // gives a one-colour silhouette.
    mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    mask.drawImage(QPoint(0, 0), glyphs, QRect(glyph * size.cx, 0, w, h));
    mask.end();
    dc.drawImage(QPoint(rect.left, rect.top), shape);
}

void CTabCtrlStyle::DrawWindowArea(QPainter& dc, const TabCtrl& ctrl, const RECT& area) const
{
    // No top line is drawn here. Because the end point is excluded, the last segment ends with the
    // right edge reaching up to row area.top.
    if (ctrl.GetItemCount() > 0 && ctrl.GetSelectedItem()) {
        Polyline(dc, GetSysColor(ctrl, COLOR_BTNSHADOW),
                 {{area.left, area.top},
                  {area.left, area.bottom - 1},
                  {area.right - 1, area.bottom - 1},
                  {area.right - 1, area.top - 1}});
    } else {
        dc.fillRect(ToQRect(area), ToQColor(GetSysColor(ctrl, COLOR_APPWORKSPACE)));
    }
}

CTabCtrlMemDC::CTabCtrlMemDC(QPainter* paintDC, const RECT& client, double pixelRatio)
    : m_PaintDC(paintDC), m_Client(client)
{
    // An empty client area leaves no picture, and the pass draws straight to the control.
    const int w = RectWidth(client);
    const int h = RectHeight(client);
    if (w > 0 && h > 0) {
        const double ratio = pixelRatio > 0 ? pixelRatio : 1.0;
        // The picture is sized in device pixels and rounded: width 101 at ratio 1.5 gives 152.
        m_Bitmap = QImage(int(w * ratio + 0.5), int(h * ratio + 0.5), QImage::Format_ARGB32_Premultiplied);
    }
    if (!m_Bitmap.isNull()) {
        // Setting the ratio lets the drawing operations keep working in logical coordinates.
        m_Bitmap.setDevicePixelRatio(pixelRatio > 0 ? pixelRatio : 1.0);
        // Pixels the paint leaves alone show what lies behind the control.
        m_Bitmap.fill(Qt::transparent);
        m_MemDC = std::make_unique<QPainter>(&m_Bitmap);
        // The translation makes client.left/top land on the picture's origin.
        m_MemDC->translate(-client.left, -client.top);
        // The font is copied because DrawCaption measures and elides with the painter's font
        // metrics.
        m_MemDC->setFont(paintDC->font());
        m_MemDC->setBackgroundMode(Qt::TransparentMode);
        // The pass counts as buffered only if the painter actually began on the picture.
        m_Buffered = m_MemDC->isActive();
    }
    if (!m_Buffered) {
        m_MemDC.reset();
        m_Bitmap = QImage();
        m_PaintDC->setBackgroundMode(Qt::TransparentMode);
    }
}

CTabCtrlMemDC::~CTabCtrlMemDC()
{
    if (!m_Buffered)
        return;
    // The painter is ended before its picture is drawn onto the control.
    m_MemDC->end();
    // The picture's pixel ratio makes it cover exactly the client area in logical units.
    m_PaintDC->drawImage(QPoint(m_Client.left, m_Client.top), m_Bitmap);
}

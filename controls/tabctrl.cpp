/*
 * A tab strip widget that owns its tab records, shows only the selected tab's window in the area
 * below the strip, and scrolls the strip with two buttons. Geometry comes from m_Layout,
 * recalculated from the item list (passed as Bases pointers), the client rectangle and a CMeasure
 * built from the current fonts; drawing goes through the installed CTabCtrlStyle. A listener in
 * m_Notify hears of inserts, deletions, presses, selections and right clicks and may change the
 * list during those calls, so records are looked up again by pointer afterwards. Tooltips come
 * from a small tool list first, then from the hovered scroll button or tab.
 */
#include "controls/tabctrl.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

namespace {

QString ToQString(const char16_t* text, int length = -1)
{
    return text ? QString::fromUtf16(text, length) : QString();
}

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

POINT ToPoint(const QPoint& p) { return POINT{p.x(), p.y()}; }

POINT ScreenPoint(const QMouseEvent* e)
{
    const QPoint p = e->globalPosition().toPoint();
    return POINT{p.x(), p.y()};
}

bool IsScrollButton(TabElement e) { return e == TabElement::ScrollLeft || e == TabElement::ScrollRight; }

}  // namespace

// Caption extents in the control's two fonts.
class TabCtrl::CMeasure final : public ITabTextMeasure {
public:
    // The metrics are taken when the measurer is made, so each layout pass builds a new one to
    // pick up font changes; the height is the font's line height.
    explicit CMeasure(const TabCtrl& ctrl) : m_Normal(ctrl.GetNormalFont()), m_Selected(ctrl.GetSelectedFont()) {}

    SIZE MeasureText(TabFont font, const char16_t* text, int length) const override
    {
        const QFontMetrics& fm = font == TabFont::Normal ? m_Normal : m_Selected;
        return SIZE{fm.horizontalAdvance(ToQString(text, length)), fm.height()};
    }

private:
    QFontMetrics m_Normal;
    QFontMetrics m_Selected;
};

// ---- Tooltip tools ----

bool CTabToolTipCtrl::AddTool(unsigned id, const RECT& rect, const char16_t* text)
{
    // Removing any tool with the same id first keeps ids unique; the new tool goes to the end,
    // where ToolAt looks first.
    DelTool(id);
    m_Tools.push_back(Tool{id, rect, CWideText(text ? text : u"")});
    return true;
}

bool CTabToolTipCtrl::DelTool(unsigned id)
{
    const auto it = std::find_if(m_Tools.begin(), m_Tools.end(), [id](const Tool& t) { return t.id == id; });
    if (it == m_Tools.end())
        return false;
    m_Tools.erase(it);
    return true;
}

bool CTabToolTipCtrl::SetToolRect(unsigned id, const RECT& rect)
{
    for (Tool& t : m_Tools) {
        if (t.id == id) {
            t.rect = rect;
            return true;
        }
    }
    return false;
}

bool CTabToolTipCtrl::GetToolText(unsigned id, CWideText* text) const
{
    for (const Tool& t : m_Tools) {
        if (t.id == id) {
            if (text)
                *text = t.text;
            return true;
        }
    }
    return false;
}

unsigned CTabToolTipCtrl::ToolAt(POINT pt, RECT* rect) const
{
    // Searched from the newest tool, so a later tool wins where rectangles overlap; tools with
    // empty text are skipped, and 0 means none was found.
    for (auto it = m_Tools.rbegin(); it != m_Tools.rend(); ++it) {
        if (!it->text.IsEmpty() && TabRect::Contains(it->rect, pt)) {
            if (rect)
                *rect = it->rect;
            return it->id;
        }
    }
    return 0;
}

void CTabToolTipCtrl::Pop() { QToolTip::hideText(); }

// ---- Construction and configuration ----

TabCtrl::TabCtrl()
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // Mouse tracking gives hover feedback without a button held; tips show even while the window
    // is not active.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    InstallStyle(&CTabCtrlStyle::Default());
}

TabCtrl::~TabCtrl()
{
    if (m_Created)
        DestroyWindow();
    // The registry must never keep a control that is gone.
    CTabCtrlCallWndHook::Get().Unregister(this);
}

void TabCtrl::InstallStyle(const CTabCtrlStyle* style)
{
    // A null style falls back to the default, and the layout takes the style's metrics at once.
    m_Style = style ? style : &CTabCtrlStyle::Default();
    m_Layout.SetMetrics(m_Style->Metrics());
}

void TabCtrl::SetTrackFocus(bool track)
{
    if (track == m_TrackFocus)
        return;
    m_TrackFocus = track;
    // The active flag restarts at false; before Create nothing is registered, and Create registers
    // a tracking control then.
    m_Active = false;
    if (!m_Created)
        return;
    CTabCtrlCallWndHook& hook = CTabCtrlCallWndHook::Get();
    if (track)
        hook.Register(this, this);
    else if (hook.IsRegistered(this))
        hook.Unregister(this);
}

bool TabCtrl::SetNormalFont(const LOGFONTW& lf)
{
    int length = 0;
    // The face name must end within LF_FACESIZE characters or the font is refused; an empty name
    // keeps the application font's family.
    while (length < LF_FACESIZE && lf.lfFaceName[length])
        ++length;
    if (length == LF_FACESIZE)
        return false;
    QFont font = QApplication::font();
    if (length > 0)
        font.setFamilies({QString::fromUtf16(lf.lfFaceName, length)});
    // The height's sign is dropped and the value used as a pixel size; 0 keeps the application
    // font's size.
    if (lf.lfHeight != 0)
        font.setPixelSize(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight);
    // Weight 0 keeps the default; other weights are clamped to QFont's range 1..1000.
    if (lf.lfWeight > 0)
        font.setWeight(QFont::Weight(std::clamp(int(lf.lfWeight), 1, 1000)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return SetNormalFont(font);
}

bool TabCtrl::SetNormalFont(const QFont& font)
{
    m_NormalFont = font;
    // Widths measured in the old font no longer bound captions in the new one.
    m_Layout.ForgetSampleWidths(TabFont::Normal);
    return true;
}

// Until a font is set (Create sets both), the application font is used.
QFont TabCtrl::GetNormalFont() const { return m_NormalFont ? *m_NormalFont : QApplication::font(); }

QFont TabCtrl::GetSelectedFont() const { return m_SelectedFont ? *m_SelectedFont : QApplication::font(); }

bool TabCtrl::SetImageList(const QImage* glyphs, int iconWidth, int iconHeight, COLORREF maskColour)
{
    // The old glyphs are dropped first, so a null image clears them and a refused one leaves none.
    m_Glyphs = QImage();
    m_GlyphSize = SIZE{0, 0};
    m_Layout.SetGlyphSize(0, 0);
    if (!glyphs)
        return true;
    if (glyphs->isNull() || iconWidth <= 0 || iconHeight <= 0 || glyphs->width() < iconWidth ||
        glyphs->height() < iconHeight)
        return false;
    QImage copy = glyphs->convertToFormat(QImage::Format_ARGB32);
    if (copy.isNull())
        return false;
    // The colour is read as 0x00BBGGRR: 0x0000FF00 is pure green. Every pixel of that colour,
    // whatever its alpha, becomes fully transparent.
    const QRgb mask = qRgb(int(maskColour & 0xFF), int((maskColour >> 8) & 0xFF), int((maskColour >> 16) & 0xFF));
    for (int y = 0; y < copy.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            if ((row[x] & 0x00FFFFFFu) == (mask & 0x00FFFFFFu))
                row[x] = 0;
        }
    }
    m_Glyphs = copy;
    m_GlyphSize = SIZE{iconWidth, iconHeight};
    m_Layout.SetGlyphSize(iconWidth, iconHeight);
    return true;
}

void TabCtrl::SetScrollTips(const char16_t* left, const char16_t* right)
{
    // Null means empty; Create fills empty tips with default English texts.
    m_ScrollLeftTip = left ? left : u"";
    m_ScrollRightTip = right ? right : u"";
}

bool TabCtrl::Create(QWidget* parent, uint32_t style, const RECT& rect, unsigned id)
{
    if (m_Created || !parent)
        return false;
    if (!m_NormalFont)
        m_NormalFont = QApplication::font();
    if (!m_SelectedFont)
        m_SelectedFont = QApplication::font();
    setParent(parent);
    setGeometry(ToQRect(rect));
    m_Id = id;
    m_Created = true;

    // A new tool list on each creation; the strip's own tip area is empty until the first layout
    // pass.
    m_ToolTip = std::make_unique<CTabToolTipCtrl>();
    m_OwnToolRect = RECT{0, 0, 0, 0};
    if (m_ScrollLeftTip.IsEmpty())
        m_ScrollLeftTip = u"Scroll Left";
    if (m_ScrollRightTip.IsEmpty())
        m_ScrollRightTip = u"Scroll Right";
    if (m_TrackFocus)
        CTabCtrlCallWndHook::Get().Register(this, this);
    // Without the visible bit the control stays hidden until shown, even when its parent appears.
    setVisible((style & kTabCtrlStyleVisible) != 0);
    return true;
}

void TabCtrl::DestroyWindow()
{
    if (!m_Created)
        return;
    // Each tab is taken down before removal, and the record is found again by pointer because the
    // listener may have changed the list; one it already removed is not erased again.
    while (!m_Items.empty()) {
        CTabCtrlItem* tab = m_Items.front().get();
        TakeDownTab(tab);
        const int at = IndexOf(tab);
        if (at >= 0)
            m_Items.erase(m_Items.begin() + at);
    }
    m_Selected = nullptr;
    m_Hot = TabElement::None;
    m_HotTab = nullptr;
    // Releasing the scroll button also stops its timers.
    if (m_Pressed != TabElement::None)
        ReleaseScrollButton();
    m_Layout.ResetScroll();
    CTabCtrlCallWndHook& hook = CTabCtrlCallWndHook::Get();
    if (hook.IsRegistered(this))
        hook.Unregister(this);
    // Timers are stopped but kept; they belong to the control and SetTimer reuses them.
    for (QTimer* timer : m_Timers) {
        if (timer)
            timer->stop();
    }
    m_ToolTip.reset();
    m_Created = false;
    hide();
}

// ---- Tabs ----

CTabItemList TabCtrl::Bases() const
{
    // Non-owning pointers in list order, valid only until the list changes; the layout helpers
    // work on these.
    CTabItemList bases;
    bases.reserve(m_Items.size());
    for (const auto& item : m_Items)
        bases.push_back(item.get());
    return bases;
}

int TabCtrl::InsertItem(int index, QWidget* window, const char16_t* caption, int image)
{
    const int count = GetItemCount();
    // An index outside 0..count-1 appends: with 3 tabs, index 7 or -1 gives place 3.
    const int place = (index >= 0 && index < count) ? index : count;
    // The listener hears of the tab before it is in the list.
    if (m_Notify)
        m_Notify->OnInsertingTab(this, window, caption, image);

    auto item = std::make_unique<CTabCtrlItem>();
    item->window = window;
    item->image = image;
    item->caption = caption ? caption : u"";
    CTabCtrlItem* tab = item.get();
    m_Items.insert(m_Items.begin() + place, std::move(item));

    // A first insert makes a selection, but its window is shown only by a later layout pass.
    if (!m_Selected) {
        const int first = FirstActiveTab(Bases());
        m_Selected = first >= 0 ? m_Items[size_t(first)].get() : nullptr;
    }
    // Only the selected tab's window is ever shown, and only by a layout pass.
    if (m_Selected != tab && window)
        window->hide();
    if (m_Notify)
        m_Notify->OnTabInserted(this, tab);
    return place;
}

void TabCtrl::TakeDownTab(CTabCtrlItem* tab)
{
    // A window under another parent is left as it is.
    if (tab->window && tab->window->parentWidget() == this)
        tab->window->hide();
    if (m_Notify)
        m_Notify->OnDeletingTab(this, tab);
}

void TabCtrl::DeleteItem(int index)
{
    if (index < 0 || index >= GetItemCount())
        return;
    CTabCtrlItem* tab = m_Items[size_t(index)].get();
    // Hover is cleared so no pointer to the freed record remains.
    if (m_HotTab == tab) {
        m_Hot = TabElement::None;
        m_HotTab = nullptr;
    }
    if (m_Selected == tab) {
        // The replacement is chosen while the tab is still in the list, so index still names it.
        const int next = ReplacementTab(Bases(), index);
        m_Selected = next >= 0 ? m_Items[size_t(next)].get() : nullptr;
    }
    TakeDownTab(tab);
    // The listener may have changed the list; remove the record wherever it is now.
    const int at = IndexOf(tab);
    if (at >= 0)
        m_Items.erase(m_Items.begin() + at);
    if (m_Items.empty())
        m_Layout.ResetScroll();
}

void TabCtrl::PlaceTabWindow(QWidget* window, bool repaint)
{
    // The window area shrinks by the style's insets; for a window with another parent the position
    // is mapped through screen coordinates into that parent's.
    const RECT area = TabRect::Deflate(m_Layout.GetWindowArea(), m_Layout.GetMetrics().windowInsets);
    QRect target = ToQRect(area);
    QWidget* parent = window->parentWidget();
    if (parent && parent != this)
        target.moveTopLeft(parent->mapFromGlobal(mapToGlobal(target.topLeft())));
    // Geometry is set only when it differs, so an unmoved window is not resized or repainted.
    if (window->geometry() != target) {
        window->setGeometry(target);
        if (repaint)
            window->update();
    }
}

void TabCtrl::SetCurSel(int index)
{
    CTabCtrlItem* tab = GetItem(index);
    // Out-of-range indexes and the current tab are ignored; the tab's inactive flag is not checked
    // and no listener is told.
    if (!tab || tab == m_Selected)
        return;
    if (tab->window) {
        PlaceTabWindow(tab->window, false);
        tab->window->show();
    }
    if (m_Selected && m_Selected->window)
        m_Selected->window->hide();
    m_Selected = tab;
}

void TabCtrl::SetItemText(CTabCtrlItem* tab, const char16_t* caption)
{
    // The caption is only stored; widths change at the next layout pass.
    if (tab)
        tab->caption = caption ? caption : u"";
}

void TabCtrl::SetItemInactive(CTabCtrlItem* tab, bool inactive)
{
    if (tab)
        tab->inactive = inactive ? 1 : 0;
}

CTabCtrlItem* TabCtrl::GetItem(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return nullptr;
    return m_Items[size_t(index)].get();
}

int TabCtrl::IndexOf(const CTabCtrlItem* tab) const
{
    if (!tab)
        return -1;
    for (size_t i = 0; i < m_Items.size(); ++i) {
        if (m_Items[i].get() == tab)
            return int(i);
    }
    return -1;
}

CTabCtrlItem* TabCtrl::GetNextItem(const CTabCtrlItem* tab) const
{
    const int index = IndexOf(tab);
    // An index the helper returns outside the list gives null through GetItem.
    return index < 0 ? nullptr : GetItem(NextActiveTab(Bases(), index));
}

CTabCtrlItem* TabCtrl::GetPrevItem(const CTabCtrlItem* tab) const
{
    const int index = IndexOf(tab);
    return index < 0 ? nullptr : GetItem(PrevActiveTab(Bases(), index));
}

bool TabCtrl::GetItemRect(int index, RECT* rect) const
{
    const CTabCtrlItem* tab = GetItem(index);
    if (!tab || !rect)
        return false;
    *rect = tab->rect;
    return true;
}

int TabCtrl::HitTest(TCHITTESTINFO* info) const
{
    if (!info)
        return -1;
    const int index = m_Layout.HitTest(info->pt, Bases());
    // Only two results: on a tab, or nowhere.
    info->flags = index >= 0 ? TCHT_ONITEM : TCHT_NOWHERE;
    return index;
}

// ---- Layout ----

void TabCtrl::Update(bool redraw)
{
    RecalcLayout(redraw);
    if (redraw)
        update();
}

void TabCtrl::RecalcLayout(bool repaint)
{
    const RECT client{0, 0, width(), height()};
    const CMeasure measure(*this);
    // With no tabs the layout still runs, so the strip and the tip area follow the size.
    if (m_Items.empty()) {
        m_Layout.Recalc(client, CTabItemList(), measure);
        m_OwnToolRect = m_Layout.GetStripRect();
        OnLayoutChanged();
        return;
    }

    const CTabItemList bases = Bases();
    // A selected pointer no longer in the list is dropped, then the selection is repaired: none
    // takes the first active tab, an inactive one its replacement.
    CTabCtrlItem* before = IndexOf(m_Selected) >= 0 ? m_Selected : nullptr;
    m_Selected = before;
    if (!m_Selected) {
        m_Selected = GetItem(FirstActiveTab(bases));
    } else if (m_Selected->inactive) {
        m_Selected = GetItem(ReplacementTab(bases, IndexOf(m_Selected)));
    }

    m_Layout.Recalc(client, bases, measure);

    // The selected window is placed and shown, and the window of a selection changed here is
    // hidden, so one tab window stays visible.
    if (m_Selected && m_Selected->window) {
        PlaceTabWindow(m_Selected->window, repaint);
        if (m_Selected->window->isHidden())
            m_Selected->window->show();
    }
    if (before && before != m_Selected && before->window)
        before->window->hide();
    m_OwnToolRect = m_Layout.GetStripRect();
    OnLayoutChanged();
}

// ---- Input ----

void TabCtrl::UpdateHover(POINT pt)
{
    int index = -1;
    const TabElement element = m_Layout.ElementAt(pt, Bases(), m_Selected != nullptr, &index);
    CTabCtrlItem* tab = element == TabElement::Tab ? GetItem(index) : nullptr;
    // Nothing repaints while the mouse stays over the same element and tab.
    if (element == m_Hot && tab == m_HotTab)
        return;
    m_Hot = element;
    m_HotTab = tab;
    // repaint() draws at once; the tip is popped so the next one matches the new element.
    repaint();
    if (m_ToolTip)
        m_ToolTip->Pop();
}

void TabCtrl::FocusSelectedWindow()
{
    if (m_Selected && m_Selected->window && !m_Selected->window->hasFocus())
        m_Selected->window->setFocus(Qt::OtherFocusReason);
}

void TabCtrl::Press(POINT pt, POINT screen)
{
    UpdateHover(pt);
    // A scroll button scrolls one step at once; after kScrollDelayMs the delay timer hands over to
    // the repeat timer.
    if (IsScrollButton(m_Hot)) {
        const bool left = m_Hot == TabElement::ScrollLeft;
        m_Pressed = m_Hot;
        m_Layout.ScrollBy(left ? -m_ScrollStep : m_ScrollStep);
        SetTimer(left ? kTimerScrollLeftDelay : kTimerScrollRightDelay, kScrollDelayMs);
        RecalcLayout(true);
        // The press itself holds the mouse until the button is released.
        m_HasCapture = true;
    } else if (m_Hot == TabElement::Tab && m_HotTab) {
        CTabCtrlItem* tab = m_HotTab;
        // Decided before the listener runs, so the tab is judged by its state at the press.
        const bool select = !tab->inactive && tab != m_Selected;
        if (m_Notify)
            m_Notify->OnTabPressed(this, tab, screen.x, screen.y);
        // The listener may have removed the tab.
        if (select && IndexOf(tab) >= 0) {
            SetCurSel(IndexOf(tab));
            RecalcLayout(true);
            if (m_Notify)
                m_Notify->OnTabSelected(this, tab);
        }
    }
    update();
}

void TabCtrl::ReleaseScrollButton()
{
    if (m_Pressed == TabElement::ScrollLeft) {
        KillTimer(kTimerScrollLeftDelay);
        KillTimer(kTimerScrollLeftRepeat);
    } else if (m_Pressed == TabElement::ScrollRight) {
        KillTimer(kTimerScrollRightDelay);
        KillTimer(kTimerScrollRightRepeat);
    }
    m_Pressed = TabElement::None;
    m_HasCapture = false;
}

void TabCtrl::OnCaptureChanged()
{
    if (m_Pressed == TabElement::None)
        return;
    ReleaseScrollButton();
    update();
}

void TabCtrl::SetTimer(int id, int ms)
{
    // Ids 1..size map to slots 0..size-1; other ids are ignored. Each timer is made once, owned by
    // the control, and starting it again restarts its interval.
    if (id < 1 || id > int(m_Timers.size()))
        return;
    QTimer*& timer = m_Timers[size_t(id - 1)];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    timer->start(ms);
}

void TabCtrl::KillTimer(int id)
{
    if (id < 1 || id > int(m_Timers.size()))
        return;
    if (QTimer* timer = m_Timers[size_t(id - 1)])
        timer->stop();
}

void TabCtrl::OnTimer(int id)
{
    switch (id) {
    case kTimerScrollLeftDelay:
    case kTimerScrollRightDelay: {
        const bool left = id == kTimerScrollLeftDelay;
        // The delay timer fires once; the repeat starts only if the same button is still held.
        KillTimer(id);
        if (m_Pressed == (left ? TabElement::ScrollLeft : TabElement::ScrollRight))
            SetTimer(left ? kTimerScrollLeftRepeat : kTimerScrollRightRepeat, kScrollRepeatMs);
        break;
    }
    case kTimerScrollLeftRepeat:
    case kTimerScrollRightRepeat: {
        const TabElement button = id == kTimerScrollLeftRepeat ? TabElement::ScrollLeft : TabElement::ScrollRight;
        // Only while the held button is under the mouse.
        if (m_Pressed == button && m_Hot == button) {
            // Moving off the button pauses the scroll without stopping the timer, so moving back
            // resumes it.
            m_Layout.ScrollBy(button == TabElement::ScrollLeft ? -m_ScrollStep : m_ScrollStep);
            RecalcLayout(true);
            update();
        }
        break;
    }
    default:
        break;
    }
}

// Mouse events end here: the control passes none of them on to its parent.
void TabCtrl::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    UpdateHover(ToPoint(e->position().toPoint()));
}

void TabCtrl::leaveEvent(QEvent* e)
{
    // Leaving clears the hover and schedules a redraw.
    if (m_Hot != TabElement::None) {
        m_Hot = TabElement::None;
        m_HotTab = nullptr;
        update();
    }
    QWidget::leaveEvent(e);
}

void TabCtrl::mousePressEvent(QMouseEvent* e)
{
    const POINT pt = ToPoint(e->position().toPoint());
    switch (e->button()) {
    case Qt::LeftButton:
        Press(pt, ScreenPoint(e));
        FocusSelectedWindow();
        break;
    // Right presses over the scroll buttons are not reported; elsewhere the listener gets the
    // hovered tab or null.
    case Qt::RightButton: {
        UpdateHover(pt);
        FocusSelectedWindow();
        if (!IsScrollButton(m_Hot) && m_Notify) {
            const POINT screen = ScreenPoint(e);
            m_Notify->OnTabRButtonDown(this, m_Hot == TabElement::Tab ? m_HotTab : nullptr, screen.x, screen.y);
        }
        break;
    }
    case Qt::MiddleButton:
        FocusSelectedWindow();
        break;
    default:
        break;
    }
    e->accept();
}

void TabCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    const POINT pt = ToPoint(e->position().toPoint());
    if (e->button() == Qt::LeftButton) {
        // A left release ends any scroll hold and its timers.
        if (m_Pressed != TabElement::None)
            ReleaseScrollButton();
        update();
    } else if (e->button() == Qt::RightButton) {
        UpdateHover(pt);
        if (!IsScrollButton(m_Hot) && m_Notify) {
            const POINT screen = ScreenPoint(e);
            m_Notify->OnTabRButtonUp(this, m_Hot == TabElement::Tab ? m_HotTab : nullptr, screen.x, screen.y);
        }
    }
}

void TabCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    // Double clicks of the other buttons mean nothing to the control.
    if (e->button() != Qt::LeftButton)
        return;
    const POINT screen = ScreenPoint(e);
    // The double click counts as a second press, selecting or scrolling again, then the listener
    // hears of it when a tab is under the mouse.
    Press(ToPoint(e->position().toPoint()), screen);
    if (m_Hot == TabElement::Tab && m_HotTab && m_Notify)
        m_Notify->OnTabDblClick(this, m_HotTab, screen.x, screen.y);
}

void TabCtrl::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // The control does not keep the focus: it passes it on to the selected tab's window.
    FocusSelectedWindow();
}

void TabCtrl::OnFocusHook(bool active, QWidget*)
{
    // Repaints only when the active state changes; that state decides the selected tab's font.
    if (active == m_Active)
        return;
    m_Active = active;
    update();
}

void TabCtrl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    RecalcLayout(true);
    update();
}

// ---- Tooltips ----

const char16_t* TabCtrl::GetTooltipText()
{
    // The text lives in m_TipScratch, so the pointer holds until the next tooltip query.
    m_TipScratch.Empty();
    switch (m_Hot) {
    case TabElement::ScrollLeft:
        m_TipScratch = m_ScrollLeftTip;
        break;
    case TabElement::ScrollRight:
        m_TipScratch = m_ScrollRightTip;
        break;
    case TabElement::Tab:
        // A tab's own tooltip wins; otherwise the caption is shown only when the layout reports it
        // cut off, and tabs scrolled wholly out of view give no tip.
        if (m_HotTab && !TabRect::IsEmpty(m_Layout.VisiblePart(*m_HotTab))) {
            if (!m_HotTab->tooltip.IsEmpty())
                m_TipScratch = m_HotTab->tooltip;
            else if (m_Layout.IsCutOff(*m_HotTab))
                m_TipScratch = m_HotTab->caption;
        }
        break;
    case TabElement::None:
        break;
    }
    return m_TipScratch.Get();
}

const char16_t* TabCtrl::TooltipTextAt(POINT pt, RECT* rect)
{
    UpdateHover(pt);
    // Registered tools come first, except over the scroll buttons.
    if (!IsScrollButton(m_Hot) && m_ToolTip) {
        RECT toolRect{0, 0, 0, 0};
        const unsigned id = m_ToolTip->ToolAt(pt, &toolRect);
        if (id != 0 && m_ToolTip->GetToolText(id, &m_TipScratch)) {
            if (rect)
                *rect = toolRect;
            return m_TipScratch.Get();
        }
    }
    // Outside the strip the answer is empty text.
    if (!TabRect::Contains(m_OwnToolRect, pt)) {
        m_TipScratch.Empty();
        return m_TipScratch.Get();
    }
    // The rect handed back is the hovered element's, so the shown tip closes once the mouse leaves
    // that element.
    if (rect) {
        if (m_Hot == TabElement::ScrollLeft)
            *rect = m_Layout.GetScrollLeftRect();
        else if (m_Hot == TabElement::ScrollRight)
            *rect = m_Layout.GetScrollRightRect();
        else if (m_Hot == TabElement::Tab && m_HotTab)
            *rect = m_Layout.VisiblePart(*m_HotTab);
        else
            *rect = m_OwnToolRect;
    }
    return GetTooltipText();
}

bool TabCtrl::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(e);
        // Without an active tool list the event is ignored yet counted as handled, so no tip
        // appears.
        if (!m_ToolTip || !m_ToolTip->IsActive()) {
            e->ignore();
            return true;
        }
        RECT rect{0, 0, 0, 0};
        const char16_t* text = TooltipTextAt(ToPoint(help->pos()), &rect);
        if (text && *text) {
            // A tab's tip is its page's title: text that looks like markup is shown as written.
            QString tip = ToQString(text);
            if (Qt::mightBeRichText(tip))
                tip = Qt::convertFromPlainText(tip, Qt::WhiteSpaceNoWrap);
            QToolTip::showText(help->globalPos(), tip, this, ToQRect(rect));
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
        // Hiding, window deactivation or losing the mouse grab ends a held scroll button.
        OnCaptureChanged();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

// ---- Painting ----

void TabCtrl::paintEvent(QPaintEvent*)
{
    QPainter paint(this);
    CTabCtrlMemDC mem(&paint, ToRect(rect()), devicePixelRatioF());
    Paint(mem.Dc());
}

void TabCtrl::Paint(QPainter& dc)
{
    const CTabCtrlStyle& style = *m_Style;
    style.BeforePaint(dc, *this);
    style.DrawBorder(dc, *this);
    if (!m_Items.empty()) {
        const RECT& tabs = m_Layout.GetTabsArea();
        style.DrawStripBackground(dc, *this, m_Layout.GetStripRect());
        const QFont previous = dc.font();
        dc.setFont(GetNormalFont());
        // Drawing is clipped to the tabs area; max keeps the width from going negative.
        dc.setClipRect(QRect(tabs.left, tabs.top, std::max(tabs.left, tabs.right) - tabs.left, tabs.bottom - tabs.top));
        const auto visible = [&tabs](const CTabCtrlItem& tab) {
            return !tab.inactive && tab.rect.right > tabs.left && tab.rect.left < tabs.right;
        };
        const int count = GetItemCount();
        // Unselected tabs go first, in the style's order, and the selected tab last so it lies on
        // top; inactive and fully hidden tabs are skipped.
        for (int n = 0; n < count; ++n) {
            const int i = style.TabOrderLeftToRight() ? n : count - 1 - n;
            const CTabCtrlItem& tab = *m_Items[size_t(i)];
            if (&tab != m_Selected && visible(tab))
                style.DrawTab(dc, *this, tab, false);
        }
        if (m_Selected && visible(*m_Selected)) {
            // A control that tracks focus draws its selected tab in the normal font while
            // inactive.
            if (!(m_TrackFocus && !m_Active))
                dc.setFont(GetSelectedFont());
            style.DrawTab(dc, *this, *m_Selected, true);
        }
        dc.setClipping(false);
        dc.setFont(previous);
        // The buttons are drawn only when the layout gave the left one a rectangle.
        if (!TabRect::IsEmpty(m_Layout.GetScrollLeftRect())) {
            // A button looks hot when it is hovered and no other button is held.
            const auto hot = [this](TabElement button) {
                return m_Hot == button && (m_Pressed == TabElement::None || m_Pressed == button);
            };
            style.DrawScrollLeft(dc, *this, m_Layout.GetScrollLeftRect(), hot(TabElement::ScrollLeft),
                                 m_Pressed == TabElement::ScrollLeft);
            style.DrawScrollRight(dc, *this, m_Layout.GetScrollRightRect(), hot(TabElement::ScrollRight),
                                  m_Pressed == TabElement::ScrollRight);
        }
    }
    style.DrawWindowArea(dc, *this, m_Layout.GetWindowArea());
    style.AfterPaint(dc, *this);
}

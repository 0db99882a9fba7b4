/*
 * Hosts a browser's view in a window with a transparent overlay on top. The overlay paints a
 * colour-pick magnifier, an area-capture selection and, in work views, a loading animation. The
 * window installs an event filter on the browser's view and on every widget added under it.
 * Through it the window counts user input, swallows Shift mouse gestures and, while it is the pick
 * window, turns mouse events into colour picks and area captures that use a grabbed buffer of the
 * page's pixels. Invalidate coalesces repaints into one overlay update per frame delay.
 * CLoadingAnimation maps elapsed milliseconds to frames, and CWorkViewOffscreenWnd drives it from
 * a timer while loading is on.
 */
#include "browser/offscreenwnd.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QWebEngineView>

#include "browser/picker.h"
#include "evaluation/pagemodel.h"
#include "foundation/clock.h"
#include "foundation/uiseam.h"
#include "foundation/resource.h"
#include "platform/web/webbrowser.h"

namespace {

// This is 33 ms in integer division: at most one coalesced overlay repaint per thirtieth of a
// second.
constexpr int kRenderDelayMs = 1000 / 30;
constexpr unsigned kIdsOffscreenWindowClass = 110;
constexpr int kSpinnerFrames = 12;
constexpr int kSpinnerSize = 32;
// A dynamic property that marks a widget already given the event filter, so that WatchWidget
// handles each widget once however often child events arrive.
const char kWatchedProperty[] = "kstOsrWatched";

// The animation's pictures from the resources, frame 1 on, until one is missing.
std::vector<QImage> LoadFrameResources(HMODULE module)
{
    std::vector<QImage> frames;
    for (unsigned i = 1;; ++i) {
        // Frames are numbered with four digits, so frame 7 is ajax-loader_frame_0007.png. The loop
        // stops at the first missing or undecodable frame, so a gap ends the sequence.
        const QString name = QStringLiteral("ajax-loader_frame_%1.png").arg(i, 4, 10, QLatin1Char('0'));
        const CResourceEntry* entry = FindResourceEntry(
            module, reinterpret_cast<const char16_t*>(name.utf16()), u"PNG");
        if (!entry)
            break;
        QImage image = QImage::fromData(entry->data, static_cast<int>(entry->size), "PNG");
        if (image.isNull())
            break;
        // Frames are kept as premultiplied ARGB, the same format DrawSpinnerFrames produces.
        frames.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return frames;
}

// A drawn spinner: twelve spokes, the bright one turning a step per frame.
std::vector<QImage> DrawSpinnerFrames()
{
    std::vector<QImage> frames;
    for (int frame = 0; frame < kSpinnerFrames; ++frame) {
        QImage image(kSpinnerSize, kSpinnerSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(kSpinnerSize / 2.0, kSpinnerSize / 2.0);
        for (int spoke = 0; spoke < kSpinnerFrames; ++spoke) {
            // Age counts the steps since the spoke was the bright one. In frame 3, spoke 3 has age
            // 0 and alpha 255, while spoke 4 has age 11 and alpha 255 - 2200/12 = 255 - 183 = 72.
            const int age = (frame - spoke + kSpinnerFrames) % kSpinnerFrames;
            QColor color(64, 64, 64);
            color.setAlpha(255 - age * 200 / kSpinnerFrames);
            painter.save();
            // Each spoke sits 30 degrees on from the last and runs from 22% to 42% of the size out
            // from the centre.
            painter.rotate(spoke * 360.0 / kSpinnerFrames);
            painter.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -kSpinnerSize * 0.22), QPointF(0, -kSpinnerSize * 0.42));
            painter.restore();
        }
        frames.push_back(image);
    }
    return frames;
}

}  // namespace

std::vector<QImage> LoadLoadingAnimationFrames(HMODULE module)
{
    std::vector<QImage> loaded = LoadFrameResources(module);
    // The resource frames win; the spinner is drawn only when not even the first frame loads.
    return loaded.empty() ? DrawSpinnerFrames() : loaded;
}

const std::vector<QImage>& LoadingAnimationFrames()
{
    // The frames are made once on first use and shared by every window.
    static const std::vector<QImage> frames = LoadLoadingAnimationFrames(nullptr);
    return frames;
}

// ---- CLoadingAnimation ----

int CLoadingAnimation::Advance(bool loading, uint32_t now)
{
    // With no frames the animation is always off (-1).
    if (m_frameCount <= 0)
        return m_frame = -1;
    // From off, a starting load shows frame 0 and times it from now; while no load runs the
    // animation stays at -1.
    if (m_frame < 0) {
        if (!loading)
            return -1;
        m_frame = 0;
        m_frameStart = now;
        return m_frame;
    }
    // When loading stops the frame returns to -1, and the next start begins again at frame 0.
    if (!loading) {
        m_frame = -1;
        m_frameStart = now;
        return m_frame;
    }
    // Unsigned subtraction keeps the elapsed time right across a wraparound of the tick counter.
    const uint32_t elapsed = now - m_frameStart;
    const uint32_t steps = elapsed / kFrameMs;
    if (steps > 0) {
        // The frame moves forward by whole steps modulo the frame count; reducing steps first
        // keeps the sum small. With 12 frames, frame 10 plus 5 steps gives frame 3.
        m_frame = static_cast<int>((static_cast<uint32_t>(m_frame) + steps % static_cast<uint32_t>(m_frameCount)) %
                                   static_cast<uint32_t>(m_frameCount));
        // The start moves back by the part of a frame already elapsed, so the following frames
        // keep to their schedule.
        m_frameStart = now - elapsed % kFrameMs;
    }
    return m_frame;
}

// ---- the overlay ----

class COffscreenOverlay final : public QWidget {
public:
    explicit COffscreenOverlay(COffscreenBrowserWnd* owner) : QWidget(owner), m_owner(owner)
    {
        // The overlay only paints: mouse events pass through to the browser below, and it takes no
        // focus.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        (void)event;
        QPainter painter(this);
        // The pick picture is painted first, then the owner's own overlay, which is nothing in the
        // base window.
        m_owner->PaintPick(painter);
        m_owner->PaintOverlay(painter);
    }

private:
    COffscreenBrowserWnd* m_owner;
};

// ---- COffscreenBrowserWnd ----

COffscreenBrowserWnd::COffscreenBrowserWnd(CBrowserProvider* owner, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_overlay(new COffscreenOverlay(this))
{
    if (const char16_t* name = FindStringResource(nullptr, kIdsOffscreenWindowClass))
        setObjectName(QString::fromUtf16(name));
    setFocusPolicy(Qt::NoFocus);
    // The overlay covers the whole window and starts hidden; the pick and loading states show it.
    m_overlay->setGeometry(rect());
    m_overlay->hide();
}

COffscreenBrowserWnd::~COffscreenBrowserWnd() { CloseAttachedBrowser(); }

void COffscreenBrowserWnd::CloseAttachedBrowser()
{
    // The browser is a child of this window: its client hears of the close now, not from the
    // middle of the window's destruction.
    if (CWebBrowser* browser = m_browser.data()) {
        // The pointer is cleared first, so GetBrowser falls back to the owner from here on; a
        // browser already closing is not closed again.
        m_browser = nullptr;
        if (!browser->IsClosing())
            browser->Close();
    }
}

CWebBrowser* COffscreenBrowserWnd::GetBrowser() const
{
    // An attached browser wins over the owner's.
    if (m_browser)
        return m_browser.data();
    return m_owner ? m_owner->GetBrowser() : nullptr;
}

QWidget* COffscreenBrowserWnd::GetOverlay() const { return m_overlay; }

void COffscreenBrowserWnd::AttachBrowser(CWebBrowser* browser)
{
    m_browser = browser;
    if (browser) {
        // The view and all its child widgets get this window's event filter.
        if (QWebEngineView* view = browser->GetView())
            WatchWidget(view);
        // A browser attached while the window is hidden learns of it at once.
        if (m_hidden)
            browser->WasHidden(true);
    }
    // Keeps the overlay on top of the browser's view.
    m_overlay->raise();
}

void COffscreenBrowserWnd::WatchWidget(QObject* object)
{
    // Non-widgets and widgets already watched are skipped. Children are walked recursively, so
    // every widget under the view is filtered.
    if (!object || !object->isWidgetType() || object->property(kWatchedProperty).toBool())
        return;
    object->setProperty(kWatchedProperty, true);
    object->installEventFilter(this);
    for (QObject* child : object->children())
        WatchWidget(child);
}

void COffscreenBrowserWnd::OnBeforeClose()
{
    // The browser is going away, so the window forgets it, hides, and deletes itself from the
    // event loop.
    m_browser = nullptr;
    hide();
    deleteLater();
}

void COffscreenBrowserWnd::SetHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    if (CWebBrowser* browser = GetBrowser())
        browser->WasHidden(hidden);
}

void COffscreenBrowserWnd::Invalidate()
{
    // While a render is queued, further calls add nothing; the overlay repaints once,
    // kRenderDelayMs after the first call.
    if (m_renderPending)
        return;
    m_renderPending = true;
    QTimer::singleShot(kRenderDelayMs, this, [this]() {
        m_renderPending = false;
        Render();
    });
}

void COffscreenBrowserWnd::Render() { m_overlay->update(); }

void COffscreenBrowserWnd::GrabPagePixels(std::function<void(const QImage&)> done, int timeoutMs)
{
    if (CWebBrowser* browser = GetBrowser()) {
        browser->GrabPixels(std::move(done), timeoutMs);
        return;
    }
    // Without a browser the callback still runs, with a null image, but from the event loop, so
    // callers see the same asynchronous order either way.
    QTimer::singleShot(0, this, [done = std::move(done)]() { done(QImage()); });
}

QImage COffscreenBrowserWnd::GrabPagePixelsNow(int timeoutMs)
{
    CWebBrowser* browser = GetBrowser();
    return browser ? browser->GrabPixelsNow(timeoutMs) : QImage();
}

void COffscreenBrowserWnd::PaintOverlay(QPainter& painter) { (void)painter; }

void COffscreenBrowserWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The overlay follows the window's size and stays on top.
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

bool COffscreenBrowserWnd::eventFilter(QObject* watched, QEvent* event)
{
    // While this window is the pick window, pick handling sees each event first and can consume
    // it.
    if (IsPickWindow(this) && HandlePickEvent(watched, event))
        return true;
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        // Children added later under a watched widget are watched too.
        WatchWidget(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Once a Shift press has started a gesture, further presses are swallowed even without
        // Shift until every button is released.
        if (m_shiftGesture || (mouse->modifiers() & Qt::ShiftModifier)) {
            // A Shift gesture: the page sees neither the press nor what follows it.
            m_shiftGesture = true;
            Invalidate();
            return true;
        }
        // Only input the page does see is counted.
        ++m_userInputs;
        break;
    }
    case QEvent::KeyPress:
        ++m_userInputs;
        break;
    case QEvent::MouseMove:
        if (m_shiftGesture) {
            Invalidate();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_shiftGesture) {
            // The gesture ends only when the last held button is released; the release itself is
            // still swallowed.
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
                m_shiftGesture = false;
            Invalidate();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- CWorkViewOffscreenWnd ----

CWorkViewOffscreenWnd::CWorkViewOffscreenWnd(IWorkViewHost* view, QWidget* parent)
    : COffscreenBrowserWnd(view, parent),
      m_view(view),
      m_animation(static_cast<int>(LoadingAnimationFrames().size()))
{
    // The timer ticks once per animation frame and runs only while loading.
    m_animationTimer.setInterval(static_cast<int>(CLoadingAnimation::kFrameMs));
    QObject::connect(&m_animationTimer, &QTimer::timeout, this, [this]() { Tick(); });
}

CWorkViewOffscreenWnd::~CWorkViewOffscreenWnd()
{
    // The timer stops first, so no Tick runs while the window is being taken down.
    m_animationTimer.stop();
    CloseAttachedBrowser();
}

void CWorkViewOffscreenWnd::SetLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    // The frame count starts or stops from the current tick.
    m_animation.Advance(loading, GetTickCount());
    QWidget* overlay = GetOverlay();
    if (loading) {
        overlay->setGeometry(rect());
        overlay->raise();
        overlay->show();
        overlay->update();
        m_animationTimer.start();
    } else {
        m_animationTimer.stop();
        // A pick window keeps its overlay, because the pick picture is still drawn on it.
        if (IsPickWindow(this))
            overlay->update();
        else
            overlay->hide();  // the page shows without the animation
    }
}

void CWorkViewOffscreenWnd::Tick()
{
    const int before = m_animation.GetFrame();
    // The overlay repaints only when the frame has changed, not on every tick.
    if (m_animation.Advance(m_loading, GetTickCount()) != before)
        GetOverlay()->update();
}

void CWorkViewOffscreenWnd::PaintOverlay(QPainter& painter)
{
    const int frame = m_animation.GetFrame();
    const std::vector<QImage>& frames = LoadingAnimationFrames();
    // Nothing is drawn for -1 (not loading) or for a frame beyond the list.
    if (frame < 0 || frame >= static_cast<int>(frames.size()))
        return;
    const QImage& image = frames[static_cast<size_t>(frame)];
    // The frame is centred; one larger than the window gets a negative offset and is clipped.
    const int x = (width() - image.width()) / 2;
    const int y = (height() - image.height()) / 2;
    painter.drawImage(QPoint(x, y), image);
}

// ---- colour pick and area capture ----

QWidget* COffscreenBrowserWnd::RenderWidget() const
{
    CWebBrowser* browser = GetBrowser();
    QWebEngineView* view = browser ? browser->GetView() : nullptr;
    if (!view)
        return nullptr;
    // Returns the view's focus proxy when it has one, otherwise the view: the widget whose cursor
    // the pick sets and watches.
    return view->focusProxy() ? view->focusProxy() : view;
}

void COffscreenBrowserWnd::BeginPickOverlay()
{
    if (QWidget* render = RenderWidget()) {
        // The cursor from before the pick is saved only once, so a repeated begin does not save
        // the cross itself.
        if (!g_SavedCursorSet) {
            g_SavedCursor = render->cursor();
            g_SavedCursorSet = true;
        }
        render->setCursor(Qt::CrossCursor);
    }
    m_overlay->setGeometry(rect());
    m_overlay->raise();
    m_overlay->show();
    // The page's pixels are grabbed now; colour clicks wait until they arrive.
    RefreshPageBuffer();
    m_overlay->update();
}

void COffscreenBrowserWnd::EndPickOverlay()
{
    if (QWidget* render = RenderWidget()) {
        // The saved page cursor comes back, unless what was saved is the cross, in which case the
        // default cursor is restored.
        if (g_SavedCursorSet && g_SavedCursor.shape() != Qt::CrossCursor)
            render->setCursor(g_SavedCursor);
        else
            render->unsetCursor();
    }
    g_SavedCursorSet = false;
    // Raising the serial also makes any pending RefreshPageBuffer callback drop its image.
    ++m_bufferSerial;  // a grab still on its way is not wanted any more
    m_bufferPending = false;
    m_pageBuffer = QImage();
    m_magnifier = QImage();
    if (!IsOverlayBusy())
        m_overlay->hide();
    m_overlay->update();
}

void COffscreenBrowserWnd::RefreshPageBuffer()
{
    // Each grab carries a serial. A newer grab or EndPickOverlay raises m_bufferSerial, so the
    // answers of older grabs are ignored.
    const int serial = ++m_bufferSerial;
    m_bufferPending = true;
    // The guarded pointer lets the callback tell whether the window was deleted before the grab
    // returned.
    QPointer<COffscreenBrowserWnd> self(this);
    GrabPagePixels([self, serial](const QImage& image) {
        if (!self || serial != self->m_bufferSerial)
            return;
        self->m_bufferPending = false;
        QImage buffer = image.convertToFormat(QImage::Format_ARGB32);
        CWebBrowser* browser = self->GetBrowser();
        QWebEngineView* view = browser ? browser->GetView() : nullptr;
        // One buffer pixel per page point, whatever the screen's scale.
        if (view && !buffer.isNull() && buffer.size() != view->size())
            buffer = buffer.scaled(view->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // A pixel ratio of 1 makes buffer pixels and page points the same unit for sampling and
        // clipping.
        buffer.setDevicePixelRatio(1.0);
        self->m_pageBuffer = buffer;
        self->m_overlay->update();
    });
}

QPoint COffscreenBrowserWnd::PagePoint(QEvent* event) const
{
    const auto* mouse = static_cast<QMouseEvent*>(event);
    CWebBrowser* browser = GetBrowser();
    QWebEngineView* view = browser ? browser->GetView() : nullptr;
    const QPoint global = mouse->globalPosition().toPoint();
    // The global position is mapped into the view so that points match the buffer; without a view
    // it is mapped into this window.
    return view ? view->mapFromGlobal(global) : mapFromGlobal(global);
}

bool COffscreenBrowserWnd::HandlePickEvent(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!watched->isWidgetType())
        return false;
    const QPointer<COffscreenBrowserWnd> self(this);
    switch (type) {
    case QEvent::CursorChange: {
        // The page's own cursor is kept for the end of the pick; the cross stays.
        auto* widget = static_cast<QWidget*>(watched);
        // Only the render widget is handled here. Setting the cross raises another CursorChange,
        // and the shape test stops that from looping.
        if (widget == RenderWidget() && widget->cursor().shape() != Qt::CrossCursor) {
            g_SavedCursor = widget->cursor();
            g_SavedCursorSet = true;
            widget->setCursor(Qt::CrossCursor);
        }
        return false;
    }
    case QEvent::MouseMove: {
        const QPoint point = PagePoint(event);
        if (g_PickMode == kPickColour1 || g_PickMode == kPickColour2) {
            if (point != g_PickPoint) {
                g_PickPoint = point;
                m_overlay->update();
            }
        } else if (g_PickMode == kPickAreaDrag) {
            if (point != g_PickArea[1]) {
                g_PickArea[1] = point;
                m_overlay->update();
            }
        }
        // During a pick, mouse moves never reach the page.
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const QPoint point = PagePoint(event);
        if (g_PickMode == kPickAreaArmed) {
            // The first press of an area pick anchors both corners and starts the drag.
            g_PickArea[0] = g_PickArea[1] = point;
            g_PickMode = kPickAreaDrag;
            m_overlay->update();
        } else if (g_PickMode == kPickColour1 || g_PickMode == kPickColour2) {
            // Until the page's pixels are here there is no colour to give: the pick goes on.
            if (m_bufferPending || m_pageBuffer.isNull())
                return true;
            // The view and mode are taken before CancelPick and used after it.
            IWorkViewHost* view = g_PickView.Get();
            const int mode = g_PickMode;
            // The colour under the click, when the buffer has it.
            g_PickPoint = point;
            uint32_t colour = g_PickedColor;
            // If sampling fails, the colour last shown by the magnifier is the one given.
            if (!m_bufferPending && SamplePageColour(&m_pageBuffer, QRegion(), point, &colour))
                g_PickedColor = colour;
            const QString script = ContrastPickScript(mode, g_PickedColor);
            CancelPick();
            // The contrast script runs in the result page of the view that started the pick, when
            // there is one.
            if (view)
                view->RunInResultPage(reinterpret_cast<const char16_t*>(script.utf16()), kContrastScriptUrl);
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (g_PickMode == kPickAreaDrag) {
            // A release ends an area drag at the release point.
            EndAreaCapture(PagePoint(event));
        } else if ((g_PickMode == kPickColour1 || g_PickMode == kPickColour2) &&
                   (m_bufferPending || m_pageBuffer.isNull())) {
            // The release of a click that came before the pixels: the pick goes on.
        } else if (g_PickMode != kPickAreaArmed) {
            // Any other release ends the pick, except while an area pick still waits for its first
            // press.
            CancelPick();
        }
        return true;
    case QEvent::Resize:
    case QEvent::Wheel:
        // The page moves under the pick: its pixels are taken again.
        if (self && watched == RenderWidget())
            QTimer::singleShot(0, this, [this]() {
                if (IsPickWindow(this))
                    RefreshPageBuffer();
            });
        return false;
    default:
        return false;
    }
}

void COffscreenBrowserWnd::EndAreaCapture(QPoint position)
{
    // The view and item key are copied before CancelPick, and the rest of the method runs after
    // it.
    IWorkViewHost* view = g_PickView.Get();
    const CWideText key = g_PickItemKey;
    g_PickArea[1] = position;
    // The corners are put in order whichever way the drag went, then clipped to the buffer's size.
    const QRect area = ClipArea(NormaliseArea(g_PickArea[0], g_PickArea[1]), m_pageBuffer.size());
    const bool painted = !m_bufferPending && !m_pageBuffer.isNull();
    CByteBuffer png;
    // Nothing is encoded when the pixels never arrived or the clipped area is empty.
    const bool encoded = painted && !area.isEmpty() && EncodeAreaPng(m_pageBuffer, area, png);
    CancelPick();
    Invalidate();
    if (!view)
        return;
    // A capture that could not be made is reported to the user in a message box instead.
    if (!encoded) {
        CWideText text;
        text.LoadString(nullptr, kIdsCaptureAreaRefused);
        view->MessageBox(text.Get(), nullptr, MB_OK);
        return;
    }
    CPageRecord* page = view->GetPage();
    if (!page)
        return;
    // The capture records the area's size and the PNG bytes and is handed to the view under the
    // item key.
    auto* capture = new CPageCapture(page, key);
    capture->m_width = area.width();
    capture->m_height = area.height();
    capture->TakeNewArchiveEntry();
    capture->m_image = std::move(png);
    view->AddUserCapture(capture, key);
}

void COffscreenBrowserWnd::PaintPick(QPainter& painter)
{
    // Only the pick window paints a pick.
    if (!IsPickWindow(this))
        return;
    CWebBrowser* browser = GetBrowser();
    QWebEngineView* view = browser ? browser->GetView() : nullptr;
    // Page points are shifted by the view's position in this window before painting.
    const QPoint origin = view ? view->mapTo(this, QPoint(0, 0)) : QPoint(0, 0);
    // There is no buffer while a grab is pending or when none came; the drawing below then works
    // without pixels.
    const QImage* buffer = m_bufferPending || m_pageBuffer.isNull() ? nullptr : &m_pageBuffer;
    if (g_PickMode == kPickColour1 || g_PickMode == kPickColour2) {
        uint32_t colour = 0;
        // The magnifier follows the colour under the pointer, keeping the last colour when
        // sampling fails.
        if (SamplePageColour(buffer, QRegion(), g_PickPoint, &colour))
            g_PickedColor = colour;
        DrawMagnifier(buffer, QRegion(), g_PickPoint, g_PickedColor, m_magnifier);
        // Shown opaque: the label's pixels carry no alpha.
        QImage shown = m_magnifier.copy();
        for (int y = 0; y < shown.height(); ++y) {
            auto* line = reinterpret_cast<uint32_t*>(shown.scanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                line[x] |= 0xFF000000u;
        }
        const QSize limit = buffer ? buffer->size() : (view ? view->size() : size());
        // The magnifier sits at the page's top-left, cut to the page's size.
        const QRect target = QRect(QPoint(0, 0), g_MagnifierSize).intersected(QRect(QPoint(0, 0), limit));
        painter.drawImage(target.translated(origin), shown, target);
    } else if (g_PickMode == kPickAreaDrag) {
        const QRect area = NormaliseArea(g_PickArea[0], g_PickArea[1]);
        // With pixels, the selection shows as the page's pixels inverted; before they arrive, it
        // shows as a dashed outline.
        if (buffer) {
            const QRect clipped = ClipArea(area, buffer->size());
            if (!clipped.isEmpty()) {
                QImage inverted = buffer->copy(clipped);
                inverted.invertPixels(QImage::InvertRgb);
                painter.drawImage(clipped.topLeft() + origin, inverted);
            }
        } else if (!area.isEmpty()) {
            painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
            // Shrinking by one keeps the 1-pixel outline inside the area's last row and column.
            painter.drawRect(area.translated(origin).adjusted(0, 0, -1, -1));
        }
    }
}

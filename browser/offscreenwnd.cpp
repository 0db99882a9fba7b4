#include "browser/offscreenwnd.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QWebEngineView>

#include "foundation/clock.h"
#include "foundation/resource.h"
#include "platform/web/webbrowser.h"

namespace {

constexpr int kRenderDelayMs = 1000 / 30;
constexpr unsigned kIdsOffscreenWindowClass = 110;
constexpr int kSpinnerFrames = 12;
constexpr int kSpinnerSize = 32;
const char kWatchedProperty[] = "kstOsrWatched";

// The animation's pictures from the resources, frame 1 on, until one is missing.
std::vector<QImage> LoadFrameResources(HMODULE module)
{
    std::vector<QImage> frames;
    for (unsigned i = 1;; ++i) {
        const QString name = QStringLiteral("ajax-loader_frame_%1.png").arg(i, 4, 10, QLatin1Char('0'));
        const CResourceEntry* entry = FindResourceEntry(
            module, reinterpret_cast<const char16_t*>(name.utf16()), u"PNG");
        if (!entry)
            break;
        QImage image = QImage::fromData(entry->data, static_cast<int>(entry->size), "PNG");
        if (image.isNull())
            break;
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
            const int age = (frame - spoke + kSpinnerFrames) % kSpinnerFrames;
            QColor color(64, 64, 64);
            color.setAlpha(255 - age * 200 / kSpinnerFrames);
            painter.save();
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
    return loaded.empty() ? DrawSpinnerFrames() : loaded;
}

const std::vector<QImage>& LoadingAnimationFrames()
{
    static const std::vector<QImage> frames = LoadLoadingAnimationFrames(nullptr);
    return frames;
}

// ---- CLoadingAnimation ----

int CLoadingAnimation::Advance(bool loading, uint32_t now)
{
    if (m_frameCount <= 0)
        return m_frame = -1;
    if (m_frame < 0) {
        if (!loading)
            return -1;
        m_frame = 0;
        m_frameStart = now;
        return m_frame;
    }
    if (!loading) {
        m_frame = -1;
        m_frameStart = now;
        return m_frame;
    }
    const uint32_t elapsed = now - m_frameStart;
    const uint32_t steps = elapsed / kFrameMs;
    if (steps > 0) {
        m_frame = static_cast<int>((static_cast<uint32_t>(m_frame) + steps % static_cast<uint32_t>(m_frameCount)) %
                                   static_cast<uint32_t>(m_frameCount));
        m_frameStart = now - elapsed % kFrameMs;
    }
    return m_frame;
}

// ---- the overlay ----

class COffscreenOverlay final : public QWidget {
public:
    explicit COffscreenOverlay(COffscreenBrowserWnd* owner) : QWidget(owner), m_owner(owner)
    {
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
    m_overlay->setGeometry(rect());
    m_overlay->hide();
}

COffscreenBrowserWnd::~COffscreenBrowserWnd() { CloseAttachedBrowser(); }

void COffscreenBrowserWnd::CloseAttachedBrowser()
{
    // The browser is a child of this window: its client hears of the close now, not from the
    // middle of the window's destruction.
    if (CWebBrowser* browser = m_browser.data()) {
        m_browser = nullptr;
        if (!browser->IsClosing())
            browser->Close();
    }
}

CWebBrowser* COffscreenBrowserWnd::GetBrowser() const
{
    if (m_browser)
        return m_browser.data();
    return m_owner ? m_owner->GetBrowser() : nullptr;
}

QWidget* COffscreenBrowserWnd::GetOverlay() const { return m_overlay; }

void COffscreenBrowserWnd::AttachBrowser(CWebBrowser* browser)
{
    m_browser = browser;
    if (browser) {
        if (QWebEngineView* view = browser->GetView())
            WatchWidget(view);
        if (m_hidden)
            browser->WasHidden(true);
    }
    m_overlay->raise();
}

void COffscreenBrowserWnd::WatchWidget(QObject* object)
{
    if (!object || !object->isWidgetType() || object->property(kWatchedProperty).toBool())
        return;
    object->setProperty(kWatchedProperty, true);
    object->installEventFilter(this);
    for (QObject* child : object->children())
        WatchWidget(child);
}

void COffscreenBrowserWnd::OnBeforeClose()
{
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
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

bool COffscreenBrowserWnd::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        WatchWidget(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_shiftGesture || (mouse->modifiers() & Qt::ShiftModifier)) {
            // A Shift gesture: the page sees neither the press nor what follows it.
            m_shiftGesture = true;
            Invalidate();
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (m_shiftGesture) {
            Invalidate();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_shiftGesture) {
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
    m_animationTimer.setInterval(static_cast<int>(CLoadingAnimation::kFrameMs));
    QObject::connect(&m_animationTimer, &QTimer::timeout, this, [this]() { Tick(); });
}

CWorkViewOffscreenWnd::~CWorkViewOffscreenWnd()
{
    m_animationTimer.stop();
    CloseAttachedBrowser();
}

void CWorkViewOffscreenWnd::SetLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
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
        overlay->hide();  // the page shows without the animation
    }
}

void CWorkViewOffscreenWnd::Tick()
{
    const int before = m_animation.GetFrame();
    if (m_animation.Advance(m_loading, GetTickCount()) != before)
        GetOverlay()->update();
}

void CWorkViewOffscreenWnd::PaintOverlay(QPainter& painter)
{
    const int frame = m_animation.GetFrame();
    const std::vector<QImage>& frames = LoadingAnimationFrames();
    if (frame < 0 || frame >= static_cast<int>(frames.size()))
        return;
    const QImage& image = frames[static_cast<size_t>(frame)];
    const int x = (width() - image.width()) / 2;
    const int y = (height() - image.height()) / 2;
    painter.drawImage(QPoint(x, y), image);
}

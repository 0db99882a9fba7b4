// The window a work view's page is shown in.
//
// The engine draws the page itself into the browser's view; this window hosts that view and lays
// a transparent overlay over it for what the program paints on top of the page: the loading
// animation, and while a colour pick or area capture runs here the magnifier or the dragged
// area drawn from the page buffer (picker.h). It also watches the page's mouse input: a press
// with Shift held starts a Shift gesture whose moves and release never reach the page (Shift +
// click does not follow a link); a pick takes the mouse for itself. Page pixels are taken on demand from the browser (GrabPagePixels): a hidden
// page paints nothing, so the grab makes it visible and waits for a frame.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "browser/workviewhost.h"
#include "foundation/resource.h"

class CWebBrowser;
class COffscreenOverlay;

// The frames of the loading animation in a resource module (null: the main one): the PNG
// resources "ajax-loader_frame_%04u.png" numbered from 1 up to the first missing one, each as a
// premultiplied 32-bit picture; without any, twelve frames of a drawn spinner.
std::vector<QImage> LoadLoadingAnimationFrames(HMODULE module);
// Those of the main module, loaded once and shared by every window.
const std::vector<QImage>& LoadingAnimationFrames();

// Which frame of the loading animation shows: one frame per 100 ms while the page loads, none
// (-1) otherwise. Ticks are GetTickCount values (32-bit wrap allowed).
class CLoadingAnimation final {
public:
    static constexpr uint32_t kFrameMs = 100;

    explicit CLoadingAnimation(int frameCount) : m_frameCount(frameCount) {}
    // Moves to the frame of time now; -1 when not loading. Returns the frame index.
    int Advance(bool loading, uint32_t now);
    int GetFrame() const { return m_frame; }
    int GetFrameCount() const { return m_frameCount; }

private:
    int m_frameCount;
    int m_frame = -1;
    uint32_t m_frameStart = 0;
};

class COffscreenBrowserWnd : public QWidget {
public:
    // A child window of parent (the view's top pane); owner gives the browser shown in it.
    COffscreenBrowserWnd(CBrowserProvider* owner, QWidget* parent);
    // A browser still open in the window is closed first, while the window is whole.
    ~COffscreenBrowserWnd() override;

    CBrowserProvider* GetOwner() const { return m_owner; }
    CWebBrowser* GetBrowser() const;

    // Called by the client once the browser exists in this window: the input filter goes on the
    // browser's view and the overlay stays on top of it.
    void AttachBrowser(CWebBrowser* browser);
    // The browser closes: the window goes with the event loop.
    virtual void OnBeforeClose();

    // Tells the browser that the view was hidden or shown, only when the state changes.
    void SetHidden(bool hidden);
    bool IsHiddenState() const { return m_hidden; }

    // Queues one repaint of the overlay, 33 ms ahead; at most one is pending.
    void Invalidate();
    bool IsRenderPending() const { return m_renderPending; }

    // The page's pixels (see CWebBrowser::GrabPixels); a null image without a browser.
    void GrabPagePixels(std::function<void(const QImage&)> done, int timeoutMs = 5000);
    QImage GrabPagePixelsNow(int timeoutMs = 5000);

    bool IsShiftGestureActive() const { return m_shiftGesture; }
    // How many clicks and key presses of the user reached the page so far.
    uint64_t GetUserInputCount() const { return m_userInputs; }
    QWidget* GetOverlay() const;

    // ---- colour pick and area capture (picker.h) ----
    // A pick starts in this window: the cross cursor, the overlay, and the page's pixels taken
    // as the page buffer the pick reads (pending until the engine has drawn a frame).
    void BeginPickOverlay();
    // The pick ended: the overlays go, the cursor comes back.
    void EndPickOverlay();
    // The page buffer of the pick; null image when none. Pending: not taken yet (the buffer
    // then counts as unpainted).
    const QImage& GetPageBuffer() const { return m_pageBuffer; }
    bool IsPageBufferPending() const { return m_bufferPending; }
    // Takes the page's pixels again as the page buffer.
    void RefreshPageBuffer();

    // The tick of the first all-white page buffer of this window's automatic capture (0 until
    // then; never reset).
    uint32_t m_firstWhiteTick = 0;

protected:
    // Paints over the page (the overlay's paint event); the default paints nothing.
    virtual void PaintOverlay(QPainter& painter);
    // True while the overlay must stay shown for the window's own drawing.
    virtual bool IsOverlayBusy() const { return false; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    friend class COffscreenOverlay;

    void CloseAttachedBrowser();

private:
    void WatchWidget(QObject* object);
    void Render();
    // The pick's overlays (magnifier, dragged area) in the overlay's coordinates.
    void PaintPick(QPainter& painter);
    // Mouse, keys and cursor of a picking window; true when the event is consumed.
    bool HandlePickEvent(QObject* watched, QEvent* event);
    void EndAreaCapture(QPoint position);
    QPoint PagePoint(QEvent* event) const;
    QWidget* RenderWidget() const;

    QImage m_pageBuffer;
    QImage m_magnifier;
    bool m_bufferPending = false;
    int m_bufferSerial = 0;

    CBrowserProvider* m_owner;
    COffscreenOverlay* m_overlay;
    QPointer<CWebBrowser> m_browser;
    bool m_hidden = false;
    bool m_renderPending = false;
    bool m_shiftGesture = false;
    uint64_t m_userInputs = 0;
};

// The off-screen window of one work view, with the loading animation.
class CWorkViewOffscreenWnd final : public COffscreenBrowserWnd {
public:
    CWorkViewOffscreenWnd(IWorkViewHost* view, QWidget* parent);
    ~CWorkViewOffscreenWnd() override;

    IWorkViewHost* GetView() const { return m_view; }
    // The page's loading state, from the browser client; the animation runs while it holds.
    void SetLoading(bool loading);
    bool IsLoading() const { return m_loading; }
    // The animation frame shown now (-1 when none).
    int GetAnimationFrame() const { return m_animation.GetFrame(); }

protected:
    void PaintOverlay(QPainter& painter) override;
    bool IsOverlayBusy() const override { return m_loading; }

private:
    void Tick();

    IWorkViewHost* m_view;
    CLoadingAnimation m_animation;
    QTimer m_animationTimer;
    bool m_loading = false;
};

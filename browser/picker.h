// The colour picker and the area capture of the result page's tools.
//
// One pick runs at a time in the whole process: the page-message handler of a work view starts
// it (StartColourPick, StartAreaPick), the view's off-screen window runs it (offscreenwnd.h: it
// takes the page's mouse, paints the magnifier or the dragged area over the page and hands the
// result on), and it ends with a click, a release, Escape, or when the picking view or its
// window goes (g_PickView is a guarded reference).
//
// The drawing and the result texts are pure functions over an image, testable without a
// browser: DrawMagnifier, FormatPickedColour, ContrastPickScript, NormaliseArea, ClipArea,
// EncodeAreaPng.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <cstdint>

#include "foundation/arrays.h"
#include "foundation/text.h"

class IWorkViewHost;
class COffscreenBrowserWnd;

// Pick modes.
constexpr int kPickNone = 0;
constexpr int kPickColour1 = 1;
constexpr int kPickColour2 = 2;
constexpr int kPickAreaArmed = 3;
constexpr int kPickAreaDrag = 4;

// The magnifier at the page's top-left corner: a 192 x 144 zoom of 32 x 24 page pixels in 6 x 6
// blocks, and the colour label below it.
constexpr int kMagnifierWidth = 192;
constexpr int kMagnifierHeight = 174;
constexpr int kMagnifierBlock = 6;
constexpr int kMagnifierZoomHeight = 144;
extern const QSize g_MagnifierSize;
// 5 x 7 glyphs of the characters 32 to 126, eight row bytes each, top row first, bit 7 the left
// column (the glyphs use the five low bits).
extern const uint8_t g_MagnifierFont[95][8];

// Message shown when an area cannot be captured.
constexpr unsigned kIdsCaptureAreaRefused = 4314;
// The address the picked colour's script call runs under.
inline constexpr char16_t kContrastScriptUrl[] = u"http://dolm/kstScript_contrast.js";

// The picking view: null when no pick runs, and null as soon as the view (when it is a QObject)
// or its off-screen window is destroyed.
class CPickViewRef final {
public:
    void Set(IWorkViewHost* view, COffscreenBrowserWnd* window);
    void Clear();
    IWorkViewHost* Get() const;
    operator IWorkViewHost*() const { return Get(); }
    COffscreenBrowserWnd* GetWindow() const;

private:
    IWorkViewHost* m_view = nullptr;
    QPointer<QObject> m_viewObject;
    bool m_viewIsObject = false;
    QPointer<COffscreenBrowserWnd> m_window;
};

extern CPickViewRef g_PickView;
extern int g_PickMode;
extern QPoint g_PickPoint;
// COLORREF: red in the low byte, then green, then blue.
extern uint32_t g_PickedColor;
// Start corner and end corner of the dragged area.
extern QPoint g_PickArea[2];
// The cursor to put back when the pick ends; valid while g_SavedCursorSet.
extern QCursor g_SavedCursor;
extern bool g_SavedCursorSet;
extern CWideText g_PickItemKey;

// Starts a colour pick (which 1 or 2) or an area capture for key in view's off-screen window;
// a running pick is replaced. False (nothing started) without a view or window.
bool StartColourPick(IWorkViewHost* view, COffscreenBrowserWnd* window, int which);
bool StartAreaPick(IWorkViewHost* view, COffscreenBrowserWnd* window, const char16_t* key);
// Ends any pick: mode 0, no view (the window repaints without overlays).
void CancelPick();
// True when window is the picking window: a pick runs and window shows the picking view's
// browser.
bool IsPickWindow(const COffscreenBrowserWnd* window);

// ---- Pure parts -------------------------------------------------------------------------------

// Draws the magnifier into out (made kMagnifierWidth x kMagnifierHeight, Format_ARGB32) from the
// page buffer (null: none) around point: the zoom (pixels off the page or in unpainted stay
// black), the cross-hair (columns 95 and 102, rows 71 and 78 inverted, all 32 bits) and the label
// "#rrggbb" of colour in cyan blocks of 3 x 2 pixels.
void DrawMagnifier(const QImage* page, const QRegion& unpainted, QPoint point, uint32_t colour, QImage& out);
// The pixel of the page buffer at point as a COLORREF; false outside it or in unpainted.
bool SamplePageColour(const QImage* page, const QRegion& unpainted, QPoint point, uint32_t* colour);
// "#rrggbb" (lower-case) of a COLORREF.
QString FormatPickedColour(uint32_t colour);
// The result page's call for a picked colour: mode 1 "contrast1", 2 "contrast2".
QString ContrastPickScript(int mode, uint32_t colour);
// The rectangle between two corners with left <= right and top <= bottom (right and bottom
// exclusive).
QRect NormaliseArea(QPoint a, QPoint b);
// The part of area inside a buffer of that size.
QRect ClipArea(const QRect& area, const QSize& buffer);
// The area's pixels as red, green, blue bytes encoded to a 24-bit PNG; false when the area is
// empty or outside the page, or memory or encoding fails.
bool EncodeAreaPng(const QImage& page, const QRect& area, CByteBuffer& png);

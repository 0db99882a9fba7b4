// A progress bar that paints itself: a flat sunken frame, the bar, the empty rest and one line
// of text across both, drawn in one colour over the empty part and another over the bar. It can
// run a marquee (a block sliding back and forth on a timer).
//
// The state and its messages are a widget-free core; CLabeledProgress is the widget on top.
#pragma once

#include <cstdint>

#include <QBasicTimer>
#include <QWidget>

#include "foundation/bitmap.h"
#include "foundation/geometry.h"
#include "foundation/text.h"

// The colour marker that stands for the system colour of its role.
constexpr COLORREF kProgressSystemColour = 0xFF000000u;

// Progress messages and the control's own.
constexpr unsigned kProgressWmUser = 0x0400;
constexpr unsigned PBM_SETRANGE = kProgressWmUser + 1;
constexpr unsigned PBM_SETPOS = kProgressWmUser + 2;
constexpr unsigned PBM_DELTAPOS = kProgressWmUser + 3;
constexpr unsigned PBM_SETSTEP = kProgressWmUser + 4;
constexpr unsigned PBM_STEPIT = kProgressWmUser + 5;
constexpr unsigned PBM_SETRANGE32 = kProgressWmUser + 6;
constexpr unsigned PBM_GETRANGE = kProgressWmUser + 7;
constexpr unsigned PBM_GETPOS = kProgressWmUser + 8;
constexpr unsigned PBM_SETBARCOLOR = kProgressWmUser + 9;
constexpr unsigned PBM_SETMARQUEE = kProgressWmUser + 10;
constexpr unsigned PBM_GETBKCOLOR = kProgressWmUser + 14;
constexpr unsigned PBM_GETBARCOLOR = kProgressWmUser + 15;
constexpr unsigned PBM_SETBKCOLOR = 0x2001;
constexpr unsigned PBM_SETTEXTCOLOR = kProgressWmUser + 102;
constexpr unsigned PBM_GETTEXTCOLOR = kProgressWmUser + 103;
constexpr unsigned PBM_SETBARTEXTCOLOR = kProgressWmUser + 104;
constexpr unsigned PBM_GETBARTEXTCOLOR = kProgressWmUser + 105;
constexpr unsigned PBM_SETSHOWTEXT = kProgressWmUser + 106;
constexpr unsigned PBM_SETTEXTMODE = kProgressWmUser + 107;
constexpr unsigned PBM_SETMARQUEEBLOCK = kProgressWmUser + 108;

// Style bits read at each use.
constexpr unsigned PBS_VERTICAL = 0x04;
constexpr unsigned PBS_MARQUEE = 0x08;

// The four colour roles and the system colours that stand in for the marker.
struct CProgressSystemColours {
    COLORREF highlight;   // bar
    COLORREF btnFace;     // background
    COLORREF windowText;  // text over the empty part
    COLORREF window;      // text over the bar
};

// What a message asks of the widget besides its result.
struct CProgressEffects {
    bool repaint = false;
    bool startTimer = false;
    bool stopTimer = false;
    int timerMs = 0;
};

class CLabeledProgressCore {
public:
    // Answers one message. colours resolves the marker for the getters.
    intptr_t Message(unsigned message, uintptr_t wParam, intptr_t lParam, const CProgressSystemColours& colours,
                     CProgressEffects* effects = nullptr);
    // One marquee step (timer 1); the direction of travel is shared by every bar of the process.
    void MarqueeStep(CProgressEffects* effects = nullptr);
    static int MarqueeDirection();
    static void ResetMarqueeDirection();

    // The upper limit of the position: high, or in marquee mode high stretched by the block.
    int UpperLimit() const;

    unsigned style = 0;
    int showText = 1;
    COLORREF barColour = kProgressSystemColour;
    COLORREF backColour = kProgressSystemColour;
    COLORREF textColour = kProgressSystemColour;
    COLORREF barTextColour = kProgressSystemColour;
    int textMode = 1;
    int position = 0;
    int step = 10;
    int low = 0;
    int high = 100;
    int marqueeBlock = 20;

private:
    int SetPosition(long long value, CProgressEffects* effects);
};

// Where the parts lie for one paint. a is the part before a marquee block, b the bar, c the
// empty part after it.
struct CProgressLayout {
    RECT inner{};  // inside the frame
    RECT a{};
    RECT b{};
    RECT c{};
    bool drawA = false;
    bool drawC = true;
    double fraction = 0;
};

// The layout inside the client rectangle; false (nothing to draw) when low is not below high.
bool ComputeProgressLayout(const CLabeledProgressCore& core, const RECT& client, CProgressLayout* out);
// The text shown: the window text and, with the show-text value, the percentage ("%d%%").
CWideText ProgressDisplayText(const CLabeledProgressCore& core, const char16_t* windowText, double fraction);
// Start of the text for its extent. Vertical text runs upwards from the returned point.
POINT ProgressTextOrigin(const CLabeledProgressCore& core, const RECT& inner, SIZE extent);

class CLabeledProgress final : public QWidget {
    Q_OBJECT

public:
    explicit CLabeledProgress(QWidget* parent = nullptr);
    ~CLabeledProgress() override;

    intptr_t SendMessage(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Like the window text of the control: does not repaint (the owner invalidates it).
    void SetWindowText(const char16_t* text) { m_text = text; }
    const CWideText& GetWindowText() const { return m_text; }
    void SetStyleBits(unsigned style) { m_core.style = style; }
    const CLabeledProgressCore& Core() const { return m_core; }
    CProgressSystemColours SystemColours() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void Apply(const CProgressEffects& effects);

    CLabeledProgressCore m_core;
    CWideText m_text;
    QBasicTimer m_marquee;
};

// The address box: an edit field for the page address with a small arrow button at one end
// (CBrowseButton), and the edit control with its own text and background colours that it and
// the views' read-only fields use (CColoredEdit). The layout and the frame look are widget-free.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "foundation/bitmap.h"
#include "foundation/geometry.h"
#include "foundation/text.h"

// ---- Coloured edit --------------------------------------------------------------------------

// A COLORREF (0x00BBGGRR) as a Qt colour.
QColor ColorFromRef(COLORREF colour);

class CColoredEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CColoredEdit(QWidget* parent = nullptr);

    // The text colour shows once a background colour is set; until then the edit keeps the
    // usual look.
    void SetTextColor(COLORREF colour);
    void SetBkColor(COLORREF colour);
    COLORREF GetTextColor() const { return m_textColor; }
    COLORREF GetBkColor() const { return m_bkColor; }
    bool HasBkBrush() const { return m_hasBrush; }

private:
    void ApplyColors();

    COLORREF m_textColor = 0;
    COLORREF m_bkColor = 0x00FFFFFF;
    bool m_hasBrush = false;
};

// Editable: input accepted, black on white; otherwise read-only, black on grey (0xC0C0C0).
void SetEditEditable(CColoredEdit* edit, bool editable);

// The text a plain-text edit gives back for a text put into it: each line break (CR LF, a lone
// CR, U+2028, U+2029 and the document's frame marks U+FDD0, U+FDD1) becomes LF and a no-break
// space a space. A stored text is compared with an edit's text in this form.
QString PlainEditForm(const QString& text);

// ---- Browse button layout and look ----------------------------------------------------------

// Style bits of the address box.
constexpr unsigned kBrowseButtonLeft = 0x1;     // the button part at the left end
constexpr unsigned kBrowseFlat = 0x4;           // a border only while hovered or pressed
constexpr unsigned kBrowseEditable = 0x40;      // otherwise read-only, yellow on black
constexpr int kBrowseEditId = 12345;
constexpr int kBrowseToolId = 12346;
// Notification codes to the parent: Enter in the box, and the arrow clicked.
constexpr int kBrowseNotifyEnter = 0;
constexpr int kBrowseNotifyDropDown = 5;

struct CBrowseButtonLayout {
    RECT button;   // the push-button part
    RECT caption;  // where the caption is drawn inside it
    RECT edit;     // the rest: the edit field
};

// The parts of a client rectangle for a caption of captionSize: the button part is the caption
// width (at least 16) plus 11 wide at the right end (left with kBrowseButtonLeft) unless that
// is not narrower than the client area, which it then takes whole.
CBrowseButtonLayout LayoutBrowseButton(const RECT& client, SIZE captionSize, unsigned style);

// Colours of the button part's frame, as system colours.
enum class CSysColor { None, BtnFace, BtnText, BtnHighlight, BtnShadow, Light3D, DkShadow3D };

struct CBrowseButtonFrame {
    int rings = 0;  // 0 none, 1 single, 2 double (the inner one 1 pixel inside)
    CSysColor outerTopLeft = CSysColor::None;
    CSysColor outerBottomRight = CSysColor::None;
    CSysColor innerTopLeft = CSysColor::None;
    CSysColor innerBottomRight = CSysColor::None;
};
CBrowseButtonFrame BrowseButtonFrame(unsigned style, bool pressed, bool hovered);

// One pass of the caption drawing: at an offset in a colour.
struct CCaptionPass {
    int dx;
    int dy;
    CSysColor colour;
};
// Enabled: once in the button text colour; disabled: embossed in two passes. Returns the count.
int BrowseCaptionPasses(bool enabled, CCaptionPass passes[2]);

// ---- Browse button --------------------------------------------------------------------------

class CBrowseButton : public QWidget {
    Q_OBJECT

public:
    explicit CBrowseButton(QWidget* parent = nullptr);
    ~CBrowseButton() override;

    // Creates the control as a visible child of parent over rect with control id and style,
    // then sets it up (inner edit, tooltip). False without a parent or when already made.
    bool Create(const RECT& rect, QWidget* parent, unsigned id, unsigned style);
    // The caption of the button part; lays out again when the control exists.
    void SetText(const char16_t* caption);
    const CWideText& GetCaption() const { return m_caption; }
    CColoredEdit* GetEdit() const { return m_edit; }
    unsigned GetStyle() const { return m_style; }
    unsigned GetId() const { return m_id; }

    const CBrowseButtonLayout& GetLayout() const { return m_layout; }
    bool IsPressed() const { return m_pressed; }
    bool IsHovered() const { return m_hovered; }
    bool IsEditSelected() const { return m_editSelected; }
    // The tooltip text over the button part.
    static QString ToolTipText();
    // The name screen readers give the box and its edit (kept for an edit made again).
    void SetAccessibleText(const QString& name);

signals:
    // A notification for the parent (Enter: kBrowseNotifyEnter, arrow: kBrowseNotifyDropDown),
    // delivered after the event that caused it, together with the nearest command target's
    // OnControlNotify.
    void notified(unsigned id, int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUp();
    void CreateEdit();
    void Relayout();
    void PostNotify(int code);
    QColor SysColor(CSysColor colour) const;

    CBrowseButtonLayout m_layout{};
    QPointer<CColoredEdit> m_edit;
    CWideText m_caption;
    unsigned m_id = 0;
    unsigned m_style = 0;
    bool m_setUp = false;
    bool m_created = false;
    bool m_editSelected = false;
    bool m_pressed = false;
    bool m_hovered = false;
    bool m_capturing = false;
};

/*
 * Wraps a QsciScintillaBase editor as a child that fills this widget, for viewing text either
 * plainly or with HTML colouring. Create must run first: it builds the editor once, and Setup then
 * fixes the lexer, styles and margins. Every editor message goes through Call, which answers 0
 * while no editor exists, so nothing works before Create. SetText and GetText convert between the
 * callers' UTF-16 and the editor's UTF-8 text, and resizeEvent keeps the editor sized to the
 * widget.
 */
#include "controls/sourceview.h"

#include <algorithm>
#include <string>

#include <QResizeEvent>
#include <QString>

#include <Qsci/qsciscintillabase.h>

using Sci = QsciScintillaBase;

// Space-separated word lists, one for each of the editor's keyword sets 0 to 2; set i gets entry i
// in HTML mode only.
const char* const kSourceViewKeywords[3] = {
    "a abbr acronym address applet area b base basefont bdo big blockquote body br button caption center cite code "
    "col colgroup dd del dfn dir div dl dt em fieldset font form frame frameset h1 h2 h3 h4 h5 h6 head hr html i "
    "iframe img input ins isindex kbd label legend li link map menu meta noframes noscript object ol optgroup "
    "option p param pre q s samp script select small span strike strong style sub sup table tbody td textarea "
    "tfoot th thead title tr tt u ul var xmlns abbr accept-charset accept accesskey action align alink alt "
    "archive axis background bgcolor border cellpadding cellspacing char charoff charset checked cite class "
    "classid clear codebase codetype color cols colspan compact content coords data datafld dataformatas "
    "datapagesize datasrc datetime declare defer dir disabled enctype face for frame frameborder headers height "
    "href hreflang hspace http-equiv id ismap label lang language link longdesc marginwidth marginheight "
    "maxlength media method multiple name nohref noresize noshade nowrap object onblur onchange onclick "
    "ondblclick onfocus onkeydown onkeypress onkeyup onload onmousedown onmousemove onmouseover onmouseout "
    "onmouseup onreset onselect onsubmit onunload profile prompt readonly rel rev rows rowspan rules scheme "
    "scope shape size span src standby start style summary tabindex target text title type usemap valign value "
    "valuetype version vlink vspace width text password checkbox radio submit reset file hidden image public "
    "!doctype xml",
    "break case catch continue default do else for function if return throw try var while",
    "and as byref byval case call const continue dim do each else elseif end error exit false for function "
    "global goto if in loop me new next not nothing on optional or private public redim rem resume select set "
    "sub then to true type while with boolean byte currency date double integer long object single string type "
    "variant"};

namespace {

// Lexer numbers of the component.
constexpr int kLexerNull = 1;
constexpr int kLexerHtml = 4;

// Foreground colours of the HTML lexer's styles (background white unless set below).
struct CStyleColour {
    // Style number of the HTML lexer, and its foreground colour.
    int style;
    uint32_t fore;
};
constexpr CStyleColour kHtmlColours[] = {
    {1, 0x800000},  {3, 0x800000},  {11, 0x800000}, {12, 0x800000}, {13, 0x800000}, {14, 0x800000},
    {2, 0x0000FF},  {4, 0x0000FF},  {5, 0x800080},  {8, 0x800080},  {10, 0x800080}, {6, 0x008000},
    {7, 0x008000},  {9, 0x008080},  {71, 0x000000}, {76, 0x000000}, {81, 0x000000}, {86, 0x000000},
    {72, 0x008000}, {82, 0x008000}, {73, 0x808000}, {83, 0x808000}, {74, 0x800000}, {84, 0x800000},
    {75, 0x800080}, {85, 0x800080}, {40, 0x008080}, {55, 0x008080}, {41, 0x000000}, {46, 0x000000},
    {50, 0x000000}, {56, 0x000000}, {61, 0x000000}, {65, 0x000000}, {42, 0x008000}, {43, 0x008000},
    {44, 0x008000}, {57, 0x008000}, {58, 0x008000}, {59, 0x008000}, {45, 0x808000}, {60, 0x808000},
    {47, 0x800000}, {62, 0x800000}, {48, 0x800080}, {49, 0x800080}, {63, 0x800080}, {64, 0x800080}};

// Passes a string pointer in the lParam slot; Call turns it back into a pointer. The string must
// outlive the call.
intptr_t Text(const char* text) { return reinterpret_cast<intptr_t>(text); }

}  // namespace

// The editor is not built here; until Create runs, Call, SetText and GetText do nothing.
CWndSCINTILLA::CWndSCINTILLA(QWidget* owner, QWidget* parent) : QWidget(parent), m_owner(owner)
{
    setObjectName(QStringLiteral("CWndSCINTILLA"));
}

CWndSCINTILLA::~CWndSCINTILLA() = default;

bool CWndSCINTILLA::Create(QWidget* parent, const RECT& rect, unsigned id, bool htmlMode, int digits)
{
    // A second Create leaves the existing editor alone and fails.
    if (m_editor)
        return false;
    if (parent)
        setParent(parent);
    // The rectangle's right and bottom are excluded, so width is right - left.
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    setProperty("kstChildId", id);
    m_editor = new QsciScintillaBase(this);
    m_editor->setGeometry(0, 0, width(), height());
    m_editor->setFrameShape(QFrame::Box);
    // Focusing the wrapper puts the keyboard focus in the editor.
    setFocusProxy(m_editor);
    // Setup must come after the editor exists, because every setting goes through Call.
    Setup(htmlMode, digits);
    return true;
}

long CWndSCINTILLA::Call(unsigned message, uintptr_t wParam, intptr_t lParam) const
{
    if (!m_editor)
        return 0;
    return m_editor->SendScintilla(message, static_cast<unsigned long>(wParam), reinterpret_cast<void*>(lParam));
}

void CWndSCINTILLA::SetStyle(int style, uint32_t fore, uint32_t back, int size, const char* font)
{
    // Foreground and background are always set; size and font only when a positive size or a font
    // name is given.
    Call(Sci::SCI_STYLESETFORE, style, fore);
    Call(Sci::SCI_STYLESETBACK, style, back);
    if (size > 0)
        Call(Sci::SCI_STYLESETSIZE, style, size);
    if (font)
        Call(Sci::SCI_STYLESETFONT, style, Text(font));
}

void CWndSCINTILLA::Setup(bool htmlMode, int digits)
{
    Call(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
    Call(Sci::SCI_SETWRAPMODE, Sci::SC_WRAP_CHAR);
    Call(Sci::SCI_SETTABWIDTH, 4);
    // The view starts read-only; SetText lifts this only around its own write.
    Call(Sci::SCI_SETREADONLY, 1);

    if (!htmlMode) {
        Call(Sci::SCI_SETLEXER, kLexerNull);
        // The component takes font names as UTF-8 on this platform.
        SetStyle(kSciStyleDefault, 0x000000, 0xFFFFFF, 9, "돋움");
        // Clearing copies the default style to every style. It must follow the default style's
        // setup and precede the per-style settings, which it would otherwise wipe.
        Call(Sci::SCI_STYLECLEARALL);
    } else {
        Call(Sci::SCI_SETLEXER, kLexerHtml);
        // Both properties are passed as text: name, then value.
        Call(Sci::SCI_SETPROPERTY, Text("fold.html"), Text("1"));
        Call(Sci::SCI_SETPROPERTY, Text("fold.hypertext.comment"), Text("1"));
        Call(Sci::SCI_SETSTYLEBITS, 7);
        // Keyword set indexes match the array's entries.
        for (int set = 0; set < 3; ++set)
            Call(Sci::SCI_SETKEYWORDS, set, Text(kSourceViewKeywords[set]));

        SetStyle(kSciStyleDefault, 0, 0xFFFFFF, 11, "Verdana");
        Call(Sci::SCI_STYLECLEARALL);
        // Style 0 differs from the default in font only, after the clear.
        SetStyle(0, 0, 0xFFFFFF, 11, "Times New Roman");
        // Foreground only, per table entry.
        for (const CStyleColour& c : kHtmlColours)
            SetStyle(c.style, c.fore);
        SetStyle(15, 0x004F4F, 0x00FFFF);
        SetStyle(16, 0x004F4F, 0x00FFFF);
        Call(Sci::SCI_STYLESETBOLD, 74, 1);
        Call(Sci::SCI_STYLESETBOLD, 84, 1);

        for (int style = 71; style <= 77; ++style) {
            Call(Sci::SCI_STYLESETFONT, style, Text("Georgia"));
            Call(Sci::SCI_STYLESETBACK, style, 0xF0CAA6);
            Call(Sci::SCI_STYLESETEOLFILLED, style, 1);
        }
        Call(Sci::SCI_STYLESETBACK, 77, 0xFF7F7F);
        Call(Sci::SCI_STYLESETFONT, 72, Text("Comic Sans MS"));
        for (int style = 81; style <= 87; ++style) {
            Call(Sci::SCI_STYLESETFONT, style, Text("Georgia"));
            Call(Sci::SCI_STYLESETBACK, style, 0x00FFFF);
            Call(Sci::SCI_STYLESETEOLFILLED, style, 1);
        }
        Call(Sci::SCI_STYLESETBACK, 87, 0x7FCFCF);
        Call(Sci::SCI_STYLESETFONT, 82, Text("Comic Sans MS"));
        for (int style = 41; style <= 50; ++style) {
            Call(Sci::SCI_STYLESETFONT, style, Text("Lucida Sans Unicode"));
            Call(Sci::SCI_STYLESETBACK, style, 0xF0FBFF);
            Call(Sci::SCI_STYLESETEOLFILLED, style, 1);
        }
        Call(Sci::SCI_STYLESETBACK, 51, 0x7FDFDF);
        Call(Sci::SCI_STYLESETEOLFILLED, 51, 1);
        for (int style = 56; style <= 65; ++style) {
            Call(Sci::SCI_STYLESETFONT, style, Text("Lucida Sans Unicode"));
            Call(Sci::SCI_STYLESETBACK, style, 0x7FDFDF);
            Call(Sci::SCI_STYLESETEOLFILLED, style, 1);
        }
        Call(Sci::SCI_STYLESETBACK, 66, 0x5FAF00);
        Call(Sci::SCI_STYLESETEOLFILLED, 66, 1);
    }

    // All three margins start hidden; margin 0 is then made the line-number margin, still zero
    // wide.
    for (int margin = 0; margin < 3; ++margin)
        Call(Sci::SCI_SETMARGINWIDTHN, margin, 0);
    Call(Sci::SCI_SETMARGINTYPEN, 0, Sci::SC_MARGIN_NUMBER);
    Call(Sci::SCI_SETMARGINWIDTHN, 1, 0);
    Call(Sci::SCI_SETMARGINWIDTHN, 2, 0);

    // With digits 0 or less the line-number margin stays zero wide.
    if (digits >= 1) {
        // An underscore and nines: as wide as the widest line number of that many digits.
        std::string sample = "_" + std::string(size_t(std::min(digits, 10) - 1), '9');
        // Measured in the line-number style, so the margin fits that style's font.
        const long width = Call(Sci::SCI_TEXTWIDTH, kSciStyleLineNumber, Text(sample.c_str()));
        Call(Sci::SCI_SETMARGINWIDTHN, 0, uintptr_t(width));
    }
}

void CWndSCINTILLA::SetText(const char16_t* text, int length, int readOnlyMode)
{
    if (!m_editor)
        return;
    // A null text is shown as an empty document. A negative length means the text ends at its
    // first null character.
    if (!text)
        text = u"";
    // A standard UTF-16 to UTF-8 conversion: characters outside the basic plane arrive whole.
    const QByteArray utf8 = (length < 0 ? QString::fromUtf16(text) : QString::fromUtf16(text, length)).toUtf8();
    // A positive mode forces read-only, zero keeps the editor's current state, and a negative mode
    // leaves it editable.
    long readOnly = 0;
    if (readOnlyMode > 0)
        readOnly = 1;
    else if (readOnlyMode == 0)
        readOnly = Call(Sci::SCI_GETREADONLY) != 0 ? 1 : 0;
    // The editor refuses to change a read-only document, so the flag is lifted for the write and
    // then restored.
    Call(Sci::SCI_SETREADONLY, 0);
    Call(Sci::SCI_SETTEXT, 0, Text(utf8.constData()));
    Call(Sci::SCI_SETREADONLY, uintptr_t(readOnly));
    // Styles the whole document, from position 0 to the end (-1).
    Call(Sci::SCI_COLOURISE, 0, -1);
}

CWideText CWndSCINTILLA::GetText() const
{
    if (!m_editor)
        return CWideText();
    const long length = Call(Sci::SCI_GETLENGTH);
    // One extra byte for the terminating null that SCI_GETTEXT writes; truncate then drops it
    // before the UTF-8 decoding.
    QByteArray bytes(int(length) + 1, '\0');
    Call(Sci::SCI_GETTEXT, uintptr_t(length + 1), Text(bytes.data()));
    bytes.truncate(int(length));
    const QString text = QString::fromUtf8(bytes);
    return CWideText(reinterpret_cast<const char16_t*>(text.utf16()));
}

void CWndSCINTILLA::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The editor has no layout, so it is resized here to keep filling the widget.
    if (m_editor)
        m_editor->setGeometry(0, 0, width(), height());
}

// The source view: one editor of the Scintilla component (QScintilla) showing a page's HTML
// source read-only, with HTML, JavaScript and VBScript highlighting, folding properties and line
// numbers. The wrapper makes the editor, applies its fixed set-up and sets the text; callers
// talk to the editor with Scintilla's messages through Call.
#pragma once

#include <cstdint>

#include <QWidget>

#include "foundation/geometry.h"
#include "foundation/text.h"

class QsciScintillaBase;

// The line-number margin's style and the default style of the editor.
constexpr int kSciStyleDefault = 32;
constexpr int kSciStyleLineNumber = 33;

// One search of SCI_FINDTEXT: the range to search (start after end searches backwards), the
// UTF-8 text, and the range found. The layout is the component's published record.
struct CSciTextToFind {
    long cpMin;
    long cpMax;
    const char* text;
    long foundMin;
    long foundMax;
};

class CWndSCINTILLA : public QWidget {
    Q_OBJECT

public:
    // owner: the window that opened the view (not owned).
    explicit CWndSCINTILLA(QWidget* owner = nullptr, QWidget* parent = nullptr);
    ~CWndSCINTILLA() override;

    // Makes the editor a child of parent over rect with a control id and applies the set-up
    // (HTML highlighting when asked, a line-number margin as wide as `digits` digits). False
    // when no editor could be made.
    bool Create(QWidget* parent, const RECT& rect, unsigned id, bool htmlMode, int digits);
    // Sends one message to the editor; 0 without an editor.
    long Call(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0) const;
    // Sets the first `length` characters of text (all when -1). Mode > 0 leaves the editor
    // read-only, < 0 editable, 0 as it was.
    void SetText(const char16_t* text, int length, int readOnlyMode);
    // The editor's text, decoded from its UTF-8.
    CWideText GetText() const;

    QWidget* GetOwner() const { return m_owner; }
    QsciScintillaBase* GetEditor() const { return m_editor; }
    bool HasEditor() const { return m_editor != nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Setup(bool htmlMode, int digits);
    void SetStyle(int style, uint32_t fore, uint32_t back = 0xFFFFFF, int size = -1, const char* font = nullptr);

    QWidget* m_owner;
    QsciScintillaBase* m_editor = nullptr;
};

// The keyword lists of the HTML mode: set 0 HTML elements and attributes, set 1 JavaScript,
// set 2 VBScript.
extern const char* const kSourceViewKeywords[3];

// Message boxes from string-table ids or texts. Every box is shown through the UI seam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text.h"
#include "foundation/uiseam.h"

// The application title, the caption of boxes that name none.
constexpr unsigned kAppTitleStringId = 57344;

// A message-box text or caption: either a string id (up to 0xFFFF) or a text. Id 0 and a null
// text are both "none".
class CTextOrId {
public:
    CTextOrId(std::nullptr_t) {}                                      // NOLINT
    CTextOrId(int id) : m_id(id > 0 && id <= 0xFFFF ? unsigned(id) : 0) {}  // NOLINT
    CTextOrId(unsigned id) : m_id(id <= 0xFFFF ? id : 0) {}             // NOLINT
    CTextOrId(const char16_t* text) : m_text(text) {}                   // NOLINT
    CTextOrId(const CWideText& text) : m_text(text.Get()) {}            // NOLINT

    bool IsId() const { return m_text == nullptr && m_id != 0; }
    bool IsNone() const { return m_text == nullptr && m_id == 0; }
    unsigned Id() const { return m_id; }
    const char16_t* Text() const { return m_text; }
    // The text itself, or the string of the id from the module (512 characters); empty for none.
    CWideText Resolve(HMODULE module) const;

private:
    unsigned m_id = 0;
    const char16_t* m_text = nullptr;
};

// Shows string id of the program's module in a box with the given caption (null: the program's
// title) and style; returns the button pressed.
int MessageBoxById(QWidget* window, unsigned id, const char16_t* caption, unsigned style);

// The main frame's message box. The owner is the given window, else the main frame. An empty
// text shows "Internal Error: Empty Message"; no caption shows the application title. Ids are
// loaded from the application's module (null: the main module). Afterwards the focus goes back
// to the window that had it, or else to the owner. Returns the button pressed.
int MsgBox(QWidget* mainFrame, CTextOrId text, CTextOrId caption, unsigned style, QWidget* owner = nullptr,
           HMODULE appModule = nullptr);
// Text of string id (program module).
int MsgBoxId(QWidget* mainFrame, unsigned id, CTextOrId caption, unsigned style);
int MsgBoxText(QWidget* mainFrame, const char16_t* text, CTextOrId caption, unsigned style);

// Dialog data exchange: moving values between a dialog's members and its controls, with the
// checks that keep the dialog open on bad input. Controls are found by the integer id set with
// SetControlId.
#pragma once

#include <cstdint>

#include <QWidget>

#include "foundation/text.h"

// Control ids: a widget's "ctrlId" property.
void SetControlId(QWidget* control, int id);
int ControlId(const QWidget* control);  // 0 without one
// The first descendant of dialog with that id, or null.
QWidget* FindControl(const QWidget* dialog, int id);

class CDataExchange {
public:
    CDataExchange(QWidget* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    // The control of id, remembered as the last one prepared; null (and the exchange failed)
    // when the dialog has none.
    QWidget* PrepareCtrl(int id);
    // Ends the exchange as failed: the last control gets the focus; no message is shown.
    void Fail();

    QWidget* m_pDlgWnd;
    bool m_bSaveAndValidate;  // true: controls to members, with checks
    bool m_bFail = false;
    QWidget* m_pLastControl = nullptr;
};

// A check box: its state into flag (checked or indeterminate = 1) or from it.
void DdxCheckBox(CDataExchange& dx, int id, int& flag);
// A control's text; loading sets it only when it differs.
void DdxText(CDataExchange& dx, int id, CWideText& text);
// A number through the control's text with format: "%d" (int) or "%u" / "%lu" (32-bit unsigned).
// Saving reads at most 64 characters and accepts a number followed by anything; text that holds
// no number fails the exchange unless lenient, and the variable keeps its value.
void DdxFormatted(CDataExchange& dx, int id, const char16_t* format, void* value, bool lenient);
void DdxInt(CDataExchange& dx, int id, int& value, bool lenient = false);
void DdxULong(CDataExchange& dx, int id, uint32_t& value, bool lenient = false);
// Limits the last prepared edit control to maximum characters; when saving, a text whose length
// lies outside minimum..maximum fails the exchange.
void DdvTextLength(CDataExchange& dx, const CWideText& text, int minimum, int maximum);

// The number a format's scan reads from the start of text (blanks skipped, then a sign and
// digits; anything after them is ignored). False when no number is there, when it does not fit
// the type, or when an unsigned format meets a minus sign.
bool ScanFormattedNumber(const char16_t* text, const char16_t* format, void* value);

/*
 * Moves values between a dialog's controls and program variables; controls are found by an integer
 * id stored as a widget property. Each Ddx call returns at once when the exchange has already
 * failed. Otherwise it finds its control through PrepareCtrl, which remembers it as the last
 * control. It then reads the control into the value when saving, or writes the value into the
 * control. DdvTextLength acts on that last control, so it must follow the Ddx call of the same
 * control. Fail moves focus to the last control and stops the rest of the exchange.
 */
#include "platform/ddx.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>

#include <algorithm>
#include <cstdarg>

#include "foundation/uiseam.h"
#include "platform/qtwindowtext.h"

namespace {

// A widget without this property has id 0, so 0 always means no id and FindControl rejects it.
const char kControlIdProperty[] = "ctrlId";
// Characters of window text read and written by the number exchanges, with the terminator.
constexpr int kNumberTextChars = 64;

// Window text of a control, with the multi-line edits' plain text.
class CControlText final : public IWindowText {
public:
    // Multi-line edits go through toPlainText and setPlainText; every other control goes through
    // CQtWindowText.
    explicit CControlText(QWidget* control) : m_control(control), m_plain(control) {}

    bool IsWindow() const override { return m_plain.IsWindow(); }
    int GetTextLength() const override
    {
        QString text;
        return PlainEditText(&text) ? int(text.size()) : m_plain.GetTextLength();
    }
    int GetText(char16_t* buffer, int maxChars) const override
    {
        QString text;
        if (!PlainEditText(&text))
            return m_plain.GetText(buffer, maxChars);
        if (!buffer || maxChars <= 0)
            return 0;
        // At most maxChars - 1 units are copied before the terminator. Example: a 100-character
        // text with maxChars 64 copies 63 and returns 63.
        const int n = std::min<int>(int(text.size()), maxChars - 1);
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, buffer);
        buffer[n] = 0;
        return n;
    }
    void SetText(const char16_t* text) override
    {
        // A null text is written as empty.
        const QString value = QString::fromUtf16(text ? text : u"");
        if (auto* plain = qobject_cast<QPlainTextEdit*>(m_control))
            plain->setPlainText(value);
        else if (auto* rich = qobject_cast<QTextEdit*>(m_control))
            rich->setPlainText(value);
        else
            m_plain.SetText(text);
    }

private:
    bool PlainEditText(QString* out) const
    {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(m_control))
            *out = plain->toPlainText();
        else if (auto* rich = qobject_cast<QTextEdit*>(m_control))
            *out = rich->toPlainText();
        else
            return false;
        return true;
    }

    QWidget* m_control;
    CQtWindowText m_plain;
};

// Space plus tab, line feed, vertical tab, form feed and carriage return.
bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

bool IsUnsignedFormat(const char16_t* format)
{
    return CompareWide(format, u"%u") == 0 || CompareWide(format, u"%lu") == 0;
}

}  // namespace

void SetControlId(QWidget* control, int id)
{
    if (control)
        control->setProperty(kControlIdProperty, id);
}

int ControlId(const QWidget* control)
{
    if (!control)
        return 0;
    const QVariant id = control->property(kControlIdProperty);
    return id.isValid() ? id.toInt() : 0;
}

QWidget* FindControl(const QWidget* dialog, int id)
{
    if (!dialog || id == 0)
        return nullptr;
    // The search is recursive. With duplicate ids, the first child in findChildren's order wins.
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        if (ControlId(child) == id)
            return child;
    }
    return nullptr;
}

QWidget* CDataExchange::PrepareCtrl(int id)
{
    QWidget* control = FindControl(m_pDlgWnd, id);
    if (!control) {
        // A missing control is a fault of the dialog; its data cannot be trusted either way.
        m_bFail = true;
        return nullptr;
    }
    m_pLastControl = control;
    return control;
}

void CDataExchange::Fail()
{
    // The last prepared control takes focus so the field that failed is the one in front of the
    // user.
    if (m_pLastControl)
        UiSeam().SetFocusWindow(m_pLastControl);
    m_bFail = true;
}

void DdxCheckBox(CDataExchange& dx, int id, int& flag)
{
    if (dx.m_bFail)
        return;
    auto* button = qobject_cast<QAbstractButton*>(dx.PrepareCtrl(id));
    if (!button)
        return;
    auto* box = qobject_cast<QCheckBox*>(button);
    if (dx.m_bSaveAndValidate) {
        // For a check box, partially checked counts as 1.
        flag = (box ? box->checkState() != Qt::Unchecked : button->isChecked()) ? 1 : 0;
        return;
    }
    // On a tristate box, a flag other than 0 or 1 shows the partial state; anywhere else any
    // non-zero flag checks the button.
    if (box && box->isTristate() && flag != 0 && flag != 1)
        box->setCheckState(Qt::PartiallyChecked);
    else
        button->setChecked(flag != 0);
}

void DdxText(CDataExchange& dx, int id, CWideText& text)
{
    if (dx.m_bFail)
        return;
    QWidget* control = dx.PrepareCtrl(id);
    if (!control)
        return;
    CControlText window(control);
    if (dx.m_bSaveAndValidate)
        text.LoadWindowText(&window);
    else
        text.ApplyToWindow(&window);
}

bool ScanFormattedNumber(const char16_t* text, const char16_t* format, void* value)
{
    // Accepts only "%d", "%u" and "%lu". It skips leading blanks, takes one sign, then digits, and
    // stops at the first non-digit, so "12ab" reads 12. value is written only on success, as
    // uint32_t for the unsigned formats and int for "%d".
    if (!text || !format || !value)
        return false;
    const bool isUnsigned = IsUnsignedFormat(format);
    if (!isUnsigned && CompareWide(format, u"%d") != 0)
        return false;
    const char16_t* p = text;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    if (*p < u'0' || *p > u'9')
        return false;
    // The digit loop fails as soon as the magnitude passes the limit. A negative number may reach
    // one more than the positive limit, so "-2147483648" fits an int.
    const uint64_t limit = isUnsigned ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
    uint64_t n = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        n = n * 10 + uint64_t(*p - u'0');
        if (n > limit)
            return false;
    }
    if (isUnsigned) {
        // For unsigned formats "-0" is accepted as 0, and any other negative fails.
        if (negative && n != 0)
            return false;
        *static_cast<uint32_t*>(value) = uint32_t(n);
    } else {
        *static_cast<int*>(value) = negative ? int(-int64_t(n)) : int(n);
    }
    return true;
}

void DdxFormatted(CDataExchange& dx, int id, const char16_t* format, void* value, bool lenient)
{
    if (dx.m_bFail || !format || !value)
        return;
    QWidget* control = dx.PrepareCtrl(id);
    if (!control)
        return;
    CControlText window(control);
    char16_t buffer[kNumberTextChars];
    if (dx.m_bSaveAndValidate) {
        // Text longer than 63 units is cut before parsing.
        window.GetText(buffer, kNumberTextChars);
        // With lenient, bad text leaves value unchanged and the exchange goes on.
        if (!ScanFormattedNumber(buffer, format, value) && !lenient)
            dx.Fail();
        return;
    }
    int written;
    // The value is widened to unsigned long to match the argument "%lu" expects.
    if (CompareWide(format, u"%lu") == 0)
        written = FormatBounded(buffer, kNumberTextChars, true, format,
                                static_cast<unsigned long>(*static_cast<uint32_t*>(value)));
    else if (IsUnsignedFormat(format))
        written = FormatBounded(buffer, kNumberTextChars, true, format, unsigned(*static_cast<uint32_t*>(value)));
    else
        written = FormatBounded(buffer, kNumberTextChars, true, format, *static_cast<int*>(value));
    // When formatting fails, the control keeps its text.
    if (written < 0)
        return;
    CWideText(buffer).ApplyToWindow(&window);
}

void DdxInt(CDataExchange& dx, int id, int& value, bool lenient) { DdxFormatted(dx, id, u"%d", &value, lenient); }

void DdxULong(CDataExchange& dx, int id, uint32_t& value, bool lenient)
{
    DdxFormatted(dx, id, u"%lu", &value, lenient);
}

void DdvTextLength(CDataExchange& dx, const CWideText& text, int minimum, int maximum)
{
    if (dx.m_bFail)
        return;
    // The length limit is applied to a line edit in both directions, so loading the dialog already
    // limits typing.
    if (auto* edit = qobject_cast<QLineEdit*>(dx.m_pLastControl)) {
        // A limit of 0 leaves the edit's own limit, as EM_LIMITTEXT does.
        if (maximum > 0)
            edit->setMaxLength(maximum);
    }
    if (!dx.m_bSaveAndValidate)
        return;
    const int length = text.GetLength();
    if (length < minimum || length > maximum)
        dx.Fail();
}

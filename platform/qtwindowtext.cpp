/*
 * Reads and writes a widget's text by its kind. Line edits, labels, buttons and combo boxes are
 * tested in that order, and any other widget uses its window title. Text and SetText follow the
 * same order, so a widget sets the same text it reports. A deleted widget reads as empty and
 * ignores sets.
 */
#include "platform/qtwindowtext.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

QString CQtWindowText::Text() const
{
    QWidget* w = m_widget.data();
    if (!w)
        return {};
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    return w->windowTitle();
}

bool CQtWindowText::IsWindow() const { return !m_widget.isNull(); }

// The count is in UTF-16 units, the same units GetText copies, so a buffer of this length plus one
// holds all of the text.
int CQtWindowText::GetTextLength() const { return int(Text().size()); }

int CQtWindowText::GetText(char16_t* buffer, int maxChars) const
{
    if (!buffer || maxChars <= 0)
        return 0;
    const QString text = Text();
    // One slot is kept for the terminator. For example, "hello" with maxChars 4 copies "hel" and
    // returns 3.
    int n = std::min<int>(int(text.size()), maxChars - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, buffer);
    buffer[n] = 0;
    return n;
}

void CQtWindowText::SetText(const char16_t* text)
{
    QWidget* w = m_widget.data();
    if (!w)
        return;
    // A null text clears the widget.
    const QString value = QString::fromUtf16(text ? text : u"");
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(value);
    else if (auto* label = qobject_cast<QLabel*>(w)) {
        // A window text is text: markup in it (a page's title) shows as written.
        label->setTextFormat(Qt::PlainText);
        label->setText(value);
    }
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(value);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setCurrentText(value);
    else
        w->setWindowTitle(value);
}

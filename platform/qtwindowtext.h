// IWindowText over a Qt widget: line edits, labels, buttons and combo boxes show their own
// text; other widgets their window title.
#pragma once

#include <QPointer>
#include <QWidget>

#include "foundation/text.h"

class CQtWindowText final : public IWindowText {
public:
    explicit CQtWindowText(QWidget* widget) : m_widget(widget) {}

    bool IsWindow() const override;
    int GetTextLength() const override;
    int GetText(char16_t* buffer, int maxChars) const override;
    void SetText(const char16_t* text) override;

private:
    QString Text() const;
    QPointer<QWidget> m_widget;
};

// Form fields that behave as dialog controls: a multi-line edit hands Tab and Shift+Tab on to the
// next control and takes Ctrl+Tab as a tab character; a control is named by its label.
#pragma once

#include <QPlainTextEdit>

class QLabel;

// The program's multi-line edit.
class CMultiLineEdit : public QPlainTextEdit {
public:
    explicit CMultiLineEdit(QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// Makes label the label of control: its mnemonic moves the focus there, and screen readers name
// the control by the label's text (without mnemonic marks).
void SetControlLabel(QLabel* label, QWidget* control);

#include "platform/formfields.h"

#include <QKeyEvent>
#include <QLabel>

namespace {

bool IsCtrlTab(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Tab && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// The text of a label as a name: "&&" stays one '&', any other '&' goes.
QString LabelTextAsName(const QString& text)
{
    QString name;
    name.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                name += text[++i];
            continue;
        }
        name += text[i];
    }
    return name;
}

}  // namespace

CMultiLineEdit::CMultiLineEdit(QWidget* parent) : QPlainTextEdit(parent) { setTabChangesFocus(true); }

bool CMultiLineEdit::event(QEvent* e)
{
    // Ctrl+Tab is the edit's own key, never a shortcut of the window around it.
    if (e->type() == QEvent::ShortcutOverride && IsCtrlTab(static_cast<QKeyEvent*>(e)) && !isReadOnly()) {
        e->accept();
        return true;
    }
    return QPlainTextEdit::event(e);
}

void CMultiLineEdit::keyPressEvent(QKeyEvent* e)
{
    if (IsCtrlTab(e)) {
        if (isReadOnly())
            e->ignore();
        else
            insertPlainText(QStringLiteral("\t"));
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void SetControlLabel(QLabel* label, QWidget* control)
{
    label->setBuddy(control);
    control->setAccessibleName(LabelTextAsName(label->text()));
}

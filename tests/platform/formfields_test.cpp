/*
 * Tests two form-field helpers. CMultiLineEdit keeps Tab and Shift+Tab for moving the focus
 * between controls, and it takes Ctrl+Tab for itself, even against window shortcuts.
 * SetControlLabel makes a label the buddy of a control and gives the control an accessible name
 * from the label's text with its mnemonic ampersands taken out.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/formfields.h"

// A multi-line edit between two controls: Tab and Shift+Tab go on to them, Ctrl+Tab types a tab
// character where the edit can be written and does nothing else.
TEST(MultiLineEdit, tabMovesTheFocusAndCtrlTabTypesATab)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* before = new QLineEdit(&form);
    auto* edit = new CMultiLineEdit(&form);
    auto* after = new QPushButton(QStringLiteral("저장"), &form);
    layout->addWidget(before);
    layout->addWidget(edit);
    layout->addWidget(after);
    // The form has to be shown, or focus would not move between its widgets and focusWidget would
    // not follow the key presses.
    form.show();
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool readOnly;
        QWidget* focus;
        const char* text;
    } cases[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier, false, after, "ab"},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, false, before, "ab"},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, false, edit, "ab\t"},
        {"Tab, read-only", Qt::Key_Tab, Qt::NoModifier, true, after, "ab"},
        {"Ctrl+Tab, read-only", Qt::Key_Tab, Qt::ControlModifier, true, edit, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->setReadOnly(c.readOnly);
        edit->setPlainText(QStringLiteral("ab"));
        edit->moveCursor(QTextCursor::End);
        edit->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(form.focusWidget(), edit);
        QTest::keyClick(edit, c.key, c.modifiers);
        EXPECT_EQ(form.focusWidget(), c.focus);
        EXPECT_EQ(edit->toPlainText().toStdString(), c.text);
    }
    // Ctrl+Tab is the edit's own key: a shortcut of the window does not take it.
    QKeyEvent overrideEvent(QEvent::ShortcutOverride, Qt::Key_Tab, Qt::ControlModifier);
    edit->setReadOnly(false);
    QCoreApplication::sendEvent(edit, &overrideEvent);
    EXPECT_TRUE(overrideEvent.isAccepted());
}

TEST(ControlLabel, namesTheControlByItsLabelsText)
{
    struct Case {
        const char* label;
        const char* name;
    } cases[] = {
        {"설명", "설명"},
        {"찾을 문자열(&F):", "찾을 문자열(F):"},
        {"A && B", "A & B"},
        {"&&&Save", "&Save"},
        {"ends&", "ends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QWidget form;
        auto* label = new QLabel(QString::fromUtf8(c.label), &form);
        auto* edit = new QLineEdit(&form);
        SetControlLabel(label, edit);
        EXPECT_EQ(label->buddy(), edit);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(edit);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name).toStdString(), c.name);
    }
}

/*
 * Tests the dialog data exchange helpers, which move values between variables and controls found
 * by id. A CDataExchange made with true saves from the controls into the variables, and one made
 * with false loads the variables into the controls. On a failed save m_bFail is set, the variable
 * is left unchanged and the focus goes to the failing control without a message box.
 * CScriptedUiSeam records focus changes and message boxes, so the tests can check both.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

#include "platform/ddx.h"
#include "platform/qtwindowtext.h"
#include "support/scripted_ui.h"
#include "support/shown_text.h"

namespace {

// The fixture gives every test an edit with id 1000 and a check box with id 1001 in one dialog, so
// the helpers must find them by id.
class DdxTest : public testing::Test {
protected:
    DdxTest()
    {
        edit = new QLineEdit(&dialog);
        SetControlId(edit, 1000);
        box = new QCheckBox(&dialog);
        SetControlId(box, 1001);
    }

    QDialog dialog;
    QLineEdit* edit;
    QCheckBox* box;
};

}  // namespace

TEST_F(DdxTest, numbersAreScannedFromTheStartOfTheText)
{
    struct Case {
        const char16_t* text;
        bool lenient;
        bool fails;
        int expected;  // the variable afterwards (starts at 5)
    };
    // Numbers are read from the leading digits: "12a" gives 12 and the rest is ignored. Text with
    // no number fails unless the lenient flag is set, and a lenient read keeps the old 5 without
    // failing.
    const Case cases[] = {
        {u"12a", false, false, 12},
        {u"  -7", false, false, -7},
        {u"+3", false, false, 3},
        {u"abc", false, true, 5},
        {u"", false, true, 5},
        {u"abc", true, false, 5},
        {u"2147483647", false, false, 2147483647},
        {u"-2147483648", false, false, -2147483647 - 1},
        {u"2147483648", false, true, 5},  // does not fit: refused, not wrapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8ForTest(c.text));
        CScriptedUiSeam seam;
        edit->setText(QString::fromUtf16(c.text));
        int value = 5;
        CDataExchange dx(&dialog, true);
        DdxInt(dx, 1000, value, c.lenient);
        EXPECT_EQ(dx.m_bFail, c.fails);
        EXPECT_EQ(value, c.expected);
        // A failure puts the focus on the control and shows nothing.
        EXPECT_EQ(seam.FocusChanges().size(), c.fails ? 1u : 0u);
        if (c.fails) {
            EXPECT_EQ(seam.FocusChanges()[0], edit);
        }
        EXPECT_TRUE(seam.MessageBoxes().empty());
    }
}

TEST_F(DdxTest, unsignedNumbersRefuseMinusAndOverflow)
{
    struct Case {
        const char16_t* text;
        bool fails;
        uint32_t expected;
    };
    // "0x10" is not read as hex: the scan stops at the x and gives 0.
    const Case cases[] = {
        {u"4294967295", false, 4294967295u},
        {u"-1", true, 9},
        {u"4294967296", true, 9},
        {u"0x10", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8ForTest(c.text));
        CScriptedUiSeam seam;
        edit->setText(QString::fromUtf16(c.text));
        uint32_t value = 9;
        CDataExchange dx(&dialog, true);
        DdxULong(dx, 1000, value);
        EXPECT_EQ(dx.m_bFail, c.fails);
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(DdxTest, loadingSetsTheTextOnlyWhenItDiffers)
{
    int value = 42;
    CDataExchange load(&dialog, false);
    DdxInt(load, 1000, value);
    EXPECT_EQ(edit->text(), QStringLiteral("42"));
    edit->setCursorPosition(1);
    // A second load of the same value must not call setText, so the caret stays at 1.
    DdxInt(load, 1000, value);
    EXPECT_EQ(edit->cursorPosition(), 1);  // setting the text would have moved the caret

    uint32_t big = 4000000000u;
    DdxULong(load, 1000, big);
    EXPECT_EQ(edit->text(), QStringLiteral("4000000000"));
    EXPECT_FALSE(load.m_bFail);
}

TEST_F(DdxTest, textLengthLimitsTheEditAndFailsOutsideTheRange)
{
    CScriptedUiSeam seam;
    CWideText text(u"abcdef");
    CDataExchange load(&dialog, false);
    DdxText(load, 1000, text);
    // On a load the length check limits what the edit accepts to the maximum of 5 and does not
    // judge the current text.
    DdvTextLength(load, text, 0, 5);
    EXPECT_EQ(edit->maxLength(), 5);
    EXPECT_FALSE(load.m_bFail);

    edit->setMaxLength(100);
    edit->setText(QStringLiteral("abcdef"));
    CDataExchange save(&dialog, true);
    DdxText(save, 1000, text);
    // On a save a text of 6 characters is over the maximum of 5, so the exchange fails and the
    // focus goes to the edit.
    DdvTextLength(save, text, 0, 5);
    EXPECT_TRUE(save.m_bFail);
    ASSERT_EQ(seam.FocusChanges().size(), 1u);
    EXPECT_EQ(seam.FocusChanges()[0], edit);
}

TEST_F(DdxTest, checkBoxAndMissingControls)
{
    CScriptedUiSeam seam;
    int flag = 1;
    CDataExchange load(&dialog, false);
    DdxCheckBox(load, 1001, flag);
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    CDataExchange save(&dialog, true);
    DdxCheckBox(save, 1001, flag);
    EXPECT_EQ(flag, 0);

    // A control the dialog lacks fails the exchange and leaves the variable alone.
    int value = 3;
    // The save exchange is used again after the check box, so a failure here comes from the
    // missing id 4242 alone.
    DdxInt(save, 4242, value);
    EXPECT_TRUE(save.m_bFail);
    EXPECT_EQ(value, 3);
}

// A label's window text is text: markup in it (a page's title) is shown as written.
TEST(QtWindowText, labelsShowTheirTextAsWritten)
{
    QLabel label;
    CQtWindowText window(&label);
    // The label must show kMarkupTitle as plain text: its text, what it shows and the reported
    // length all match the title as written.
    window.SetText(reinterpret_cast<const char16_t*>(kMarkupTitle.utf16()));
    EXPECT_EQ(label.text(), kMarkupTitle);
    EXPECT_EQ(ShownText(&label), kMarkupTitle);
    EXPECT_EQ(window.GetTextLength(), kMarkupTitle.size());
}

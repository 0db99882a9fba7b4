// The address box: layout of the button part and the edit, the frame and caption look, the
// arrow click and Enter notifications, focus selection, read-only colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "controls/addressbox.h"
#include "controls/commands.h"
#include "platform/ddx.h"

namespace {

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

TEST(BrowseButtonLayout, ButtonPartIsCaptionWidthAtLeast16Plus11)
{
    struct Case {
        const char* name;
        RECT client;
        SIZE caption;
        unsigned style;
        RECT button, captionRect, edit;
    };
    const Case cases[] = {
        {"narrow caption", {0, 0, 500, 24}, {10, 16}, 0x44, {473, 0, 500, 24}, {481, 4, 491, 20}, {0, 0, 473, 24}},
        {"wide caption, right", {0, 0, 500, 24}, {20, 16}, 0x4, {469, 0, 500, 24}, {474, 4, 494, 20}, {0, 0, 469, 24}},
        {"button at the left", {0, 0, 500, 24}, {10, 16}, 0x1, {0, 0, 27, 24}, {8, 4, 18, 20}, {27, 0, 500, 24}},
        {"too narrow: all button", {0, 0, 27, 24}, {10, 16}, 0, {0, 0, 27, 24}, {8, 4, 18, 20}, {0, 0, 0, 24}},
        {"caption cut to the room", {0, 0, 500, 10}, {10, 16}, 0, {473, 0, 500, 10}, {481, 2, 491, 8}, {0, 0, 473, 10}},
        {"offset client", {5, 5, 105, 29}, {10, 16}, 0, {78, 5, 105, 29}, {86, 9, 96, 25}, {5, 5, 78, 29}},
    };
    for (const Case& c : cases) {
        const CBrowseButtonLayout layout = LayoutBrowseButton(c.client, c.caption, c.style);
        EXPECT_TRUE(SameRect(layout.button, c.button)) << c.name << " button " << Describe(layout.button);
        EXPECT_TRUE(SameRect(layout.caption, c.captionRect)) << c.name << " caption " << Describe(layout.caption);
        EXPECT_TRUE(SameRect(layout.edit, c.edit)) << c.name << " edit " << Describe(layout.edit);
    }
}

TEST(BrowseButtonLook, FrameFollowsStylePressAndHover)
{
    using C = CSysColor;
    struct Case {
        unsigned style;
        bool pressed, hovered;
        int rings;
        C outerTL, outerBR, innerTL, innerBR;
    };
    const Case cases[] = {
        {0x4, false, false, 0, C::None, C::None, C::None, C::None},
        {0x4, false, true, 1, C::BtnHighlight, C::BtnShadow, C::None, C::None},
        {0x4, true, true, 1, C::DkShadow3D, C::BtnHighlight, C::None, C::None},
        {0x0, false, false, 2, C::BtnHighlight, C::DkShadow3D, C::Light3D, C::BtnShadow},
        {0x40, true, false, 2, C::DkShadow3D, C::DkShadow3D, C::BtnShadow, C::BtnShadow},
    };
    for (const Case& c : cases) {
        const CBrowseButtonFrame f = BrowseButtonFrame(c.style, c.pressed, c.hovered);
        EXPECT_EQ(f.rings, c.rings) << c.style << c.pressed << c.hovered;
        EXPECT_EQ(f.outerTopLeft, c.outerTL);
        EXPECT_EQ(f.outerBottomRight, c.outerBR);
        EXPECT_EQ(f.innerTopLeft, c.innerTL);
        EXPECT_EQ(f.innerBottomRight, c.innerBR);
    }
    CCaptionPass passes[2];
    ASSERT_EQ(BrowseCaptionPasses(true, passes), 1);
    EXPECT_EQ(passes[0].colour, CSysColor::BtnText);
    ASSERT_EQ(BrowseCaptionPasses(false, passes), 2);  // embossed
    EXPECT_EQ(passes[0].dx, 1);
    EXPECT_EQ(passes[0].colour, CSysColor::BtnHighlight);
    EXPECT_EQ(passes[1].dx, 0);
    EXPECT_EQ(passes[1].colour, CSysColor::BtnShadow);
}

// The form a plain-text edit gives a text back in: checked against the edit itself, for every
// character of the basic plane and for the line-break pairs.
TEST(PlainEditForm, isWhatThePlainTextEditGivesBack)
{
    QString every;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        every.append(QChar(char16_t(c)));
        every.append(QLatin1Char('x'));
    }
    const QString texts[] = {
        every,
        QStringLiteral("a\r\nb\rc\nd\r\r\ne\n\r"),
        QString::fromUtf16(u"\u00A0lead and trail\u00A0"),
        QString::fromUtf16(u"\u2028\u2029\r\n"),
    };
    QPlainTextEdit edit;
    for (const QString& text : texts) {
        edit.setPlainText(text);
        const QString back = edit.toPlainText();
        const QString form = PlainEditForm(text);
        ASSERT_EQ(back.size(), form.size());
        for (qsizetype i = 0; i < back.size(); ++i)
            ASSERT_EQ(back.at(i).unicode(), form.at(i).unicode()) << "at " << i;
    }
}

TEST(ColoredEdit, EditableOrGreyAndColoursOnlyWithABackground)
{
    CColoredEdit edit;
    const QColor before = edit.palette().color(QPalette::Active, QPalette::Text);
    edit.SetTextColor(0x000000FF);  // red, not shown until a background is set
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Text), before);
    edit.SetBkColor(0x00FF0000);
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Base), QColor(0, 0, 255));

    struct Case {
        bool editable;
        COLORREF bk;
    };
    for (const Case& c : {Case{true, 0xFFFFFF}, Case{false, 0xC0C0C0}}) {
        SetEditEditable(&edit, c.editable);
        EXPECT_EQ(edit.isReadOnly(), !c.editable);
        EXPECT_EQ(edit.GetTextColor(), 0u);
        EXPECT_EQ(edit.GetBkColor(), c.bk);
        EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Base), ColorFromRef(c.bk));
    }
}

// A view that hears the box's notifications.
class CNotifyTarget : public QWidget, public ICommandTarget {
public:
    bool OnCmdMsg(unsigned, CCmdUI*) override { return false; }
    bool OnControlNotify(unsigned id, int code, QWidget* source) override
    {
        notes.push_back({id, code});
        sources.push_back(source);
        return true;
    }
    std::vector<std::pair<unsigned, int>> notes;
    std::vector<QWidget*> sources;
};

class BrowseButtonTest : public ::testing::Test {
protected:
    void Make(unsigned style)
    {
        box = new CBrowseButton();
        box->SetText(u"▼");
        ASSERT_TRUE(box->Create(RECT{0, 0, 500, 26}, &view, 5006, style));
        view.resize(600, 100);
        view.show();
    }
    QPoint ArrowCentre() const
    {
        const RECT& b = box->GetLayout().button;
        return QPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    }

    CNotifyTarget view;
    CBrowseButton* box = nullptr;
};

TEST_F(BrowseButtonTest, Create_laysOutTheEditBesideTheArrow)
{
    Make(0x44);
    const RECT& b = box->GetLayout().button;
    const int caption = box->fontMetrics().horizontalAdvance(QStringLiteral("▼"));
    EXPECT_EQ(b.right, 500);
    EXPECT_EQ(RectWidth(b), std::max(caption, 16) + 11);
    EXPECT_EQ(box->GetEdit()->geometry(), QRect(0, 0, b.left, 26));
    EXPECT_EQ(ControlId(box), 5006);
    EXPECT_EQ(ControlId(box->GetEdit()), kBrowseEditId);
    EXPECT_FALSE(box->GetEdit()->isReadOnly());
    EXPECT_FALSE(box->Create(RECT{0, 0, 10, 10}, &view, 1, 0));

    box->resize(300, 26);
    EXPECT_EQ(box->GetLayout().button.right, 300);
    EXPECT_EQ(box->GetEdit()->geometry().width(), box->GetLayout().button.left);
}

TEST_F(BrowseButtonTest, SavedPageBox_isReadOnlyYellowOnBlack)
{
    Make(0x4);
    CColoredEdit* edit = box->GetEdit();
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Text), QColor(255, 255, 0));
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Base), QColor(0, 0, 0));
}

TEST_F(BrowseButtonTest, ArrowClick_notifiesOnceOnlyWhenReleasedInside)
{
    Make(0x44);
    QSignalSpy spy(box, &CBrowseButton::notified);
    box->GetEdit()->setText(QStringLiteral("http://example.com/"));
    box->GetEdit()->setCursorPosition(0);

    // Pressed on the arrow, released outside: nothing.
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, ArrowCentre());
    EXPECT_TRUE(box->IsPressed());
    EXPECT_EQ(box->GetEdit()->cursorPosition(), 19);  // the caret went to the end
    QTest::mouseMove(box, QPoint(100, 10));
    EXPECT_FALSE(box->IsPressed());
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    QApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(view.notes.empty());

    // Pressed and released on the arrow: one drop-down notification, after the event.
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, ArrowCentre());
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, ArrowCentre());
    EXPECT_FALSE(box->IsPressed());
    EXPECT_EQ(spy.count(), 0);
    QApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toUInt(), 5006u);
    EXPECT_EQ(spy[0][1].toInt(), kBrowseNotifyDropDown);
    ASSERT_EQ(view.notes.size(), 1u);
    EXPECT_EQ(view.notes[0], (std::pair<unsigned, int>{5006, kBrowseNotifyDropDown}));
    EXPECT_EQ(view.sources[0], box);

    // A press in the edit part is no arrow press.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->GetLayout().button.left - 1, 5));
    QApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(BrowseButtonTest, Enter_notifiesWithCodeZeroAndIsConsumed)
{
    Make(0x44);
    QSignalSpy returned(box->GetEdit(), &QLineEdit::returnPressed);
    QTest::keyClick(box->GetEdit(), Qt::Key_Return);
    QTest::keyClick(box->GetEdit(), Qt::Key_Enter);
    QApplication::processEvents();
    EXPECT_EQ(returned.count(), 0);
    ASSERT_EQ(view.notes.size(), 2u);
    EXPECT_EQ(view.notes[0], (std::pair<unsigned, int>{5006, kBrowseNotifyEnter}));
}

TEST_F(BrowseButtonTest, Focus_selectsTheWholeAddressAndLeavingPutsTheCaretAtTheEnd)
{
    Make(0x44);
    auto* other = new QLineEdit(&view);
    other->move(0, 50);
    other->show();
    QApplication::setActiveWindow(&view);
    box->GetEdit()->setText(QStringLiteral("http://example.com/page"));

    // Any entry selects (the edit on its own selects only for Tab).
    box->setFocus(Qt::OtherFocusReason);  // the box passes the focus to its edit
    QApplication::processEvents();
    EXPECT_TRUE(box->GetEdit()->hasFocus());
    EXPECT_EQ(box->GetEdit()->selectedText(), QStringLiteral("http://example.com/page"));
    EXPECT_TRUE(box->IsEditSelected());

    box->GetEdit()->setCursorPosition(3);
    other->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(box->GetEdit()->hasSelectedText());
    EXPECT_EQ(box->GetEdit()->cursorPosition(), 23);
    EXPECT_FALSE(box->IsEditSelected());
}

TEST_F(BrowseButtonTest, Disabled_disablesTheEdit)
{
    Make(0x44);
    box->setEnabled(false);
    EXPECT_FALSE(box->GetEdit()->isEnabled());
    box->setEnabled(true);
    EXPECT_TRUE(box->GetEdit()->isEnabled());
}

TEST(BrowseButtonForm, ControlMadeWithoutCreateSetsItselfUpWhenShown)
{
    QWidget form;
    auto* box = new CBrowseButton(&form);
    box->setWindowTitle(QStringLiteral("..."));
    box->setGeometry(0, 0, 200, 24);
    form.show();
    ASSERT_NE(box->GetEdit(), nullptr);
    EXPECT_EQ(QString::fromUtf16(box->GetCaption().Get()), QStringLiteral("..."));
    EXPECT_TRUE(box->windowTitle().isEmpty());
}

}  // namespace

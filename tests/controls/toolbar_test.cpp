// Toolbar buttons that host windows: sizes and placements, hiding in a vertical toolbar, the
// text kept across toolbars and passed between copies, the work view's label.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QToolBar>

#include "controls/toolbar.h"

namespace {

// Table-driven cases check the pure size and placement functions for text labels, address boxes
// and toolbar labels, then a fixture with two shown toolbars checks the hosted windows themselves.
// The hosting tests add actions to real QToolBars and often call QApplication::processEvents so
// the toolbar lays out, shows or hides its widgets before geometry or visibility is read. Text
// kept in a box button survives removal and re-adding, and typing into one box is copied to other
// buttons of the same command id. SameRect and Describe exist only to compare RECTs and print one
// when a placement differs.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

TEST(ToolBarButtonSizes, TextLabel)
{
    struct Case {
        const char* name;
        bool horizontal, hasText;
        SIZE text;
        int width;
        SIZE expect;
    };
    // Default button size, returned only when the toolbar is vertical.
    const SIZE def{39, 39};
    const Case cases[] = {
        {"empty text is exactly its width", true, false, {0, 0}, 30, {30, 39}},
        {"short text keeps the width", true, true, {20, 12}, 30, {30, 39}},
        {"long text widens by 8", true, true, {60, 12}, 30, {68, 39}},
        {"tall text heightens by 4", true, true, {10, 40}, 30, {30, 44}},
        {"vertical takes the default", false, true, {60, 12}, 30, {39, 39}},
    };
    for (const Case& c : cases) {
        const SIZE s = ToolBarSpaceSize(c.horizontal, c.hasText, c.text, c.width, def);
        EXPECT_EQ(s.cx, c.expect.cx) << c.name;
        EXPECT_EQ(s.cy, c.expect.cy) << c.name;
    }
    // The hosted window is inset 3 pixels on each side and 1 at top and bottom: 10 + 3 = 13, 40 -
    // 3 = 37, 39 - 1 = 38.
    EXPECT_TRUE(SameRect(ToolBarSpaceWindowRect(RECT{10, 0, 40, 39}), RECT{13, 1, 37, 38}));
}

TEST(ToolBarButtonSizes, AddressBox)
{
    const SIZE def{31, 31};
    struct Case {
        const char* name;
        bool invisible, horizontal, textBelow, hasText;
        SIZE expect;
    };
    // Passed a width of 500 and a text height of 14, so text below with text gives 31 + 14 = 45;
    // without text, or in a vertical toolbar, the extra height is not added.
    const Case cases[] = {
        {"invisible", true, true, false, false, {0, 0}},
        {"vertical", false, false, true, true, {31, 31}},
        {"plain", false, true, false, true, {500, 31}},
        {"text below without text", false, true, true, false, {500, 31}},
        {"text below", false, true, true, true, {500, 45}},
    };
    for (const Case& c : cases) {
        const SIZE s = CWndBoxButtonSize(c.invisible, c.horizontal, c.textBelow, c.hasText, 500, def, 14);
        EXPECT_EQ(s.cx, c.expect.cx) << c.name;
        EXPECT_EQ(s.cy, c.expect.cy) << c.name;
    }

    struct Place {
        RECT button;
        int textHeight, captionHeight;
        RECT expect;
    };
    // A 23-pixel caption is centred in the button's height less the text height: (31 - 23) / 2 = 4
    // gives 4..27, and 45 - 14 = 31 gives the same; inset 3 horizontally.
    const Place places[] = {
        {{100, 0, 600, 31}, 0, 23, {103, 4, 597, 27}},
        {{100, 0, 600, 45}, 14, 23, {103, 4, 597, 27}},
        {{100, 5, 600, 25}, 0, 23, {103, 5, 597, 28}},  // taller than the button: from its top
    };
    for (const Place& p : places) {
        const RECT r = CWndBoxWindowRect(p.button, p.textHeight, p.captionHeight);
        EXPECT_TRUE(SameRect(r, p.expect)) << Describe(r);
    }

    // Clearing either of the first two flags returns the whole button; with all three set the rect
    // is the 41-wide size centred across 501 pixels, 100 + 230 = 330 to 371, reaching down to 79.
    const RECT button{100, 10, 601, 55};
    EXPECT_TRUE(SameRect(CWndBoxInvalidateRect(button, false, true, true, SIZE{41, 14}), button));
    EXPECT_TRUE(SameRect(CWndBoxInvalidateRect(button, true, false, true, SIZE{41, 14}), button));
    EXPECT_TRUE(SameRect(CWndBoxInvalidateRect(button, true, true, true, SIZE{41, 14}), RECT{330, 10, 371, 79}));
}

TEST(ToolBarLabel, CheckMarkShowsTheIconAndOtherTextsShowAsText)
{
    // A null or empty string shows nothing, a lone check mark shows the icon, and any other text,
    // even two check marks, is drawn as text.
    EXPECT_EQ(ToolbarLabelContent(nullptr), CToolbarLabelContent::None);
    EXPECT_EQ(ToolbarLabelContent(u""), CToolbarLabelContent::None);
    EXPECT_EQ(ToolbarLabelContent(u"√"), CToolbarLabelContent::Icon);
    EXPECT_EQ(ToolbarLabelContent(u"√√"), CToolbarLabelContent::Text);
    EXPECT_EQ(ToolbarLabelContent(u"85"), CToolbarLabelContent::Text);

    QToolBar toolBar;
    toolBar.setIconSize(QSize(24, 24));
    auto* label = new CToolbarLabel(5008, u"", &toolBar);
    toolBar.addAction(label);
    QWidget* widget = toolBar.widgetForAction(label);
    ASSERT_NE(widget, nullptr);
    // An empty label still reserves 40 by 31 pixels.
    EXPECT_EQ(widget->sizeHint(), QSize(40, 31));
    EXPECT_EQ(ActionCommandId(label), 5008u);
    widget->resize(40, 31);

    // Compares only the low 24 bits, so the alpha byte of the grabbed pixels cannot spoil a match.
    auto countPixels = [widget](QRgb wanted) {
        const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF);
        return count;
    };
    QPixmap icon(16, 16);
    icon.fill(QColor(255, 0, 0));
    CToolbarLabel::SetCheckIcon(icon);
    QFont font = widget->font();
    font.setPixelSize(20);
    font.setBold(true);
    CToolbarLabel::SetLabelFont(&font);

    label->SetLabelText(u"√");
    // Exactly 256 red pixels means the 16 by 16 icon is drawn unscaled and nothing else in the
    // label is red.
    EXPECT_EQ(countPixels(qRgb(255, 0, 0)), 16 * 16);
    // Disabled by an update, the text is still drawn in the label colour.
    label->setEnabled(false);
    label->SetLabelText(u"88");
    EXPECT_EQ(countPixels(qRgb(255, 0, 0)), 0);
    // More than 10 pixels of the label colour shows the text was painted in that colour although
    // the action is disabled.
    EXPECT_GT(countPixels(ColorFromRef(CToolbarLabel::kTextColor).rgb()), 10);

    // The icon and font are static, so they are reset here so later tests do not inherit them.
    CToolbarLabel::SetLabelFont(nullptr);
    CToolbarLabel::SetCheckIcon(QPixmap());
}

class ToolBarHostTest : public ::testing::Test {
protected:
    // Two 900-wide toolbars stacked 50 pixels apart in one window; the window is shown so
    // isVisible checks reflect real state.
    void SetUp() override
    {
        window.resize(900, 200);
        first = new QToolBar(&window);
        first->setIconSize(QSize(24, 24));
        first->setGeometry(0, 0, 900, 40);
        second = new QToolBar(&window);
        second->setIconSize(QSize(24, 24));
        second->setGeometry(0, 50, 900, 40);
        window.show();
    }

    static QString BoxText(CMFCToolBarCWndBoxButton* button, QToolBar* toolBar)
    {
        auto* host = qobject_cast<CToolBarHostWidget*>(toolBar->widgetForAction(button));
        auto* box = host ? qobject_cast<CBrowseButton*>(host->HostedWindow()) : nullptr;
        return box ? box->GetEdit()->text() : QStringLiteral("<none>");
    }

    QWidget window;
    QToolBar* first = nullptr;
    QToolBar* second = nullptr;
};

TEST_F(ToolBarHostTest, TextLabel_emptyIsItsWidthAndTextWidens)
{
    auto* empty = new CMFCToolBarSpace(5600, -1, 0, 30, u"", first);
    auto* text = new CMFCToolBarSpace(5600, -1, 0, 30, u"페이지 수집", first);
    first->addAction(empty);
    first->addAction(text);
    // A space with empty text has style WS_CHILD alone.
    EXPECT_EQ(empty->GetStyle(), WS_CHILD);
    QWidget* emptyHost = first->widgetForAction(empty);
    ASSERT_NE(emptyHost, nullptr);
    EXPECT_EQ(emptyHost->sizeHint(), QSize(30, 31));
    const int textWidth = emptyHost->fontMetrics().boundingRect(QRect(), 0, QStringLiteral("페이지 수집")).width();
    // The text label widens to its bounding width plus 8 only when that exceeds the given 30.
    EXPECT_EQ(first->widgetForAction(text)->sizeHint().width(), std::max(30, textWidth + 8));
    auto* label = qobject_cast<CToolBarLabelWnd*>(text->GetHostedWindow());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Text(), QStringLiteral("페이지 수집"));
    // A default-constructed space is 150 wide.
    EXPECT_EQ(CMFCToolBarSpace().GetWidth(), 150);
    EXPECT_EQ(CMFCToolBarSpace().GetStyle(), WS_CHILD | 0x80u);
}

TEST_F(ToolBarHostTest, VerticalToolBar_hidesHostedWindows)
{
    auto* space = new CMFCToolBarSpace(5600, -1, 0, 30, u"화면", first);
    auto* box = new CMFCToolBarCWndBoxButton(5006, -1, 0x44, 500, first);
    first->addAction(space);
    first->addAction(box);
    // Lets the toolbar create and show the host widgets before visibility is checked.
    QApplication::processEvents();
    ASSERT_NE(box->GetBrowseButton(), nullptr);
    EXPECT_TRUE(box->GetBrowseButton()->isVisible());
    EXPECT_TRUE(space->GetHostedWindow()->isVisible());

    // Turning the toolbar vertical hides both hosted windows and shrinks the box's host to the 31
    // by 31 default.
    first->setOrientation(Qt::Vertical);
    QApplication::processEvents();
    EXPECT_FALSE(box->GetBrowseButton()->isVisible());
    EXPECT_FALSE(space->GetHostedWindow()->isVisible());
    EXPECT_EQ(first->widgetForAction(box)->sizeHint(), QSize(31, 31));

    // Returning to horizontal shows the browse button again.
    first->setOrientation(Qt::Horizontal);
    QApplication::processEvents();
    EXPECT_TRUE(box->GetBrowseButton()->isVisible());
}

TEST_F(ToolBarHostTest, AddressBox_hostedWithArrowStyleAndCommandId)
{
    auto* box = new CMFCToolBarCWndBoxButton(5007, -1, 4, 500, first);
    // The given style 4 is kept, with WS_CHILD and WS_VISIBLE added.
    EXPECT_EQ(box->GetStyle(), 4u | WS_CHILD | WS_VISIBLE);
    EXPECT_TRUE(IsToolBarCWndBoxButton(box));
    EXPECT_FALSE(IsToolBarCWndBoxButton(new CToolbarLabel(5009, u"", first)));
    first->addAction(box);
    CBrowseButton* browse = box->GetBrowseButton();
    ASSERT_NE(browse, nullptr);
    // The hosted browse button carries the arrow caption, the button's command id and a read-only
    // edit.
    EXPECT_EQ(QString::fromUtf16(browse->GetCaption().Get()), QStringLiteral("▼"));
    EXPECT_EQ(browse->GetId(), 5007u);
    EXPECT_TRUE(browse->GetEdit()->isReadOnly());
    QWidget* host = first->widgetForAction(box);
    EXPECT_EQ(host->sizeHint(), QSize(500, 31));
    QApplication::processEvents();  // the toolbar lays its buttons out
    EXPECT_EQ(host->width(), 500);
    EXPECT_EQ(browse->geometry().left(), 3);
    // 3 pixels from the left and 500 - 2 * 3 = 494 wide, the same inset as CWndBoxWindowRect.
    EXPECT_EQ(browse->geometry().width(), 494);

    // The owner widens the box: the window follows.
    box->SetWidth(640);
    // SetWidth changes the host's size hint straight away.
    EXPECT_EQ(host->sizeHint().width(), 640);

    // An update that disables the button disables the box.
    box->setEnabled(false);
    EXPECT_FALSE(browse->isEnabled());
}

TEST_F(ToolBarHostTest, MovingToAnotherToolBar_recreatesTheBoxAndKeepsItsText)
{
    // Parented to the window, so removeAction leaves the button alive to be added again.
    auto* box = new CMFCToolBarCWndBoxButton(5006, -1, 0x44, 500, &window);
    first->addAction(box);
    box->GetBrowseButton()->GetEdit()->setText(QStringLiteral("http://example.com/"));
    first->removeAction(box);
    QApplication::processEvents();
    // After removal the button still reports the text typed into its old window.
    EXPECT_EQ(QString::fromUtf16(box->GetContents().Get()), QStringLiteral("http://example.com/"));
    second->addAction(box);
    // The window recreated in the second toolbar starts with the kept text.
    EXPECT_EQ(BoxText(box, second), QStringLiteral("http://example.com/"));
}

TEST_F(ToolBarHostTest, TypingInOneCopy_updatesTheOthersOfTheSameIdWithoutEcho)
{
    auto* one = new CMFCToolBarCWndBoxButton(5006, -1, 0x44, 300, &window);
    auto* copy = new CMFCToolBarCWndBoxButton(5006, -1, 0x44, 300, &window);
    // Same style and width but id 5007, so it must not receive the typed text.
    auto* otherId = new CMFCToolBarCWndBoxButton(5007, -1, 0x44, 300, &window);
    first->addAction(one);
    second->addAction(copy);
    second->addAction(otherId);
    CColoredEdit* typed = one->GetBrowseButton()->GetEdit();
    QSignalSpy typedChanges(typed, &QLineEdit::textChanged);
    QSignalSpy copyChanges(copy->GetBrowseButton()->GetEdit(), &QLineEdit::textChanged);

    typed->setFocus();
    // Typing into the focused edit triggers the copy to every button with id 5006.
    typed->insert(QStringLiteral("abc"));
    EXPECT_EQ(BoxText(copy, second), QStringLiteral("abc"));
    EXPECT_EQ(QString::fromUtf16(copy->GetContents().Get()), QStringLiteral("abc"));
    EXPECT_EQ(BoxText(otherId, second), QString());
    // A single change each shows the copy into the other box did not send the text back to the
    // first.
    EXPECT_EQ(typedChanges.count(), 1);  // nothing came back
    EXPECT_EQ(copyChanges.count(), 1);

    // Text set through SetContents goes into the window without passing further.
    copy->SetContents(u"set");
    EXPECT_EQ(BoxText(copy, second), QStringLiteral("set"));
    EXPECT_EQ(typed->text(), QStringLiteral("abc"));
}

TEST_F(ToolBarHostTest, ReplaceAndInsert_keepTheButtonOrder)
{
    // Four plain commands at indexes 0 to 3; the last carries the address id 5006.
    AddToolBarCommand(first, 5000, u"back");
    AddToolBarCommand(first, 5001, u"forward");
    AddToolBarCommand(first, 5002, u"reload");
    AddToolBarCommand(first, 5006, u"address");
    auto* box = new CMFCToolBarCWndBoxButton(5006, -1, 0x44, 500, first);
    // The box takes the place of the command with id 5006 and its index 3 is returned; an id not
    // on the toolbar gives -1.
    EXPECT_EQ(ReplaceToolBarButton(first, 5006, box), 3);
    EXPECT_EQ(ReplaceToolBarButton(first, 4242, box), -1);
    // Inserting at index 3 puts the label before the box, which moves to the end.
    InsertToolBarButton(first, new CToolbarLabel(5008, u"", first), 3);
    std::vector<unsigned> ids;
    for (QAction* action : first->actions())
        ids.push_back(ActionCommandId(action));
    EXPECT_EQ(ids, (std::vector<unsigned>{5000, 5001, 5002, 5008, 5006}));
    EXPECT_TRUE(IsToolBarCWndBoxButton(first->actions().last()));
}

}  // namespace

/*
 * Tests two layout helpers for dialogs. LayoutTargetRect and CControlLayout move or stretch child
 * controls by how far their owner has grown since Capture, and CControlLayout::OnSize computes
 * every place from the captured rectangles rather than from the last one. FitControlsToText widens
 * controls whose text does not fit, pushes the columns to their right over, and grows a fixed-size
 * dialog by the same amount. Controls can be named by pointer or by an id set with SetControlId,
 * and an id reaches a control nested inside another child.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/controllayout.h"
#include "platform/ddx.h"

namespace {

// RECT has no equality of its own, so the table test compares the four edges here; a failure
// message prints the fields itself.
bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(ControlLayout, targetRectangleFollowsTheAnchorFlags)
{
    // Every case shifts this rectangle by 30 across and -5 down, so moving on x gives left
    // 10+30=40 and right 110+30=140.
    const RECT initial{10, 20, 110, 50};
    struct Case {
        bool moveX, moveY, sizeX, sizeY;
        RECT expected;
    };
    // Setting both the move and the size flag on one axis leaves that axis as it was, as the
    // third, sixth and seventh rows show; the last row mixes a move on x with a size on y.
    const Case cases[] = {
        {false, false, false, false, {10, 20, 110, 50}},
        {true, false, false, false, {40, 20, 140, 50}},
        {false, false, true, false, {10, 20, 140, 50}},
        {true, false, true, false, {10, 20, 110, 50}},  // both: position and width kept
        {false, true, false, false, {10, 15, 110, 45}},
        {false, false, false, true, {10, 20, 110, 45}},
        {false, true, false, true, {10, 20, 110, 50}},
        {true, false, false, true, {40, 20, 140, 45}},
    };
    for (const Case& c : cases) {
        const RECT r = LayoutTargetRect(initial, 30, -5, c.moveX, c.moveY, c.sizeX, c.sizeY);
        EXPECT_TRUE(r == c.expected) << c.moveX << c.moveY << c.sizeX << c.sizeY << ": " << r.left << "," << r.top
                                     << "," << r.right << "," << r.bottom;
    }
}

TEST(ControlLayout, onSizeMovesControlsFromTheirCapturedPlaces)
{
    QWidget owner;
    owner.resize(400, 300);
    auto* button = new QWidget(&owner);
    button->setGeometry(300, 260, 80, 24);
    auto* list = new QWidget(&owner);
    list->setGeometry(10, 10, 380, 240);
    auto* panel = new QWidget(&owner);
    panel->setGeometry(20, 30, 200, 100);
    auto* nested = new QWidget(panel);  // found by id, inside another child
    nested->setGeometry(5, 5, 50, 20);
    SetControlId(nested, 1001);

    // Add only records the anchor flags; Capture must come after every Add and before OnSize,
    // since it takes the reference size and the places that OnSize works from.
    CControlLayout layout(&owner);
    layout.Add(button, true, true, false, false);
    layout.Add(list, false, false, true, true);
    layout.Add(1001, true, false, false, false);
    layout.Capture();

    // The owner grows by 100 across and 50 down: the button moves to 300+100 and 260+50, the list
    // stretches to 380+100 by 240+50, and the nested control moves only across, to 5+100 inside
    // its panel.
    owner.resize(500, 350);
    layout.OnSize(SIZE_RESTORED, 500, 350);
    EXPECT_EQ(button->geometry(), QRect(400, 310, 80, 24));
    EXPECT_EQ(list->geometry(), QRect(10, 10, 480, 290));
    EXPECT_EQ(nested->geometry(), QRect(105, 5, 50, 20));

    // A minimize reports a zero size, and OnSize leaves the controls where they are instead of
    // squeezing them to it.
    layout.OnSize(SIZE_MINIMIZED, 0, 0);
    EXPECT_EQ(button->geometry(), QRect(400, 310, 80, 24));

    // Back at the reference size everything is where it was captured.
    layout.OnSize(SIZE_RESTORED, 400, 300);
    EXPECT_EQ(button->geometry(), QRect(300, 260, 80, 24));
    EXPECT_EQ(list->geometry(), QRect(10, 10, 380, 240));
}

// A template dialog: a label before an edit, a check box and a group with a radio-like check box
// on the next row, a button at the right; every text given its need in pixels by the test.
TEST(FitControlsToText, opensColumnsWhereTextsNeedRoom)
{
    struct Case {
        const char* name;
        const char* label;  // at 10, 10, 60 x 16, the edit at 50
        const char* check;  // at 50, 40, 60 x 16, the group at 120
        // A value of -1 in the expected columns means the case accepts any growth or any place
        // there, as long as the invariants below hold.
        int grown;
        int editLeft, checkWidth, groupLeft, groupWidth, buttonLeft;
    };
    const Case cases[] = {
        {"everything fits", "a", "b", 0, 50, 60, 120, 100, 230},
        {"label runs into the edit", "a much longer label text", "b", -1, -1, 60, -1, 100, -1},
        {"check box wider than its place", "a", "a much longer check box text", -1, 50, -1, -1, 100, -1},
    };
    for (const Case& c : cases) {
        QWidget dialog;
        dialog.setFixedSize(300, 100);
        auto* label = new QLabel(QString::fromUtf8(c.label), &dialog);
        label->setGeometry(10, 10, 60, 16);
        auto* edit = new QLineEdit(&dialog);
        edit->setGeometry(50, 8, 160, 20);
        auto* check = new QCheckBox(QString::fromUtf8(c.check), &dialog);
        check->setGeometry(50, 40, 60, 16);
        auto* group = new QGroupBox(QStringLiteral("g"), &dialog);
        group->setGeometry(120, 36, 100, 40);
        auto* inner = new QCheckBox(QStringLiteral("x"), &dialog);
        inner->setGeometry(130, 50, 40, 16);
        auto* button = new QPushButton(QStringLiteral("b"), &dialog);
        button->setGeometry(230, 8, 60, 22);

        const int labelNeed = TextNeedOfControl(label);
        const int checkNeed = TextNeedOfControl(check);
        // The 4 is the gap in pixels kept between a text and the next control, as the checks
        // against labelNeed and checkNeed below show.
        const int grown = FitControlsToText(&dialog, 4);
        EXPECT_EQ(dialog.width(), 300 + grown) << c.name;
        // The dialog stays fixed in size, only at its new width.
        EXPECT_EQ(dialog.minimumWidth(), dialog.maximumWidth()) << c.name;
        if (c.grown >= 0) {
            EXPECT_EQ(grown, c.grown) << c.name;
        } else {
            EXPECT_GT(grown, 0) << c.name;
        }
        // Every text has its room and keeps clear of its neighbour.
        EXPECT_LE(label->x() + labelNeed + 4, edit->x()) << c.name;
        EXPECT_GE(check->width(), checkNeed) << c.name;
        EXPECT_LE(check->x() + checkNeed + 4, group->x()) << c.name;
        // Columns keep their alignment: the check box stays under the edit, the inner box in its
        // group, the button right of the edit.
        EXPECT_EQ(check->x(), edit->x()) << c.name;
        EXPECT_TRUE(group->geometry().contains(inner->geometry())) << c.name;
        EXPECT_LE(edit->x() + edit->width(), button->x()) << c.name;
        // The button's right edge keeps its distance of 10 from the dialog's right side (230+60 =
        // 300-10), so the button moves by exactly the growth.
        EXPECT_EQ(button->x() + button->width(), dialog.width() - 10) << c.name;
        if (c.editLeft >= 0) {
            EXPECT_EQ(edit->x(), c.editLeft) << c.name;
        }
        if (c.checkWidth >= 0) {
            EXPECT_EQ(check->width(), c.checkWidth) << c.name;
        }
        if (c.groupLeft >= 0) {
            EXPECT_EQ(group->x(), c.groupLeft) << c.name;
        }
        // The group is only moved, never widened: every case expects its width of 100.
        EXPECT_EQ(group->width(), c.groupWidth) << c.name;
        if (c.buttonLeft >= 0) {
            EXPECT_EQ(button->x(), c.buttonLeft) << c.name;
        }
    }
}

TEST(FitControlsToText, leavesLaidOutDialogsAlone)
{
    QWidget dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("a much longer label text than its place"), &dialog);
    layout->addWidget(label);
    label->setGeometry(0, 0, 10, 10);
    // A dialog with a layout manager is left for that layout to size, so nothing grows and the
    // label keeps its width of 10.
    EXPECT_EQ(FitControlsToText(&dialog, 4), 0);
    EXPECT_EQ(label->width(), 10);
}


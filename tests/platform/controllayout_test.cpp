#include <gtest/gtest.h>

#include <QWidget>

#include "platform/controllayout.h"
#include "platform/ddx.h"

namespace {

bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(ControlLayout, targetRectangleFollowsTheAnchorFlags)
{
    const RECT initial{10, 20, 110, 50};
    struct Case {
        bool moveX, moveY, sizeX, sizeY;
        RECT expected;
    };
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

    CControlLayout layout(&owner);
    layout.Add(button, true, true, false, false);
    layout.Add(list, false, false, true, true);
    layout.Add(1001, true, false, false, false);
    layout.Capture();

    owner.resize(500, 350);
    layout.OnSize(SIZE_RESTORED, 500, 350);
    EXPECT_EQ(button->geometry(), QRect(400, 310, 80, 24));
    EXPECT_EQ(list->geometry(), QRect(10, 10, 480, 290));
    EXPECT_EQ(nested->geometry(), QRect(105, 5, 50, 20));

    layout.OnSize(SIZE_MINIMIZED, 0, 0);
    EXPECT_EQ(button->geometry(), QRect(400, 310, 80, 24));

    // Back at the reference size everything is where it was captured.
    layout.OnSize(SIZE_RESTORED, 400, 300);
    EXPECT_EQ(button->geometry(), QRect(300, 260, 80, 24));
    EXPECT_EQ(list->geometry(), QRect(10, 10, 380, 240));
}

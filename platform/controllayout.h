// Keeps a resizable window's controls anchored: each control moves or stretches with the
// owner's size change, horizontally and vertically, from where it stood when captured.
#pragma once

#include <cstdint>

#include <QPointer>
#include <QWidget>

class QPushButton;

#include "foundation/arrays.h"
#include "foundation/geometry.h"

// Size types of a resize.
constexpr int SIZE_RESTORED = 0;
constexpr int SIZE_MINIMIZED = 1;
constexpr int SIZE_MAXIMIZED = 2;

// Where a control of initial rectangle goes when its owner has grown by dx, dy: per axis the
// rectangle moves when only the move flag is set, its far edge moves when only the size flag is
// set, and it stays when both or neither are set.
RECT LayoutTargetRect(const RECT& initial, int dx, int dy, bool moveX, bool moveY, bool sizeX, bool sizeY);

struct CControlLayoutItem {
    RECT initial;                // in the owner's client coordinates
    QPointer<QWidget> control;   // may be null: then the control is found by id
    int id;
    uint8_t moveX;
    uint8_t moveY;
    uint8_t sizeX;
    uint8_t sizeY;
    RECT current;
};
// QPointer is a pair of plain pointers into a shared block; its bytes may move.
template <>
struct KstIsRelocatable<CControlLayoutItem> : std::true_type {};

class CControlLayout {
public:
    explicit CControlLayout(QWidget* owner = nullptr) : m_owner(owner), m_items(100) {}

    void SetOwner(QWidget* owner) { m_owner = owner; }
    QWidget* GetOwner() const { return m_owner; }

    // Adds a control (a descendant of the owner); false without one.
    bool Add(QWidget* control, bool moveX, bool moveY, bool sizeX, bool sizeY);
    // Adds the owner's control of that id (see SetControlId in platform/ddx.h).
    bool Add(int id, bool moveX, bool moveY, bool sizeX, bool sizeY);
    // Takes the reference rectangle (the given one, else the owner's client rectangle) and every
    // control's present rectangle as its initial one.
    void Capture(const RECT* reference = nullptr);
    // Moves the controls for the owner's new client size; nothing when minimised.
    void OnSize(int sizeType, int width, int height);

    int GetCount() const { return m_items.GetCount(); }
    const CControlLayoutItem& GetItem(int index) const { return m_items[index]; }
    const RECT& GetReference() const { return m_reference; }

private:
    QWidget* ControlOf(const CControlLayoutItem& item) const;

    QPointer<QWidget> m_owner;
    CGrowArray<CControlLayoutItem> m_items;
    RECT m_reference{0, 0, 0, 0};
};

// A control's rectangle in the owner's client coordinates, and placing it there.
RECT ControlRectInOwner(const QWidget* owner, const QWidget* control);
void MoveControlInOwner(const QWidget* owner, QWidget* control, const RECT& rect);

// The width a control needs to show its whole text in its font (a label's, a button's, a check
// box's or a group box's title, without the mnemonic marks), or -1 for a control without text.
int TextNeedOfControl(const QWidget* control);

// Fits the controls of a dialog placed from its template (no layout) to their texts: a control
// whose text needs more room than its template size, or runs into a control to its right on the
// same row, gets that room by opening a column at that place: everything right of it moves and
// whatever spans it (group boxes, edits over several rows) widens. The dialog grows by the sum.
// gap: the room kept before a neighbour. Returns the growth in width (0 for a laid-out dialog).
int FitControlsToText(QWidget* dialog, int gap);

// Lets a push button in a layout shrink to its text (TextNeedOfControl) when room is short,
// below the style's least button width; with room it keeps its usual size.
void LetButtonShrinkToText(QPushButton* button);

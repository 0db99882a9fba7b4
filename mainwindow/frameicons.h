// The pictures the main frame loads when it is created: its own icon, the check marks of the
// lists and of the work views' "already saved" label, and the images of the main toolbar's
// commands. The program draws them itself; each is a distinct picture.
#pragma once

#include <QIcon>
#include <QPixmap>

// Icon ids.
constexpr unsigned kIconFrame = 702;      // the frame's icon, also the dialogs'
constexpr unsigned kIconChecked = 806;    // a box with a grey check mark (selected list row)
constexpr unsigned kIconUnchecked = 807;  // an empty box
constexpr unsigned kIconMixed = 808;      // a box holding a filled grey square (some selected)
constexpr unsigned kIconCheck = 900;      // the check mark of a work view's label ("√")

// Size of the main toolbar's images.
constexpr int kFrameToolbarImageSize = 32;

// The picture of an icon id above (16 x 16; the frame icon 32 x 32); null for another id.
QPixmap DrawFrameIcon(unsigned id);
// The 32 x 32 image of a main-toolbar command; null for a command without one.
QPixmap DrawToolbarImage(unsigned commandId);

// Draws every icon once and hands the check mark to the work views' labels. Called by the main
// frame's creation.
void LoadFrameIcons();
// An icon loaded by LoadFrameIcons (null before, or for an unknown id).
const QPixmap& FrameIcon(unsigned id);

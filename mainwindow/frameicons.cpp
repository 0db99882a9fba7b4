/*
 * Paints the frame's icons and toolbar images in code with QPainter, on transparent pixmaps, using
 * a few shared colours and shape helpers. DrawFrameIcon and DrawToolbarImage each return a fresh
 * pixmap, or a null one for an id they do not draw. LoadFrameIcons fills a process-wide map once
 * and hands the check-mark pictures to the toolbar label and tree list classes. FrameIcon reads
 * that map, so it returns a null pixmap until LoadFrameIcons has run.
 */
#include "mainwindow/frameicons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <map>

#include "controls/toolbar.h"
#include "controls/treelist.h"

namespace {

const QColor kInk(40, 40, 40);
const QColor kGrey(128, 128, 128);
const QColor kPaper(255, 255, 255);
const QColor kBlue(30, 90, 170);
const QColor kGreen(20, 140, 60);
const QColor kAmber(220, 150, 30);

// Starts every picture fully transparent, so only the drawn shapes show.
QPixmap Blank(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A 16 x 16 box of the list check marks.
void Box(QPainter& p)
{
    // With a 1-pixel pen the outline covers pixels 2 to 13 of the 16-pixel image, leaving a
    // 2-pixel margin on each side.
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(2, 2, 11, 11);
}

// A sheet of paper with a folded corner over most of a 32 x 32 image.
void Sheet(QPainter& p, int dx = 0, int dy = 0)
{
    // dx and dy shift the whole outline, which lets 2003 and 33786 draw offset or stacked sheets.
    // The folded corner is the diagonal from (20,3) to (26,9).
    QPainterPath sheet;
    sheet.moveTo(6 + dx, 3 + dy);
    sheet.lineTo(20 + dx, 3 + dy);
    sheet.lineTo(26 + dx, 9 + dy);
    sheet.lineTo(26 + dx, 29 + dy);
    sheet.lineTo(6 + dx, 29 + dy);
    sheet.closeSubpath();
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawPath(sheet);
    // The fold line is drawn after the filled body, so it stays visible on top.
    p.drawPolyline(QPolygonF({QPointF(20 + dx, 3 + dy), QPointF(20 + dx, 9 + dy), QPointF(26 + dx, 9 + dy)}));
}

void CheckStroke(QPainter& p, const QColor& colour, qreal width, QPointF a, QPointF b, QPointF c)
{
    // Round caps and joins soften the two ends and the bend of the three-point mark.
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({a, b, c}));
}

void Label(QPainter& p, const QString& text, const QColor& colour, int pixelSize)
{
    // The size is set in pixels, so the text keeps a fixed size against the 32-pixel square.
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    // The text is centred in the whole 32 x 32 square, whatever its length.
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, text);
}

// The coordinates assume a 32 x 32 image, and an id that is not listed draws nothing.
void DrawToolbar(QPainter& p, unsigned id)
{
    switch (id) {
    case 57600:  // new project: a sheet with a plus
        Sheet(p);
        p.setPen(QPen(kGreen, 3));
        p.drawLine(16, 13, 16, 25);
        p.drawLine(10, 19, 22, 19);
        break;
    case 57601: {  // open: a folder
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kAmber);
        QPainterPath folder;
        folder.moveTo(3, 8);
        folder.lineTo(12, 8);
        folder.lineTo(15, 11);
        folder.lineTo(29, 11);
        folder.lineTo(29, 27);
        folder.lineTo(3, 27);
        folder.closeSubpath();
        p.drawPath(folder);
        // The lighter front flap is painted after the back, so it overlaps it.
        p.setBrush(kAmber.lighter(130));
        p.drawPolygon(QPolygonF({QPointF(6, 15), QPointF(31, 15), QPointF(28, 27), QPointF(3, 27)}));
        break;
    }
    case 57603:  // save: a disk
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
        p.setBrush(kPaper);
        p.drawRect(QRectF(9, 4, 14, 9));
        p.drawRect(QRectF(8, 18, 16, 10));
        break;
    case 33785:  // saved-page list: rows with check boxes
        // Three rows at y = 5, 14 and 23, each a 7 x 7 box with a check mark and a line to its
        // right.
        for (int row = 0; row < 3; ++row) {
            const int y = 5 + row * 9;
            p.setPen(QPen(kInk, 1.5));
            p.setBrush(kPaper);
            p.drawRect(3, y, 7, 7);
            CheckStroke(p, kGreen, 2, QPointF(4, y + 4), QPointF(6, y + 6), QPointF(9, y + 1));
            p.setPen(QPen(kInk, 2));
            p.drawLine(14, y + 4, 29, y + 4);
        }
        break;
    case 33781:  // live page: a globe
        p.setPen(QPen(kBlue, 2));
        p.setBrush(QColor(210, 230, 250));
        p.drawEllipse(QRectF(4, 4, 24, 24));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(11, 4, 10, 24));
        p.drawLine(4, 16, 28, 16);
        p.drawLine(6, 10, 26, 10);
        p.drawLine(6, 22, 26, 22);
        break;
    case 33782:  // saved page: a sheet with a check mark
        Sheet(p);
        CheckStroke(p, kGreen, 3, QPointF(10, 18), QPointF(15, 23), QPointF(23, 12));
        break;
    case 33788:  // make a report: a sheet with bars
        Sheet(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRect(10, 19, 3, 7);
        p.drawRect(15, 14, 3, 12);
        p.drawRect(20, 17, 3, 9);
        break;
    case 33786:  // open a report: a sheet under a magnifier
        Sheet(p, -2, 0);
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(210, 230, 250));
        p.drawEllipse(QRectF(14, 14, 10, 10));
        p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(23, 23, 29, 29);
        break;
    case 2002:  // collect pages: linked nodes
        p.setPen(QPen(kInk, 1.5));
        p.drawLine(16, 8, 7, 24);
        p.drawLine(16, 8, 25, 24);
        p.drawLine(7, 24, 25, 24);
        p.setBrush(kAmber);
        p.drawEllipse(QRectF(11, 3, 10, 10));
        p.drawEllipse(QRectF(2, 19, 10, 10));
        p.drawEllipse(QRectF(20, 19, 10, 10));
        break;
    case 2003:  // save pages together: stacked sheets with a down arrow
        // The back sheet is drawn first and the second sheet covers it; the arrow then goes on top
        // of both.
        Sheet(p, 3, -1);
        Sheet(p, -2, 1);
        p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(14, 11, 14, 24);
        p.drawLine(14, 24, 9, 19);
        p.drawLine(14, 24, 19, 19);
        break;
    case 2005:  // HTML validator
        Label(p, QStringLiteral("</>"), kBlue, 12);
        break;
    case 2006:  // CSS validator
        Label(p, QStringLiteral("{ }"), kGreen, 14);
        break;
    case 33791: {  // settings: a gear
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kGrey);
        QPainterPath gear;
        // Eight 6 x 7 teeth are each turned by 45 degrees about the centre (16,16). Each tooth
        // spans radius 7 to 14, so 4 pixels stick out past the radius-10 disc.
        for (int i = 0; i < 8; ++i) {
            QTransform turn;
            turn.translate(16, 16);
            turn.rotate(i * 45.0);
            gear.addPolygon(turn.map(QPolygonF(QRectF(-3, -14, 6, 7))));
        }
        gear.addEllipse(QPointF(16, 16), 10, 10);
        // simplified merges the overlapping teeth and the disc into one outline, so no inner edges
        // are stroked.
        p.drawPath(gear.simplified());
        p.setBrush(kPaper);
        // The white hub is painted over the merged gear.
        p.drawEllipse(QPointF(16, 16), 4, 4);
        break;
    }
    case 2001:  // the guideline: a book
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kBlue);
        p.drawRect(QRectF(6, 4, 20, 24));
        p.setBrush(kPaper);
        p.drawRect(QRectF(9, 24, 17, 4));
        // The letter is centred on the whole image, not on the book's cover.
        Label(p, QStringLiteral("K"), kPaper, 13);
        break;
    default:
        break;
    }
}

// One map serves the whole run: LoadFrameIcons fills it and FrameIcon reads it. std::map keeps
// references to its values valid for as long as their entries stay.
std::map<unsigned, QPixmap>& Loaded()
{
    static std::map<unsigned, QPixmap> icons;
    return icons;
}

}  // namespace

QPixmap DrawFrameIcon(unsigned id)
{
    // Only the frame icon is 32 pixels. Antialiasing is used only for it and the check mark; the
    // boxes and the square keep hard pixel edges.
    const int size = id == kIconFrame ? 32 : 16;
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, id == kIconFrame || id == kIconCheck);
    switch (id) {
    case kIconFrame:
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        CheckStroke(p, kPaper, 3.5, QPointF(8, 17), QPointF(14, 23), QPointF(25, 9));
        break;
    case kIconChecked:
        Box(p);
        CheckStroke(p, kGrey, 2, QPointF(4, 8), QPointF(7, 11), QPointF(12, 4));
        break;
    case kIconUnchecked:
        Box(p);
        break;
    case kIconMixed:
        Box(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kGrey);
        p.drawRect(5, 5, 6, 6);
        break;
    case kIconCheck:
        CheckStroke(p, kGreen, 2.5, QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5));
        break;
    default:
        // Painting on the unused blank pixmap is ended before a null pixmap is returned in its
        // place.
        p.end();
        return QPixmap();
    }
    return pixmap;
}

QPixmap DrawToolbarImage(unsigned commandId)
{
    static const unsigned kCommands[] = {57600, 57601, 57603, 33785, 33781, 33782, 33788,
                                         33786, 2002,  2003,  2005,  2006,  33791, 2001};
    // Looks the id up in the same ids DrawToolbar handles, so an unknown command returns null
    // without drawing.
    bool known = false;
    for (unsigned id : kCommands)
        known = known || id == commandId;
    if (!known)
        return QPixmap();
    QPixmap pixmap = Blank(kFrameToolbarImageSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawToolbar(p, commandId);
    return pixmap;
}

void LoadFrameIcons()
{
    std::map<unsigned, QPixmap>& icons = Loaded();
    // The pictures are drawn only once. Later calls reuse them but still pass them to the label
    // and list classes.
    if (icons.empty()) {
        for (unsigned id : {kIconFrame, kIconChecked, kIconUnchecked, kIconMixed, kIconCheck})
            icons[id] = DrawFrameIcon(id);
    }
    // All five ids were stored above, so operator[] here only reads and inserts nothing.
    CToolbarLabel::SetCheckIcon(icons[kIconCheck]);
    CTreeListWnd::SetCheckMarkIcons(icons[kIconChecked], icons[kIconUnchecked], icons[kIconMixed]);
}

const QPixmap& FrameIcon(unsigned id)
{
    // find does not insert. An unknown id, or a call before loading, therefore returns this static
    // null pixmap, which lives for the whole run.
    static const QPixmap none;
    const auto it = Loaded().find(id);
    return it == Loaded().end() ? none : it->second;
}

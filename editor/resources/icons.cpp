/*
 * Draws the program's pictures with QPainter instead of loading image files. Coordinates in the
 * quaver and the button pictures are fractions of the side length, so one drawing serves any size.
 * Both public functions start from a transparent pixmap and paint over it. The two helpers use
 * whatever painter they are handed, and the caller must mind the pen and brush they find or leave
 * behind.
 */
#include "editor/resources/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace editor {
namespace {

// Added to a button id to ask for its grey form: 21205 is the disabled picture of 1205.
constexpr int kDisabled = 20000;

// Leaves the painter with no pen and with `ink` as its brush, so a caller that draws more
// afterwards must set its own.
void Quaver(QPainter& p, double s, const QColor& ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The tilt belongs to the note head alone. Without the save and restore, the stem and flag
    // would be shifted and rotated too.
    p.save();
    p.translate(s * 0.36, s * 0.74);
    p.rotate(-22);
    p.drawEllipse(QPointF(0, 0), s * 0.17, s * 0.12);
    p.restore();
    p.drawRect(QRectF(s * 0.47, s * 0.14, s * 0.07, s * 0.60));
    QPainterPath flag;
    // The flag starts at 0.54, the stem's right edge (0.47 + 0.07), so the two shapes join without
    // a gap.
    flag.moveTo(s * 0.54, s * 0.14);
    flag.cubicTo(s * 0.60, s * 0.32, s * 0.84, s * 0.34, s * 0.74, s * 0.58);
    flag.cubicTo(s * 0.78, s * 0.40, s * 0.64, s * 0.36, s * 0.54, s * 0.32);
    flag.closeSubpath();
    p.drawPath(flag);
}

// Fills with the current brush; an outline appears only if the caller has left a pen set.
void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c) {
    QPolygonF poly;
    poly << a << b << c;
    p.drawPolygon(poly);
}

} // namespace

QIcon ProgramIcon() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 110), 2));
    p.setBrush(QColor(214, 226, 246));
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 10, 10);
    Quaver(p, 64, QColor(30, 40, 80));
    // Painting must be finished before the pixmap is handed on to the icon.
    p.end();
    return QIcon(pm);
}

// Splits the id into a picture and a disabled flag, then paints the picture through `ink`, which
// swaps its colour for grey when disabled.
QPixmap PanelIcon(int id, int size) {
    const bool disabled = id > kDisabled;
    const int base = disabled ? id - kDisabled : id;
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QColor grey(150, 150, 150);
    auto ink = [&](QColor c) { return disabled ? grey : c; };
    p.setPen(Qt::NoPen);
    switch (base) {
    case 1205: // record
        p.setBrush(ink(QColor(200, 30, 30)));
        p.drawEllipse(QPointF(s / 2, s / 2), s * 0.28, s * 0.28);
        break;
    case 1206: // play
        p.setBrush(ink(QColor(20, 130, 40)));
        Triangle(p, {s * 0.30, s * 0.20}, {s * 0.30, s * 0.80}, {s * 0.80, s * 0.50});
        break;
    case 1209: // stop (the play button while running)
        p.setBrush(ink(QColor(40, 40, 40)));
        p.drawRect(QRectF(s * 0.26, s * 0.26, s * 0.48, s * 0.48));
        break;
    case 1208: // rewind
        p.setBrush(ink(QColor(30, 60, 140)));
        p.drawRect(QRectF(s * 0.16, s * 0.24, s * 0.08, s * 0.52));
        Triangle(p, {s * 0.24, s * 0.50}, {s * 0.54, s * 0.24}, {s * 0.54, s * 0.76});
        Triangle(p, {s * 0.52, s * 0.50}, {s * 0.82, s * 0.24}, {s * 0.82, s * 0.76});
        break;
    case 1210: // fast forward
        p.setBrush(ink(QColor(30, 60, 140)));
        Triangle(p, {s * 0.16, s * 0.24}, {s * 0.16, s * 0.76}, {s * 0.48, s * 0.50});
        Triangle(p, {s * 0.46, s * 0.24}, {s * 0.46, s * 0.76}, {s * 0.78, s * 0.50});
        p.drawRect(QRectF(s * 0.78, s * 0.24, s * 0.07, s * 0.52));
        break;
    case 600: { // the event list: lines of a list
        p.setBrush(ink(QColor(60, 60, 60)));
        for (int i = 0; i < 4; ++i) {
            p.drawRect(QRectF(s * 0.18, s * (0.22 + i * 0.16), s * 0.10, s * 0.08));
            p.drawRect(QRectF(s * 0.34, s * (0.22 + i * 0.16), s * 0.48, s * 0.08));
        }
        break;
    }
    case 601: { // the piano roll: keys
        p.setPen(QPen(ink(QColor(60, 60, 60)), 1));
        // The white keys and the help button's question mark stay white when disabled; only the
        // colours passed through `ink` turn grey.
        p.setBrush(Qt::white);
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(s * (0.14 + i * 0.18), s * 0.2, s * 0.18, s * 0.6));
        p.setPen(Qt::NoPen);
        p.setBrush(ink(QColor(30, 30, 30)));
        // Each black key straddles the right edge of white key i: for i = 0 it spans 0.26 to 0.36
        // around the edge at 0.32. Skipping 2 gives the gap a keyboard has between E and F.
        for (int i : {0, 1, 3})
            p.drawRect(QRectF(s * (0.26 + i * 0.18), s * 0.2, s * 0.10, s * 0.36));
        break;
    }
    case 801: { // help
        p.setBrush(ink(QColor(30, 90, 170)));
        p.drawEllipse(QPointF(s / 2, s / 2), s * 0.34, s * 0.34);
        QFont f;
        f.setBold(true);
        f.setPixelSize(int(s * 0.48));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, "?");
        break;
    }
    default:
        return QPixmap();
    }
    p.end();
    return pm;
}

} // namespace editor

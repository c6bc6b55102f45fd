// Places widgets by dialog units (a quarter of the average character width across, an eighth of
// the character height down), so that the windows keep their templates' proportions in any font.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QWidget>

namespace player {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        QFontMetrics fm(font);
        x_ = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 26) /
             52;
        y_ = fm.height();
    }
    int X(int dx) const { return dx * x_ / 4; }
    int Y(int dy) const { return dy * y_ / 8; }
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }
    // Puts `w` at the given place and tags it with its control number.
    template <class W> W* Place(W* w, int id, int x, int y, int width, int height) const {
        w->setGeometry(Rect(x, y, width, height));
        w->setProperty("id", id);
        return w;
    }

private:
    int x_ = 6;
    int y_ = 13;
};

} // namespace player

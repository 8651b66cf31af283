#pragma once

#include <QColor>
#include <QFont>
#include <QString>

inline const QColor clNavy(0, 0, 128);
inline const QColor clAqua(0, 255, 255);
inline const QColor clYellow(255, 255, 0);
inline const QColor clWhite(255, 255, 255);

enum TFontStyle : unsigned { fsNone = 0, fsBold = 1 };

// A font as the layout names it. A negative height is the character height in pixels
// without internal leading, a positive one the whole cell's; both become Qt pixel sizes,
// so the layout scales with the screen like every other logical pixel. Families the
// system lacks are mapped to an installed one of similar metrics.
QFont LayoutFont(const QString& family, int height, unsigned style = fsNone);

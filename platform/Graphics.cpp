#include "platform/Graphics.h"

#include <algorithm>

QFont LayoutFont(const QString& family, int height, unsigned style)
{
    QString installed = family;
    // Arial-compatible widths keep every caption inside the layout's sizes.
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        installed = QStringLiteral("Liberation Sans");
    QFont font(installed);
    font.setStyleHint(QFont::SansSerif);
    if (height < 0)
        font.setPixelSize(-height);
    else if (height > 0)
        font.setPixelSize(std::max(1, height * 4 / 5)); // the cell's internal leading is about a fifth
    font.setBold(style & fsBold);
    return font;
}

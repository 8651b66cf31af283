/*
 * Wraps the compiled-in XPM picture in a new icon at each call.
 */
#include "app/AppIcon.h"

#include <QPixmap>

#include "app/sonbrel.xpm"

QIcon AppIcon() { return QIcon(QPixmap(sonbrel_xpm)); }

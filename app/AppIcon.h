#pragma once

#include <QIcon>

// The window's and the launcher's picture: a small keyboard and a note on navy, 32 x 32
// in the 16-colour palette.
QIcon AppIcon();

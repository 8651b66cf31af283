// The Qt and standard headers that nearly every window-side source reads, parsed once per
// build tree instead of once per source (see sonbrel_qt_precompiled in CMakeLists.txt).
#pragma once

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

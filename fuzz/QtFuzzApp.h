#pragma once

#include <QApplication>
#include <cstdlib>

// Widgets need an application object; a headless one is enough for the fields' logic.
inline void StartHeadlessApplication()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = { name, nullptr };
    static QApplication app(argc, argv);
}

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>

// On Wayland the window's application id is the desktop file name; it must name the installed launcher.
TEST(DesktopIdentity, ApplicationIdNamesTheLauncher)
{
    const QFileInfo launcher(QStringLiteral(SONBREL_DESKTOP_FILE));
    ASSERT_TRUE(launcher.exists()) << SONBREL_DESKTOP_FILE;
    EXPECT_EQ(QGuiApplication::desktopFileName() + ".desktop", launcher.fileName());
}

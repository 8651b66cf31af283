/*
 * Tests two drawing calls on a TDeviceContext that paints into a small QImage: the dotted focus
 * rectangle, pixel by pixel, and the saving and restoring of context state.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/Gdi.h"

TEST(Gdi, FocusRectangleInvertsEveryOtherEdgePixelOnceAndTwiceRestores)
{
    // One pixel, two by two, a single row, a single column, a larger rectangle and the whole
    // image.
    const TRect rects[]
        = { { 2, 2, 3, 3 }, { 2, 2, 4, 4 }, { 1, 3, 7, 4 }, { 4, 1, 5, 8 }, { 1, 1, 11, 9 }, { 0, 0, 12, 10 } };
    for (const TRect& r : rects) {
        QImage image(12, 10, QImage::Format_RGB32);
        // Each pixel gets its own colour, at most 220 and 225 in red and green, so a misplaced dot
        // shows.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(20 * x, 25 * y, 100));
        const QImage original = image.copy();
        {
            // The block ends the painter before the image is read.
            QPainter painter(&image);
            TDeviceContext dc(painter);
            ASSERT_TRUE(DrawFocusRect(&dc, &r));
        }
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
                const bool edge = inside && (x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1);
                // Counted from the rectangle's corner: { 2, 2, 4, 4 } inverts (2, 2) and (3, 3).
                // In the single row { 1, 3, 7, 4 } top and bottom edge coincide, and inverting x =
                // 1, 3, 5 twice would undo them.
                const bool dot = edge && ((x - r.Left) + (y - r.Top)) % 2 == 0;
                const QRgb was = original.pixel(x, y);
                const QRgb expected = dot ? qRgb(255 - qRed(was), 255 - qGreen(was), 255 - qBlue(was)) : was;
                ASSERT_EQ(image.pixel(x, y), expected) << "rect " << r.Left << "," << r.Top << "," << r.Right << ","
                                                       << r.Bottom << " at " << x << "," << y;
            }
        {
            QPainter painter(&image);
            TDeviceContext dc(painter);
            DrawFocusRect(&dc, &r);
        }
        EXPECT_EQ(image, original);
    }
}

// A positive number names a level, a negative one counts back from the latest: with three saved,
// -1 is level 3 and -3 is level 1. Restoring level 3 leaves 2. Zero or a number out of range fails
// and changes neither levels nor colour.
TEST(Gdi, RestoreDCBringsBackTheSavedLevelAndDropsLaterOnes)
{
    struct Case {
        int restore;
        bool ok;
        int levelsLeft;
        COLORREF textColor;
    };
    // Saves 1, 2, 3 hold text colours 10, 20, 30; the current one is 40.
    for (const Case c :
        { Case { 1, true, 0, 10 }, Case { 3, true, 2, 30 }, Case { -1, true, 2, 30 }, Case { -3, true, 0, 10 },
            Case { 0, false, 3, 40 }, Case { 4, false, 3, 40 }, Case { -4, false, 3, 40 } }) {
        QImage image(1, 1, QImage::Format_RGB32);
        QPainter painter(&image);
        TDeviceContext dc(painter);
        for (COLORREF color : { 10u, 20u, 30u }) {
            SetTextColor(&dc, color);
            SaveDC(&dc);
        }
        SetTextColor(&dc, 40);
        EXPECT_EQ(RestoreDC(&dc, c.restore), c.ok) << c.restore;
        EXPECT_EQ(dc.SavedLevels(), c.levelsLeft) << c.restore;
        EXPECT_EQ(dc.State().TextColor, c.textColor) << c.restore;
    }
}

/*
 * Checks how TColorButton draws itself and answers messages, mostly by comparing single pixels
 * with system colours. Host supplies an active window with two such buttons and an edit box that
 * starts with the focus; a test changes state there and reads either a fresh grab() or, through
 * Painted, what has already reached the window. Other tests need no window and drive the button
 * directly with draw and measure messages through Perform. Two tests make the draw handler throw,
 * one to see what is cleaned up, the other to see the error shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <functional>
#include <ostream>
#include <vector>

#include "ModalDriver.h"
#include "controls/ColorButton.h"
#include "platform/SysUtils.h"

// Readable failures: colours print as rgb(r,g,b).
void PrintTo(const QColor& c, std::ostream* os)
{
    *os << "rgb(" << c.red() << "," << c.green() << "," << c.blue() << ")";
}

namespace {

// Two colour buttons and an edit box in an active window.
struct Host {
    QWidget window;
    // The window is the Qt parent of the three controls and deletes them, so these pointers are
    // good only while the Host lives.
    TColorButton* button;
    TColorButton* other;
    QLineEdit* edit;

    explicit Host(QSize buttonSize = QSize(41, 40))
    {
        window.resize(260, 100);
        button = new TColorButton(&window);
        button->setGeometry(QRect(QPoint(10, 10), buttonSize));
        other = new TColorButton(&window);
        other->setGeometry(QRect(QPoint(120, 10), buttonSize));
        edit = new QLineEdit(&window);
        edit->setGeometry(200, 10, 50, 20);
        window.show();
        window.activateWindow();
        // ASSERT cannot be used in a constructor, so a window that does not become active is
        // reported here and the test runs on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // With the focus in the edit box both buttons start idle, without outline or dotted
        // rectangle.
        edit->setFocus();
        Settle();
    }

    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // What the window's backing store holds: what was painted, not a fresh rendering.
    QImage Painted(const QWidget* w) const
    {
        // grabWindow counts from the window's corner, so the widget's origin is mapped to it
        // first; w has to be a descendant of window.
        const QPoint at = w->mapTo(&window, QPoint(0, 0));
        return window.screen()->grabWindow(window.winId(), at.x(), at.y(), w->width(), w->height()).toImage();
    }
};

QColor Sys(TColor c) { return ColorToQColor(c); }

// The tests set no colour, so this is the one a new button paints its face in.
const QColor Aqua(0, 255, 255);
const QColor AquaInverted(255, 0, 0);

struct Pixel {
    int x;
    int y;
    QColor color;
};

QColor At(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// Grows a rectangle over each pixel that differs from background. Uniting with the null rectangle
// gives the other operand, so the first hit sets the box; without a hit the result is empty, which
// callers rule out before using its edges. The area must lie inside the image.
QRect InkBox(const QImage& image, const QRect& area, const QColor& background)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (At(image, x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

// False if no pixel passes. QRect's right() and bottom() are the last column and row inside, hence
// <= in the loops: QRect(2, 2, 57, 36) is read over x 2 to 58 and y 2 to 37.
bool Contains(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(At(image, x, y)))
                return true;
    return false;
}

} // namespace

// The frame's depth decides where the face begins. Idle, highlight at 0 and light at 1 leave Aqua
// from (2, 2); with the outline the raised frame moves in by one and Aqua starts at (3, 3). The
// dots keep their place when pressed: (35, 35) is on the bottom edge with offsets 31 + 31 = 62,
// even and so inverted, while (36, 35) gives 63 and stays.
TEST(ColorButton, LooksFollowFocusActivePressedAndDisabledStates)
{
    // Button 41 x 40 in clAqua. Outline: one clWindowFrame pixel at the edge. Raised frame:
    // highlight / dark shadow outside, light / shadow inside. Focus rectangle: every other
    // pixel inverted along [4, 37) x [4, 36), starting at (4, 4).
    const QColor W = Sys(clWindowFrame), H = Sys(clBtnHighlight), D = Sys(cl3DDkShadow), S = Sys(clBtnShadow),
                 F = Sys(clBtnFace), L = Sys(cl3DLight);
    struct Case {
        const char* name;
        std::function<void(Host&)> setUp;
        std::vector<Pixel> pixels;
    };
    const Case cases[] = {
        { "idle", [](Host&) {},
            { { 0, 0, H }, { 40, 39, D }, { 1, 1, L }, { 39, 38, S }, { 2, 2, Aqua }, { 38, 37, Aqua },
                { 4, 4, Aqua } } },
        { "focused", [](Host& h) { h.button->SetFocus(); },
            { { 0, 0, W }, { 40, 39, W }, { 1, 1, H }, { 39, 38, D }, { 3, 3, Aqua }, { 4, 4, AquaInverted },
                { 5, 4, Aqua }, { 6, 4, AquaInverted }, { 4, 5, Aqua }, { 35, 35, AquaInverted }, { 36, 35, Aqua },
                { 37, 36, Aqua } } },
        { "active without focus",
            [](Host& h) {
                // Default alone has to bring the active look here. The focus passes through the
                // other button and ends in the edit box, which is no push button, so this button
                // shows its Default: the outline, but no dots at (4, 4) or (6, 4).
                h.button->Default = true;
                h.other->SetFocus();
                h.edit->setFocus();
            },
            { { 0, 0, W }, { 40, 39, W }, { 1, 1, H }, { 39, 38, D }, { 3, 3, Aqua }, { 4, 4, Aqua },
                { 6, 4, Aqua } } },
        { "pressed", [](Host& h) { h.button->setDown(true); },
            { { 0, 0, S }, { 40, 0, S }, { 0, 39, S }, { 1, 1, F }, { 2, 2, Aqua }, { 40, 39, Aqua },
                { 4, 4, Aqua } } },
        { "pressed and focused",
            [](Host& h) {
                h.button->SetFocus();
                // Inside the outline the sunken frame shows shadow at 1 and face colour at 2. The
                // face has moved right and down over the frame's far sides, so (39, 38) is Aqua.
                h.button->setDown(true);
            },
            { { 0, 0, W }, { 40, 39, W }, { 1, 1, S }, { 2, 2, F }, { 3, 3, Aqua }, { 39, 38, Aqua },
                { 4, 4, AquaInverted }, { 5, 4, Aqua }, { 35, 35, AquaInverted } } },
        { "disabled",
            [](Host& h) {
                h.button->setText("Ab");
                h.button->setEnabled(false);
            },
            { { 0, 0, H }, { 40, 39, S }, { 39, 38, L }, { 2, 2, Aqua }, { 4, 4, Aqua } } },
    };
    for (const Case& c : cases) {
        Host h;
        c.setUp(h);
        const QImage image = h.button->grab().toImage();
        ASSERT_EQ(image.size(), QSize(41, 40)) << c.name;
        for (const Pixel& p : c.pixels)
            EXPECT_EQ(At(image, p.x, p.y), p.color) << c.name << " at " << p.x << "," << p.y;
    }
}

TEST(ColorButton, DisabledCaptionIsEmbossedAndPlacedByTheFaceSizeOnly)
{
    Host h(QSize(61, 40));
    h.button->setText("Ab");
    const QRect face(2, 2, 57, 36); // inside the raised frame
    const QImage enabled = h.button->grab().toImage();
    h.button->setEnabled(false);
    const QImage disabled = h.button->grab().toImage();

    // The limits leave room for smoothed glyph edges. Aqua fails on its green of 255, so the face
    // itself does not count as caption.
    auto blue = [](QColor c) { return c.blue() > 128 && c.red() < 100 && c.green() < 100; };
    EXPECT_TRUE(Contains(enabled, face, blue));
    EXPECT_FALSE(Contains(disabled, face, blue));
    EXPECT_TRUE(Contains(disabled, face, [](QColor c) { return c == Sys(clBtnShadow); }));
    EXPECT_TRUE(Contains(disabled, face, [](QColor c) { return c == Sys(clBtnHighlight); }));

    // The enabled caption is centred in the face, the embossed one by the face's size
    // counted from the button's corner: two pixels further left and up (give or take the
    // rounding of the centring).
    const QRect inkEnabled = InkBox(enabled, face, Aqua);
    const QRect inkDisabled = InkBox(disabled, face, Aqua);
    ASSERT_FALSE(inkEnabled.isEmpty());
    ASSERT_FALSE(inkDisabled.isEmpty());
    // For a caption w wide, the enabled one starts near 2 + (57 - w) / 2 and the embossed one near
    // (57 - w) / 2, hence the 2.
    EXPECT_NEAR(inkEnabled.left() - inkDisabled.left(), 2, 1);
    EXPECT_NEAR(inkEnabled.top() - inkDisabled.top(), 2, 1);
}

TEST(ColorButton, SetButtonStyleRepaintsAtOnceAndOnlyOnARealChange)
{
    Host h;
    int draws = 0;
    h.button->OnDrawButton = [&](TWinControl*, TRect, TOwnerDrawState) { ++draws; };
    // Paints still due from showing the window are run off before the count starts from zero.
    Host::Settle();
    draws = 0;
    struct Step {
        bool active;
        // A running total, so a step that changes nothing repeats the number before it.
        int drawsAfter;
    };
    for (const Step s :
        { Step { false, 0 }, Step { true, 1 }, Step { true, 1 }, Step { false, 2 }, Step { false, 2 } }) {
        h.button->SetButtonStyle(s.active);
        // Checked before the event loop runs: the paint has to happen inside the call. The second
        // check then shows that no further paint was left queued.
        EXPECT_EQ(draws, s.drawsAfter) << "on return from SetButtonStyle(" << s.active << ")";
        Host::Settle();
        EXPECT_EQ(draws, s.drawsAfter) << "after the event loop ran, SetButtonStyle(" << s.active << ")";
    }
}

TEST(ColorButton, FocusChangeHasRepaintedBothButtonsWhenSetFocusReturns)
{
    Host h;
    h.button->SetFocus();
    Host::Settle();
    h.other->SetFocus();
    // No event loop in between: the backing store already holds both new looks.
    EXPECT_EQ(At(h.Painted(h.button), 0, 0), Sys(clBtnHighlight));
    EXPECT_EQ(At(h.Painted(h.button), 4, 4), Aqua);
    EXPECT_EQ(At(h.Painted(h.other), 0, 0), Sys(clWindowFrame));
    EXPECT_EQ(At(h.Painted(h.other), 4, 4), AquaInverted);

    // Focus on something that is not a push button: each button shows its Default.
    h.button->Default = true;
    h.edit->setFocus();
    EXPECT_EQ(At(h.Painted(h.button), 0, 0), Sys(clWindowFrame));
    EXPECT_EQ(At(h.Painted(h.button), 4, 4), Aqua);
    EXPECT_EQ(At(h.Painted(h.other), 0, 0), Sys(clBtnHighlight));
    EXPECT_EQ(At(h.Painted(h.other), 4, 4), Aqua);
}

TEST(ColorButton, FailingDrawLeavesCanvasUnboundUnlockedAndContextRestored)
{
    TColorButton button(nullptr);
    button.resize(41, 40);
    QImage image(41, 40, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    TDeviceContext dc(painter);
    SetTextColor(&dc, RGB(1, 2, 3));
    SetBkMode(&dc, OPAQUE);
    // Non-default text colour and mode plus one saved level of the caller's own: a draw that
    // restored one level too few or too many would show in the level count or the state compared
    // below.
    const int outerLevel = SaveDC(&dc);
    const TDCState before = dc.State();

    HDC boundDuringDraw = nullptr;
    int locksDuringDraw = 0;
    TRect faceSeen;
    button.OnDrawButton = [&](TWinControl* control, TRect face, TOwnerDrawState) {
        EXPECT_EQ(control, &button);
        boundDuringDraw = button.Canvas()->BoundContext();
        locksDuringDraw = button.Canvas()->LockCount();
        faceSeen = face;
        throw Exception("Drawing failed");
    };
    TDrawItemStruct item;
    item.hwndItem = &button;
    item.hDC = &dc;
    item.rcItem = TRect { 0, 0, 41, 40 };
    // Selected without focus gives the pressed look with no outline: { 0, 0, 41, 40 } less one
    // pixel on each side is { 1, 1, 40, 39 }, which moved by one becomes { 2, 2, 41, 40 }.
    item.itemState = ODS_SELECTED;
    TWMDrawItem draw;
    draw.DrawItemStruct = &item;
    // Stays -1 when Perform throws, as the assignment is then not reached.
    intptr_t result = -1;
    EXPECT_THROW(result = button.Perform(draw), Exception);
    EXPECT_EQ(result, -1);

    EXPECT_EQ(boundDuringDraw, &dc);
    EXPECT_EQ(locksDuringDraw, 1);
    EXPECT_EQ(faceSeen, (TRect { 2, 2, 41, 40 })); // pressed: one-pixel frame, then moved right and down
    EXPECT_EQ(button.Canvas()->BoundContext(), nullptr);
    EXPECT_EQ(button.Canvas()->LockCount(), 0);
    EXPECT_EQ(dc.SavedLevels(), outerLevel);
    EXPECT_TRUE(dc.State() == before);

    // The same draw without the failure completes and says so.
    button.OnDrawButton = nullptr;
    TWMDrawItem again;
    again.DrawItemStruct = &item;
    EXPECT_EQ(button.Perform(again), 1);
    EXPECT_EQ(button.Canvas()->BoundContext(), nullptr);
    EXPECT_EQ(dc.SavedLevels(), outerLevel);
}

TEST(ColorButton, FailureWhilePaintingReachesTheErrorBox)
{
    Host h;
    h.button->OnDrawButton = [](TWinControl*, TRect, TOwnerDrawState) { throw Exception("Drawing failed"); };
    ModalDriver driver([&](QMessageBox* box) {
        // Taken off before the box closes; a repaint after that would throw again and bring up
        // another box.
        h.button->OnDrawButton = nullptr;
        ModalDriver::Key(box, Qt::Key_Return);
    });
    // update() only queues the paint, so the exception is thrown inside the event loop that
    // qWaitFor runs, not through this function.
    h.button->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return driver.seen().shown; }, 5000));
    EXPECT_EQ(driver.seen().text, "Drawing failed.");
}

TEST(ColorButton, MeasureAnswersTheCurrentSize)
{
    TColorButton button(nullptr);
    button.resize(25, 68);
    TMeasureItemStruct item;
    TWMMeasureItem measure;
    measure.MeasureItemStruct = &item;
    button.Perform(measure);
    EXPECT_EQ(item.itemWidth, 25u);
    EXPECT_EQ(item.itemHeight, 68u);
    button.resize(41, 121);
    EXPECT_EQ(button.sizeHint(), QSize(41, 121));
}

TEST(ColorButton, DoubleClickIsASecondPlainPressUnlikeThePlainButton)
{
    struct Case {
        const char* name;
        bool colour;
        TShiftState secondPressDouble;
        int doubleClicks;
    };
    for (const Case c : { Case { "colour button", true, 0, 0 }, Case { "plain button", false, ssDouble, 1 } }) {
        QWidget window;
        window.resize(100, 60);
        TButton* button = c.colour ? new TColorButton(&window) : new TButton(&window);
        button->setGeometry(10, 10, 41, 40);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        std::vector<TShiftState> presses;
        int doubleClicks = 0;
        button->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState shift, int, int) {
            EXPECT_EQ(b, mbLeft);
            presses.push_back(shift);
        };
        button->OnDblClick = [&](TObject*) { ++doubleClicks; };
        // Sent to the window in its coordinates: (30, 30) is (20, 20) inside the button placed at
        // (10, 10).
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
        ASSERT_EQ(presses.size(), 2u) << c.name;
        EXPECT_EQ(presses[0] & ssDouble, 0u) << c.name;
        EXPECT_EQ(presses[1] & ssDouble, c.secondPressDouble) << c.name;
        EXPECT_EQ(doubleClicks, c.doubleClicks) << c.name;
    }
}

TEST(ColorButton, SetFocusInAnInactiveWindowStillMovesTheActiveLook)
{
    Host h;
    h.button->SetFocus();
    // A second top-level window takes the activation, so the Host's window only remembers which of
    // its widgets has the focus.
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    Host::Settle();

    h.other->SetFocus();
    EXPECT_EQ(h.window.focusWidget(), h.other);
    EXPECT_EQ(At(h.Painted(h.other), 0, 0), Sys(clWindowFrame));
    EXPECT_EQ(At(h.Painted(h.other), 4, 4), Aqua); // no dotted rectangle without the real focus
    EXPECT_EQ(At(h.Painted(h.button), 0, 0), Sys(clBtnHighlight));
}

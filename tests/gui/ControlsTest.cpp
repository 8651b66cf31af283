#include <gtest/gtest.h>

#include <QStyleOptionSlider>

#include "Typing.h"
#include "platform/CheckBox.h"
#include "platform/TrackBar.h"

TEST(CheckBox, OnClickFollowsEveryChangeOfStateByUserOrProgram)
{
    QWidget window;
    TCheckBox box(&window);
    box.setGeometry(0, 0, 97, 17);
    box.SetCaption("Auot Tempo");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    std::vector<bool> seen;
    box.OnClick = [&](TObject*) { seen.push_back(box.Checked()); };

    box.SetChecked(true);
    box.SetChecked(true);
    box.SetChecked(false);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, 8));
    box.setFocus();
    Press(&box, Stroke { Qt::Key_Space, " " });
    EXPECT_EQ(seen, (std::vector<bool> { true, false, true, false }));
}

TEST(TrackBar, OnChangeFollowsEveryMovementButNotAnUnchangedPositionSetByTheProgram)
{
    struct Case {
        const char* what;
        int start;
        std::function<void(TTrackBar&)> act;
        int position;
        int changes;
    };
    const auto key = [](Qt::Key k) { return [k](TTrackBar& t) { Press(&t, Stroke { k, QString() }); }; };
    const auto releaseThumb = [](TTrackBar& t) {
        QStyleOptionSlider opt;
        opt.initFrom(&t);
        opt.orientation = t.orientation();
        opt.minimum = t.minimum();
        opt.maximum = t.maximum();
        opt.sliderPosition = opt.sliderValue = t.value();
        opt.tickPosition = t.tickPosition();
        opt.tickInterval = t.tickInterval();
        const QPoint handle = t.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &t).center();
        QTest::mousePress(&t, Qt::LeftButton, {}, handle);
        QTest::mouseRelease(&t, Qt::LeftButton, {}, handle);
    };
    const Case cases[] = {
        { "program sets the same", 8, [](TTrackBar& t) { t.SetPosition(8); }, 8, 0 },
        { "program sets another", 8, [](TTrackBar& t) { t.SetPosition(12); }, 12, 1 },
        { "Right", 8, key(Qt::Key_Right), 9, 1 },
        { "Right at the end", 20, key(Qt::Key_Right), 20, 1 },
        { "Home at the start", 1, key(Qt::Key_Home), 1, 1 },
        { "End", 8, key(Qt::Key_End), 20, 1 },
        { "thumb pressed and released in place", 8, releaseThumb, 8, 1 },
    };
    for (const Case& c : cases) {
        QWidget window;
        TTrackBar bar(&window);
        bar.setGeometry(0, 0, 89, 25);
        bar.SetMin(1);
        bar.SetMax(20);
        bar.SetPosition(c.start);
        bar.SetTickStyle(tsManual);
        window.show();
        int changes = 0;
        bar.OnChange = [&](TObject*) { ++changes; };
        c.act(bar);
        EXPECT_EQ(bar.Position(), c.position) << c.what;
        EXPECT_EQ(changes, c.changes) << c.what;
    }
}

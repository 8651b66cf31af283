/*
 * Holds the main window's panel against a table of expected captions, fonts, tab places and
 * settings, and checks that no control covers another. The window's child widgets are split into
 * keys, recognised by their class TColorButton, and panel controls, which are everything else.
 * Table rows are paired with panel controls by position, so the table has to follow the order of
 * creation. The window is built but not shown, so what is checked is the state its construction
 * leaves.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "QtPrint.h"
#include "WindowTest.h"
#include "app/Unit1.h"
#include "controls/ColorButton.h"
#include "controls/ezEdit.h"
#include "platform/CheckBox.h"
#include "platform/Graphics.h"
#include "platform/Label.h"
#include "platform/SpeedButton.h"
#include "platform/SpinEdit.h"
#include "platform/TrackBar.h"

namespace {

struct SpinSettings {
    int increment, min, max;
};

struct SliderSettings {
    int min, max, position, frequency;
    TTickStyle tickStyle;
    TTickMark tickMarks;
    int pageSize;
    // What Qt draws from them.
    QSlider::TickPosition drawnTicks;
    // With tsAuto this equals the frequency, 100 for the volume sliders. With tsManual it is the
    // whole range, 20 - 1 = 19 for trkbarBeat, so marks fall at the two ends alone.
    int drawnTickInterval;
};

struct Control {
    const char* name;
    const char* kind;
    const char* caption; // the text, for the fields
    int fontHeight; // negative: pixels
    bool bold;
    QColor fontColor; // invalid: the class library's default
    // The place in the Tab round starting at Button1, which is 0. The table jumps from 2 to 39
    // because tab stops not listed in it take the 36 places between.
    int tabOrder; // -1: not a tab stop
    // Filled for spin edits alone, as slider is for track bars; the test requires that the filled
    // one fits the control's class.
    std::optional<SpinSettings> spin;
    std::optional<SliderSettings> slider;
};

const QColor Aqua(0, 255, 255), Yellow(255, 255, 0), White(255, 255, 255), Red(255, 0, 0);

// Every control of the panel, in creation order.
const Control Layout[] = {
    { "Label1", "label", "Frequency (Hz)", -11, true, Aqua, -1, {}, {} },
    { "Label2", "label", "Delay (ms)", -11, true, Aqua, -1, {}, {} },
    { "Label3", "label", "Sec", -11, true, Aqua, -1, {}, {} },
    { "SpeedButton1", "speed button", "?", -11, false, {}, -1, {}, {} },
    { "Label4", "label", "Joy  <--->  Sad", -11, true, Aqua, -1, {}, {} },
    { "Label5", "label", "Vol. L", -13, true, Yellow, -1, {}, {} },
    { "Label6", "label", "Vol. R", -13, true, Yellow, -1, {}, {} },
    { "Button1", "push button", "Play", -11, false, {}, 0, {}, {} },
    { "CedFreq", "spin edit", "37", -11, false, {}, 1, SpinSettings { 10, 37, 32767 }, {} },
    { "CedDelay", "spin edit", "100", -11, false, {}, 2, SpinSettings { 100, 100, 10000 }, {} },
    { "Button2", "push button", "Auto Play", -11, false, {}, 39, {}, {} },
    { "edPlayTime", "numeric edit", "30", -11, false, {}, 40, {}, {} },
    { "Button3", "push button", "Stop", -11, false, {}, 41, {}, {} },
    { "ckbxTempo", "check box", "Auot Tempo", -11, true, White, 42, {}, {} },
    { "trkbarBeat", "track bar", "", -11, false, {}, 43, {},
        SliderSettings { 1, 20, 8, 1, tsManual, tmBottomRight, 2, QSlider::TicksBelow, 19 } },
    { "trkbarVolL", "track bar", "", -11, false, {}, 44, {},
        SliderSettings { 0, 10000, 9000, 100, tsAuto, tmBottomRight, 2, QSlider::TicksBelow, 100 } },
    { "trkbarVolR", "track bar", "", -11, false, {}, 45, {},
        SliderSettings { 0, 10000, 9000, 100, tsAuto, tmBottomRight, 2, QSlider::TicksBelow, 100 } },
    { "btnFlowPlay", "push button", "Flow Play", -11, false, {}, 46, {}, {} },
    // Shown only while recording.
    { "lblRec", "label", "REC", -11, true, Red, -1, {}, {} },
};

// The kind and shown text of a control, from its class.
std::pair<std::string, QString> KindAndCaption(QWidget* w)
{
    if (auto* x = dynamic_cast<TLabel*>(w))
        return { "label", x->text() };
    if (auto* x = dynamic_cast<TSpeedButton*>(w))
        return { "speed button", x->text() };
    if (auto* x = dynamic_cast<TCheckBox*>(w))
        return { "check box", x->text() };
    if (auto* x = dynamic_cast<TButton*>(w))
        return { "push button", x->text() };
    if (auto* x = dynamic_cast<TCSpinEdit*>(w))
        return { "spin edit", x->Text() };
    if (auto* x = dynamic_cast<TezEdit*>(w))
        return { "numeric edit", x->Text() };
    if (dynamic_cast<TTrackBar*>(w))
        return { "track bar", QString() };
    // A class not listed above yields its Qt name, so the failed comparison tells what was found.
    return { w->metaObject()->className(), QString() };
}

// The place of each tab stop in the Tab key's round, counted from the first one.
std::map<QWidget*, int> TabRound(QWidget* first)
{
    // Qt's focus chain is a ring through the window's widgets, so following it leads back to the
    // first one. Widgets that Tab does not stop at are passed over without using up a number.
    std::map<QWidget*, int> order;
    QWidget* w = first;
    int n = 0;
    do {
        // The second member of emplace's result is true only for a new entry, so n goes up once
        // per tab stop.
        if ((w->focusPolicy() & Qt::TabFocus) && order.emplace(w, n).second)
            ++n;
        w = w->nextInFocusChain();
    } while (w != first);
    return order;
}

class PanelLayout : public FreshState { };

// Gives a failure message the name, position and size, in the form "Button1 at 8,40 75x25".
std::string Described(const QWidget* w)
{
    const QRect r = w->geometry();
    return w->objectName().toStdString() + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " "
        + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

} // namespace

// Every control, REC included (shown only while recording), lies inside the window's client
// area, clear of the keys and of the other controls: two may share an edge line, as a few
// laid side by side do, never more.
TEST_F(PanelLayout, NoControlCoversAnotherOrTheKeysOrLeavesTheWindow)
{
    TMain form;
    const QRect client = form.Client()->rect();
    std::vector<QWidget*> panel, keys;
    for (QObject* child : form.Client()->children()) {
        // The conditional picks which of the two vectors the widget is added to; children that are
        // not widgets are skipped.
        if (auto* w = qobject_cast<QWidget*>(child))
            (dynamic_cast<TColorButton*>(w) ? keys : panel).push_back(w);
    }
    // With no keys found, the checks against them would pass without testing anything.
    ASSERT_EQ(keys.size(), size_t { KeyCount });
    for (QWidget* w : keys)
        EXPECT_TRUE(client.contains(w->geometry())) << Described(w);
    for (size_t i = 0; i < panel.size(); ++i) {
        QWidget* w = panel[i];
        EXPECT_TRUE(client.contains(w->geometry())) << Described(w);
        // Starts after i, so that each pair is compared once and no control with itself.
        for (size_t j = i + 1; j < panel.size(); ++j) {
            // The shared rectangle has width and height 0 when the two do not touch. A control
            // covering columns 10 to 14 and a neighbour starting at 14 share a width of 1, which
            // is allowed; starting at 13 they share 2, which fails if they also share more than
            // one row.
            const QRect shared = w->geometry() & panel[j]->geometry();
            EXPECT_TRUE(shared.width() <= 1 || shared.height() <= 1) << Described(w) << " and " << Described(panel[j]);
        }
        // Stricter than between controls: not even a shared edge line is allowed with a key.
        for (QWidget* key : keys)
            EXPECT_FALSE(w->geometry().intersects(key->geometry())) << Described(w) << " and key " << Described(key);
    }
}

TEST_F(PanelLayout, EveryControlHasItsCaptionFontTabOrderAndSettings)
{
    TMain form;
    std::vector<QWidget*> panel;
    for (QObject* child : form.Client()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !dynamic_cast<TColorButton*>(w))
            panel.push_back(w);
    }
    // The loop below indexes the table by the control's position, so a different count has to stop
    // the test here.
    ASSERT_EQ(panel.size(), std::size(Layout));
    // Starts at Button1 because the table counts from it.
    const std::map<QWidget*, int> round = TabRound(form.Button1);

    for (size_t i = 0; i < panel.size(); ++i) {
        const Control& c = Layout[i];
        QWidget* w = panel[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w->objectName(), c.name) << "created out of order";
        const auto [kind, caption] = KindAndCaption(w);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(w->font(), LayoutFont(QStringLiteral("MS Sans Serif"), c.fontHeight, c.bold ? fsBold : 0u));
        // An invalid colour in the table means that none is set for this control, so nothing is
        // compared.
        if (c.fontColor.isValid()) {
            EXPECT_EQ(w->palette().color(QPalette::WindowText), c.fontColor);
        }
        const auto at = round.find(w);
        // A control missing from the round is no tab stop, which the table writes as -1.
        EXPECT_EQ(at == round.end() ? -1 : at->second, c.tabOrder);

        auto* spin = dynamic_cast<TCSpinEdit*>(w);
        // An ASSERT, because the lines below read the optional and need both sides to agree.
        ASSERT_EQ(spin != nullptr, c.spin.has_value());
        if (spin) {
            EXPECT_EQ(spin->Increment, c.spin->increment);
            EXPECT_EQ(spin->MinValue, c.spin->min);
            EXPECT_EQ(spin->MaxValue, c.spin->max);
            EXPECT_NE(spin->palette().color(QPalette::Base), form.Client()->palette().color(QPalette::Window))
                << "the field takes the form's colour";
        }
        auto* bar = dynamic_cast<TTrackBar*>(w);
        ASSERT_EQ(bar != nullptr, c.slider.has_value());
        if (bar) {
            const SliderSettings& s = *c.slider;
            EXPECT_EQ(bar->orientation(), Qt::Horizontal);
            EXPECT_EQ(bar->Min(), s.min);
            EXPECT_EQ(bar->Max(), s.max);
            EXPECT_EQ(bar->Position(), s.position);
            EXPECT_EQ(bar->Frequency(), s.frequency);
            EXPECT_EQ(bar->TickStyle(), s.tickStyle);
            EXPECT_EQ(bar->TickMarks(), s.tickMarks);
            EXPECT_EQ(bar->PageSize(), s.pageSize);
            // The same for the three sliders, so it has no column in the table.
            EXPECT_EQ(bar->LineSize(), 1);
            EXPECT_EQ(bar->tickPosition(), s.drawnTicks);
            EXPECT_EQ(bar->tickInterval(), s.drawnTickInterval);
        }
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The main form as a screen reader finds it: the accessibility tree Qt
// hands to the platform's bridge, read through the same interfaces.
#include "tests/app/FormFixture.h"
#include "tests/support/ScriptedHttpServer.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <vector>

namespace qm37::test
{
namespace
{

using Http = ScriptedHttpServer;

// Throwing makes a missing interface fail the test under the object's name, where a null pointer
// would crash in the callers. Qt keeps ownership of the interface, so it must not be deleted.
QAccessibleInterface* accessible(QObject* object)
{
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(object);
    if (!found)
        throw std::runtime_error("no accessible interface for " +
                                 object->objectName().toStdString());
    return found;
}

QString nameOf(QObject* object)
{
    return accessible(object)->text(QAccessible::Name);
}

QString descriptionOf(QObject* object)
{
    return accessible(object)->text(QAccessible::Description);
}

class FormAccessibilityTest : public FormTest
{
  protected:
    // Each test calls this first. The settings have to be written before the form is started, as
    // they carry the port the server was given and the difference of 5 that the later expectations
    // count from.
    void start()
    {
        writeSettings("[Settings]\nIPAddress=127.0.0.1:" + std::to_string(server.port()) +
                      "\nDifferenceToTurnOn=5\n");
        startedForm();
        form->show();
    }

    Http server;
};

TEST_F(FormAccessibilityTest, EveryControlIsNamedByItsCaptionOrByWhatItHolds)
{
    start();
    // Everything the tab order reaches, and the spinner's arrows.
    std::vector<QWidget*> controls;
    // The focus chain is a ring, so the walk ends when it comes back to the form. Testing the
    // TabFocus bit also takes in widgets with strong or wheel focus, whose policies include it.
    for (QWidget* w = form->nextInFocusChain(); w != form.get(); w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            controls.push_back(w);
    controls.push_back(spinner()->upButton());
    controls.push_back(spinner()->downButton());
    // Fourteen from the chain and the two arrows. The count keeps the loop below from passing on a
    // list that is too short, and has to be changed when a control joins or leaves the tab order.
    ASSERT_EQ(controls.size(), 16u);
    for (QWidget* control : controls)
        EXPECT_FALSE(nameOf(control).isEmpty()) << control->objectName().toStdString();

    struct Case {
        QObject* control;
        QString name;
    } cases[] = {
        {edit("IPAddress"), "IP Address"},
        {edit("IPPort"), "TCP/IP Port"},
        {memo("DisplayMemo"), "Activity log"},
        {memo("DocumentMemo"), "Received document"},
        {spinner(), "Difference to turn on fan: > 5 deg F"},
        {button("buReadTtures"), "Read temper.xlm at IP addr once"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameOf(c.control), c.name) << c.control->objectName().toStdString();
    // The captions that are not plain words are spelled out beside them.
    EXPECT_TRUE(descriptionOf(button("buReadTtures")).contains("temperature"));
    EXPECT_TRUE(descriptionOf(label("laTS1txt")).startsWith("Temperature sensor 1"));
    EXPECT_TRUE(descriptionOf(label("laTS2txt")).startsWith("Temperature sensor 2"));
}

TEST_F(FormAccessibilityTest, TheSpinnerIsASpinButtonWithItsValueRangeAndNamedArrows)
{
    start();
    QAccessibleInterface* spin = accessible(spinner());
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    QAccessibleValueInterface* value = spin->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue(), 5);
    EXPECT_EQ(value->minimumValue(), 0);
    EXPECT_EQ(value->maximumValue(), 50);
    EXPECT_EQ(spin->text(QAccessible::Value), "5");
    for (QToolButton* arrow : {spinner()->upButton(), spinner()->downButton()})
        EXPECT_EQ(accessible(arrow)->role(), QAccessible::Button);
    EXPECT_NE(nameOf(spinner()->upButton()), nameOf(spinner()->downButton()));

    // Its value follows each step, however made.
    QApplication::setActiveWindow(form.get());
    // There is no focus widget until the window is active, and the loop below sends its keys to
    // that widget. The loop also needs the spinner to be in the tab order, or it would not end.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    while (QApplication::focusWidget() != spinner())
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // From the 5 in the settings, the key gives 6, the arrow 7 and the accessible action 8;
    // setting the value then brings it down to 3.
    QTest::keyClick(spinner(), Qt::Key_Up);
    EXPECT_EQ(value->currentValue(), 6);
    QTest::mouseClick(spinner()->upButton(), Qt::LeftButton);
    EXPECT_EQ(value->currentValue(), 7);

    // A screen reader may step it, or set the value itself: it steps there
    // as the arrows would, and the difference follows.
    QAccessibleActionInterface* actions = spin->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    // Read from the form's caption and not from the spinner, to show that the step reached the
    // form as well.
    EXPECT_EQ(label("laONDiff")->text(), "Difference to turn on fan: > 8 deg F");
    value->setCurrentValue(3);
    EXPECT_EQ(label("laONDiff")->text(), "Difference to turn on fan: > 3 deg F");
    EXPECT_EQ(spin->text(QAccessible::Value), "3");
}

TEST_F(FormAccessibilityTest, TheReadingsAreReadWithTheirCaptionsAndTheOutputsFromTheirButtons)
{
    start();
    // The reply is lined up before the click that asks for it. The names are then read with no
    // wait, so the test relies on the reading being finished when mouseClick returns.
    server.answer({Http::send(Http::readings("72.4", "68.0")), Http::close()});
    QTest::mouseClick(button("buReadTtures"), Qt::LeftButton);
    EXPECT_EQ(nameOf(label("laTS1")), "Temperature sensor 1: 72.4 deg F");
    EXPECT_EQ(nameOf(label("laTS2")), "Temperature sensor 2: 68.0 deg F");

    // One button of a pair is clicked and both are checked: after buFanOn, the descriptions of
    // buFanOn and buFanOff must both contain "Fan: ON", so the state can be heard from either.
    struct Case {
        const char* button;
        const char* state;
        std::vector<const char*> described;
    } cases[] = {
        {"buFanOn", "Fan: ON", {"buFanOn", "buFanOff"}},
        {"buDTROff", "DTR: OFF", {"buDTROn", "buDTROff"}},
    };
    for (const Case& c : cases) {
        QTest::mouseClick(button(c.button), Qt::LeftButton);
        for (const char* described : c.described)
            EXPECT_TRUE(descriptionOf(button(described)).contains(c.state)) << described;
    }
}

} // namespace
} // namespace qm37::test

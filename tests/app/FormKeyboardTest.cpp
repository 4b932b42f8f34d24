// SPDX-License-Identifier: GPL-3.0-or-later
// The main form from the keyboard alone: every key goes where the focus is,
// as a keyboard sends it, and the focus moves only by keys.
#include "tests/app/FormFixture.h"
#include "tests/support/Contrast.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <vector>

namespace qm37::test
{
namespace
{

// The controls in the window's tab order.
const std::vector<QString> kTabOrder = {
    "IPAddress",    "IPPort",      "buQuit",           "buReadTtures", "DisplayMemo",
    "DocumentMemo", "UpDown1",     "buReadRepeatedly", "buFanOn",      "buFanOff",
    "buShowMemos",  "buHideMemos", "buDTROn",          "buDTROff"};

class FormKeyboardTest : public FormTest
{
  protected:
    // A window with an address, so that both read buttons take the focus,
    // shown and active, the focus where activation puts it.
    void start(const std::string& settings = "DifferenceToTurnOn=5\n")
    {
        writeSettings("[Settings]\nIPAddress=10.0.0.9\n" + settings);
        startedForm();
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    static QString focused()
    {
        const QWidget* widget = QApplication::focusWidget();
        return widget ? widget->objectName() : QString();
    }

    // A key pressed, and released, where the focus is.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    // Tab until the control named has the focus, as a user would.
    void tabTo(const QString& name)
    {
        for (std::size_t i = 0; i <= kTabOrder.size() && focused() != name; ++i)
            press(Qt::Key_Tab);
        ASSERT_EQ(focused(), name);
    }
};

TEST_F(FormKeyboardTest, TabAndShiftTabVisitEveryControlInOrderThroughThePanels)
{
    start();
    ASSERT_EQ(focused(), "IPAddress");
    const QString log = memo("DisplayMemo")->toPlainText();
    const QString document = memo("DocumentMemo")->toPlainText();
    std::vector<QString> forward{focused()};
    for (std::size_t i = 0; i < kTabOrder.size(); ++i) {
        press(Qt::Key_Tab);
        forward.push_back(focused());
    }
    std::vector<QString> expected = kTabOrder;
    expected.push_back("IPAddress");
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(memo("DisplayMemo")->toPlainText(), log) << "Tab typed into the log";
    EXPECT_EQ(memo("DocumentMemo")->toPlainText(), document);

    std::vector<QString> backward{focused()};
    for (std::size_t i = 0; i < kTabOrder.size(); ++i) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(focused());
    }
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(backward, expected);

    // The panels still take what is typed into them.
    tabTo("DocumentMemo");
    press(Qt::Key_Q);
    EXPECT_TRUE(memo("DocumentMemo")->toPlainText().contains('q'));
}

TEST_F(FormKeyboardTest, TheSpinnersKeysStepTheDifferenceAsItsArrowsDo)
{
    struct Case {
        const char* stored;
        std::vector<Qt::Key> keys;
        int shown;
    } cases[] = {
        {"5", {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, 8},
        {"5", {Qt::Key_Down}, 4},
        {"5", {Qt::Key_PageUp, Qt::Key_PageUp}, 7},
        {"5", {Qt::Key_PageDown}, 4},
        {"50", {Qt::Key_Up}, 50},
        {"0", {Qt::Key_Down, Qt::Key_PageDown}, 0},
        // Beyond the spinner's range: the first step replaces the stored
        // value with the spinner's position after it, as a click does.
        {"80", {Qt::Key_Down}, 49},
        {"80", {Qt::Key_PageUp}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stored ") + c.stored + ", shown " + std::to_string(c.shown));
        start(std::string("DifferenceToTurnOn=") + c.stored + "\n");
        tabTo("UpDown1");
        for (Qt::Key key : c.keys)
            press(key);
        EXPECT_EQ(label("laONDiff")->text(),
                  QString("Difference to turn on fan: > %1 deg F").arg(c.shown));
        EXPECT_EQ(spinner()->position(), c.shown);
        EXPECT_EQ(focused(), "UpDown1");
        form.reset();
        EXPECT_NE(dir.read("QM37ini.txt").find("DifferenceToTurnOn=" + std::to_string(c.shown)),
                  std::string::npos);
    }
}

TEST_F(FormKeyboardTest, ReturnAndKeypadEnterPressTheFocusedButton)
{
    start();
    struct Case {
        const char* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string_view tail;
    } cases[] = {
        {"buFanOn", Qt::Key_Return, Qt::NoModifier, snmp::kFanOnTail},
        {"buFanOff", Qt::Key_Enter, Qt::KeypadModifier, snmp::kFanOffTail},
        {"buDTROff", Qt::Key_Return, Qt::NoModifier, snmp::kDtrOffTail},
    };
    for (const Case& c : cases) {
        tabTo(c.button);
        press(c.key, c.modifiers);
        EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(c.tail)}) << c.button;
    }
    tabTo("buHideMemos");
    press(Qt::Key_Return);
    EXPECT_FALSE(memo("DisplayMemo")->isVisible());
    EXPECT_EQ(focused(), "buHideMemos");
}

// Hide Memos by its access key while typing in a panel: the focus leaves
// the panel it hides, and what is typed next does not go into it.
TEST_F(FormKeyboardTest, HideMemosTakesTheFocusOutOfAPanelItHides)
{
    for (const char* panel : {"DisplayMemo", "DocumentMemo"}) {
        SCOPED_TRACE(panel);
        start();
        tabTo(panel);
        press(Qt::Key_Z);
        const QString typed = memo(panel)->toPlainText();
        ASSERT_TRUE(typed.contains('z'));
        // An access key presses its button as a click would, a moment later.
        press(Qt::Key_H, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !memo(panel)->isVisible(); }, kHangGuardMs));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_TRUE(QApplication::focusWidget()->isVisible()) << focused().toStdString();
        EXPECT_NE(focused(), panel);
        press(Qt::Key_Y);
        EXPECT_EQ(memo(panel)->toPlainText(), typed);
        form.reset();
    }
}

// Each control, focused, looks different from itself unfocused by a ring
// at least a pixel wide all round at a contrast of 3:1 or more.
TEST_F(FormKeyboardTest, EveryFocusedControlShowsItClearly)
{
    start();
    std::vector<QImage> shots;
    for (std::size_t i = 0; i <= kTabOrder.size(); ++i) {
        // A panel's caret blinks: seen only where the focus is.
        shots.push_back(form->grab().toImage().convertToFormat(QImage::Format_RGB32));
        press(Qt::Key_Tab);
    }
    for (std::size_t i = 0; i < kTabOrder.size(); ++i) {
        const QWidget* control = form->findChild<QWidget*>(kTabOrder[i]);
        ASSERT_NE(control, nullptr);
        const QRect around = control->geometry().adjusted(-3, -3, 3, 3);
        const int perimeter = 2 * (control->width() + control->height());
        EXPECT_GE(pixelsDifferingBy(shots[i], shots[i + 1], around, 3.0), perimeter)
            << kTabOrder[i].toStdString();
    }
}

} // namespace
} // namespace qm37::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/FormFixture.h"

#include "app/toolkit/UpDown.h"
#include "core/settings/Settings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace qm37::test
{
namespace
{

// The settings file's name as the window gives it: .\QM37ini.txt on Windows.
QString settingsFile()
{
    // Error texts quote this form of the name, so the tests compare against it, while they reach
    // the file itself through the test folder as plain QM37ini.txt.
    return QString::fromStdString(settings::settingsFileName());
}

using FormStartupTest = FormTest;
using ::testing::HasSubstr;

TEST_F(FormStartupTest, WithoutSettingsTheAddressIsAPlaceholderAndReadingIsOff)
{
    makeForm();
    EXPECT_EQ(edit("IPAddress")->text(), "Set to Corvus's");
    EXPECT_EQ(edit("IPPort")->text(), "80");
    EXPECT_EQ(label("laONDiff")->text(), "Difference to turn on fan: > 5 deg F");
    EXPECT_EQ(spinner()->position(), 5);
    EXPECT_FALSE(button("buReadTtures")->isEnabled());
    EXPECT_FALSE(button("buReadRepeatedly")->isEnabled());

    // Any edit enables reading, even typing the placeholder back.
    QTest::keyClick(edit("IPAddress"), Qt::Key_X);
    EXPECT_TRUE(button("buReadTtures")->isEnabled());
    // The X typed above has already altered the text, so this call is a real change even though it
    // restores the placeholder. The button must stay enabled: what counts is that an edit took
    // place, not what the box holds now.
    edit("IPAddress")->setText("Set to Corvus's");
    EXPECT_TRUE(button("buReadRepeatedly")->isEnabled());
}

// Loading the stored address sets the box's text, and a line edit signals a change only when the
// new text differs from the old. An address equal to the text the box is built with, "set with
// inifile", therefore leaves both buttons disabled, while "set to corvus's" differs from it and
// enables them.
TEST_F(FormStartupTest, AStoredAddressEnablesReadingUnlessItIsTheBoxesOwnText)
{
    struct Case {
        const char* address;
        bool enabled;
    } cases[] = {
        {"192.168.0.26", true},
        {"set to corvus's", true},
        {"", true},
        {"set with inifile", false}, // no change of text, so no change event
    };
    for (const Case& c : cases) {
        writeSettings(std::string("[Settings]\nIPAddress=") + c.address + "\n");
        makeForm();
        EXPECT_EQ(edit("IPAddress")->text(), c.address);
        EXPECT_EQ(button("buReadTtures")->isEnabled(), c.enabled) << c.address;
        EXPECT_EQ(button("buReadRepeatedly")->isEnabled(), c.enabled) << c.address;
        // Destroying the form saves its settings, so it has to go before the next case writes its
        // own file. A later save would put this case's address over the new one.
        form.reset();
    }
}

TEST_F(FormStartupTest, TheSpinnerSetsTheDifferenceWithinItsRange)
{
    // 80 lies above the spinner's top of 50. The label shows the stored value unchanged, while the
    // spinner's position is cut to 50, so the two disagree until the first click.
    writeSettings("[Settings]\nDifferenceToTurnOn=80\n");
    makeForm();
    EXPECT_EQ(label("laONDiff")->text(), "Difference to turn on fan: > 80 deg F");
    EXPECT_EQ(spinner()->position(), 50);

    // The first click replaces 80 with the spinner's position after it.
    QTest::mouseClick(spinner()->downButton(), Qt::LeftButton);
    EXPECT_EQ(label("laONDiff")->text(), "Difference to turn on fan: > 49 deg F");
    QTest::mouseClick(spinner()->upButton(), Qt::LeftButton);
    // The clicks go 49 to 50 and then stop at the upper end, so the label reads 50 and not 51.
    QTest::mouseClick(spinner()->upButton(), Qt::LeftButton);
    EXPECT_EQ(label("laONDiff")->text(), "Difference to turn on fan: > 50 deg F");

    // At the lower end a click down has nowhere to go: the label and the saved file must both say
    // 0, not -1.
    spinner()->setPosition(0);
    QTest::mouseClick(spinner()->downButton(), Qt::LeftButton);
    EXPECT_EQ(label("laONDiff")->text(), "Difference to turn on fan: > 0 deg F");
    form.reset();
    // The save replaces the value of a key the file already has in its place and adds the missing
    // ones after it, which is why the difference comes before the address and port here.
    EXPECT_EQ(dir.read("QM37ini.txt"),
              "[Settings]\nDifferenceToTurnOn=0\nIPAddress=Set to Corvus's\nPort=80\n");
}

TEST_F(FormStartupTest, TheFirstShowWritesTheBannerOnce)
{
    makeForm();
    // Until the first show the memo holds just its own name as text. The banner replaces that
    // line, as the count of 7 below leaves no room for it.
    EXPECT_EQ(logLines(), QStringList{"DisplayMemo"});
    form->show();
    const QStringList banner = logLines();
    // Asserted rather than expected, because the lines below index into the list.
    ASSERT_EQ(banner.size(), 7);
    EXPECT_TRUE(banner[0].startsWith("QM37"));
    EXPECT_TRUE(banner[1].startsWith("QM37,"));
    EXPECT_EQ(form->windowTitle(), banner[1]);
    EXPECT_EQ(banner[2], "Using:");
    EXPECT_TRUE(banner[3].startsWith("    ") && banner[3].endsWith(" ")) << banner[3].toStdString();
    EXPECT_TRUE(banner[4].startsWith("    ") && banner[4].endsWith(" "));
    EXPECT_EQ(banner[5], "    Winsock:");
    EXPECT_TRUE(banner[6].startsWith("        Version ")) << banner[6].toStdString();
    EXPECT_EQ(Application::instance()->title(), "QM37");

    form->hide();
    form->show();
    EXPECT_EQ(logLines(), banner);
}

TEST_F(FormStartupTest, HiddenPanelsStayHiddenUntilShownAgain)
{
    makeForm();
    // A child widget counts as visible only while its window is shown. Without this the checks for
    // hidden memos would pass whatever the button did.
    form->show();
    QTest::mouseClick(button("buHideMemos"), Qt::LeftButton);
    EXPECT_FALSE(memo("DisplayMemo")->isVisible());
    EXPECT_FALSE(memo("DocumentMemo")->isVisible());
    QTest::mouseClick(button("buShowMemos"), Qt::LeftButton);
    EXPECT_TRUE(memo("DisplayMemo")->isVisible());
    EXPECT_TRUE(memo("DocumentMemo")->isVisible());
}

TEST_F(FormStartupTest, ShutdownSavesAddressPortAndDifferenceKeepingOtherLines)
{
    writeSettings("; my unit\n[Settings]\nCommunity=private\nIPAddress=10.0.0.9\n[Other]\nx=1\n");
    makeForm();
    // The port typed as part of the address is stored as typed: the save neither splits it off nor
    // drops it because the port box holds 8080 too.
    edit("IPAddress")->setText("127.0.0.1:8080");
    edit("IPPort")->setText("8080");
    // The file gives no difference, so the spinner starts at its default of 5 and one click makes
    // it 6.
    QTest::mouseClick(spinner()->upButton(), Qt::LeftButton);
    form.reset();
    // The new keys go at the end of [Settings], ahead of [Other]. The comment line, the Community
    // entry and the other section come through untouched.
    EXPECT_EQ(dir.read("QM37ini.txt"),
              "; my unit\n[Settings]\nCommunity=private\nIPAddress=127.0.0.1:8080\nPort=8080\n"
              "DifferenceToTurnOn=6\n[Other]\nx=1\n");
}

TEST_F(FormStartupTest, WithoutSettingsShutdownCreatesTheFileWithoutCommunity)
{
    makeForm();
    form.reset();
    const std::string saved = dir.read("QM37ini.txt");
    EXPECT_NE(saved.find("[Settings]"), std::string::npos);
    EXPECT_NE(saved.find("IPAddress=Set to Corvus's"), std::string::npos);
    EXPECT_NE(saved.find("Port=80"), std::string::npos);
    EXPECT_NE(saved.find("DifferenceToTurnOn=5"), std::string::npos);
    EXPECT_EQ(saved.find("Community"), std::string::npos);
}

TEST_F(FormStartupTest, AStartUpCommandThatCannotBeSentStillLeavesAUsableWindow)
{
    struct Case {
        const char* cause;
        std::string settings;
        SnmpDestination destination;
    } cases[] = {
        {"no route", "", {"no.such.address", "161"}},
        {"empty community", "Community=\n", {}},
        {"community too long", "Community=" + std::string(128, 'c') + "\n", {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.cause);
        writeSettings("[Settings]\nIPAddress=10.0.0.9\nDifferenceToTurnOn=7\n" + c.settings);
        // A default address marks the cases that should aim at the test's own unit. Its port is
        // known only at run time, so it is filled in here, which is why the loop takes each case
        // by non-const reference.
        if (c.destination.addr == SnmpDestination{}.addr)
            c.destination = {"127.0.0.1", std::to_string(unit.port())};
        // The list gathers errors across cases, so it is emptied for the count below to cover this
        // window alone.
        errors.texts.clear();
        form = std::make_unique<TQM37f1>(c.destination);
        // Both commands were tried; the first failure is the one shown.
        ASSERT_EQ(errors.texts.size(), 1u);
        EXPECT_TRUE(datagrams().empty());
        EXPECT_EQ(label("laFanState")->text(), "Fan: OFF");
        EXPECT_EQ(label("laRTSState")->text(), "DTR: ON");
        // The stored settings were read, so the window can read and switch
        // once the cause is mended.
        EXPECT_EQ(edit("IPAddress")->text(), "10.0.0.9");
        // 7 rather than the default 5, so the label proves that the file was read despite the
        // failed commands.
        EXPECT_EQ(label("laONDiff")->text(), "Difference to turn on fan: > 7 deg F");
        EXPECT_TRUE(button("buReadTtures")->isEnabled());
        EXPECT_TRUE(button("buReadRepeatedly")->isEnabled());
        form.reset();
        EXPECT_THAT(dir.read("QM37ini.txt"), HasSubstr("IPAddress=10.0.0.9\n"));
        EXPECT_THAT(dir.read("QM37ini.txt"), HasSubstr("DifferenceToTurnOn=7\n"));
    }
}

TEST_F(FormStartupTest, ASaveThatFailsShowsItsErrorAndKeepsTheOldFile)
{
    const std::string stored = "[Settings]\nIPAddress=10.0.0.9\n";
    writeSettings(stored);
    // Read permission is left, so start-up loads the file without complaint and the single error
    // counted below comes from the save.
    std::filesystem::permissions(dir.file("QM37ini.txt"), std::filesystem::perms::owner_read);
    makeForm();
    form.reset();
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0], "Unable to write to " + settingsFile() + ".");
    EXPECT_EQ(dir.read("QM37ini.txt"), stored);
}

// A settings file the window cannot read is named in the box with what it
// is; start-up completes with the defaults, at once (a FIFO is never
// opened; a 200 MB file is not read), and the save at exit leaves it as it
// was.
TEST_F(FormStartupTest, ASettingsFileThatCannotBeReadIsToldAsWhatItIs)
{
    struct Case {
        const char* what;
        std::function<void()> plant;
        QString reason;
    };
    std::vector<Case> cases = {
        {"too large",
         [&] {
             // The file begins with a valid address before it is grown past the limit. Finding the
             // placeholder in the box later shows that the file was refused whole, not read up to
             // the limit.
             writeSettings("[Settings]\nIPAddress=10.0.0.9\n");
             std::filesystem::resize_file(dir.file("QM37ini.txt"), 200'000'000);
         },
         "it is 200000000 bytes, more than the 1048576 bytes it may hold"},
    };
#ifndef _WIN32
    // Windows has no FIFOs in its file system.
    cases.push_back({"a FIFO",
                     [&] { ASSERT_EQ(::mkfifo(dir.file("QM37ini.txt").c_str(), 0666), 0); },
                     "it is a FIFO, not a regular file"});
    ::alarm(120); // ends the test should a FIFO hold it
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The node of the case before must go first: mkfifo fails when the name is already taken.
        std::filesystem::remove(dir.file("QM37ini.txt"));
        errors.texts.clear();
        c.plant();
        makeForm();
        ASSERT_EQ(errors.texts.size(), 1u);
        EXPECT_EQ(errors.texts[0],
                  "Cannot read the settings file " + settingsFile() + ": " + c.reason + ".");
        EXPECT_EQ(edit("IPAddress")->text(), "Set to Corvus's");
        // Asking for the type does not open the node, so it cannot block on a FIFO.
        const auto before = std::filesystem::status(dir.file("QM37ini.txt")).type();
        form.reset();
        // The first error is from start-up, the second from the save made as the form is
        // destroyed.
        ASSERT_EQ(errors.texts.size(), 2u);
        EXPECT_EQ(errors.texts[1], "Unable to write to " + settingsFile() + ".");
        EXPECT_EQ(std::filesystem::status(dir.file("QM37ini.txt")).type(), before);
        // Asking for a size is well defined for a regular file but not for a FIFO, where the
        // unchanged type has to do.
        if (before == std::filesystem::file_type::regular) {
            EXPECT_EQ(std::filesystem::file_size(dir.file("QM37ini.txt")), 200'000'000u);
        }
    }
#ifndef _WIN32
    ::alarm(0);
#endif
}

TEST_F(FormStartupTest, TheHiddenLinkLabelsOnlySayTheyAreNotImplemented)
{
    makeForm();
    form->show();
    EXPECT_FALSE(label("laEmailTessel")->isVisible());
    EXPECT_FALSE(label("laBrowseWayfarerGuides")->isVisible());
    for (QLabel* link : {label("laEmailTessel"), label("laBrowseWayfarerGuides")}) {
        QString text;
        // The click below does not return while the modal box is open, so the answer is queued
        // beforehand. The timer fires inside the box's own event loop, copies the text and closes
        // the box. If no box appears, the text stays empty and the check fails.
        QTimer::singleShot(0, [&text] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                box->accept();
            }
        });
        link->show(); // nothing in the program shows them; the test does, to click
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_EQ(text, "Not implemented. Skeleton in place.");
    }
}

TEST_F(FormStartupTest, QuitClosesTheWindow)
{
    makeForm();
    form->show();
    QTest::mouseClick(button("buQuit"), Qt::LeftButton);
    // Closing hides the window but must not delete it: the fixture still owns the form, and this
    // line still uses it.
    EXPECT_FALSE(form->isVisible());
}

} // namespace
} // namespace qm37::test

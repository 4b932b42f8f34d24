// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/FormFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace qm37::test
{
namespace
{

using FormOutputsTest = FormTest;

// The comparison is of ordered lists, so DTR before fan would fail. No settings file is written,
// so the datagrams carry the community that datagram() assumes by default.
TEST_F(FormOutputsTest, StartUpSwitchesFanOffThenDtrOn)
{
    makeForm();
    EXPECT_EQ(datagrams(),
              (std::vector<std::string>{datagram(snmp::kFanOffTail), datagram(snmp::kDtrOnTail)}));
    EXPECT_EQ(label("laFanState")->text(), "Fan: OFF");
    EXPECT_EQ(label("laRTSState")->text(), "DTR: ON");
}

// Start-up leaves the fan off and DTR on, and the cases are ordered so that each click changes the
// state shown. Collecting after each click ties a datagram to its own button.
TEST_F(FormOutputsTest, EachButtonSetsItsLabelAndSendsItsCommand)
{
    startedForm();
    struct Case {
        QPushButton* button;
        QLabel* label;
        const char* caption;
        std::string_view tail;
    } cases[] = {
        {button("buFanOn"), label("laFanState"), "Fan: ON", snmp::kFanOnTail},
        {button("buFanOff"), label("laFanState"), "Fan: OFF", snmp::kFanOffTail},
        {button("buDTROff"), label("laRTSState"), "DTR: OFF", snmp::kDtrOffTail},
        {button("buDTROn"), label("laRTSState"), "DTR: ON", snmp::kDtrOnTail},
    };
    for (const Case& c : cases) {
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(c.label->text(), c.caption);
        EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(c.tail)}) << c.caption;
    }
}

// A click is sent even if the label already shows that state. UDP gives no receipt, so clicking
// again is how a lost command can be repeated.
TEST_F(FormOutputsTest, SwitchingToTheShownStateStillSendsTheCommand)
{
    startedForm();
    QTest::mouseClick(button("buFanOn"), Qt::LeftButton);
    QTest::mouseClick(button("buFanOn"), Qt::LeftButton);
    EXPECT_EQ(datagrams(), (std::vector<std::string>(2, datagram(snmp::kFanOnTail))));
}

TEST_F(FormOutputsTest, CommandsCarryTheCommunityFromTheSettings)
{
    writeSettings("[Settings]\nCommunity=private\n");
    // makeForm() is used and not startedForm(), which would throw away the two start-up datagrams
    // under test. The settings are written first because the constructor sends with them.
    makeForm();
    EXPECT_EQ(datagrams(), (std::vector<std::string>{datagram(snmp::kFanOffTail, "private"),
                                                     datagram(snmp::kDtrOnTail, "private")}));
}

TEST_F(FormOutputsTest, AnUnsendableCommunitySendsNothingAndSaysWhatIsWrong)
{
    // A community of 128 characters cannot be sent, so both start-up commands fail, yet one box is
    // shown.
    writeSettings("[Settings]\nCommunity=" + std::string(128, 'c') + "\n");
    makeForm();
    EXPECT_TRUE(datagrams().empty());
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_TRUE(errors.texts[0].contains("Community")) << errors.texts[0].toStdString();
    // The message names the setting without repeating its value; a run of five c's could come only
    // from the value.
    EXPECT_FALSE(errors.texts[0].contains("ccccc"));
    // The labels show the requested states, although nothing was sent; the
    // second command was tried too.
    EXPECT_EQ(label("laFanState")->text(), "Fan: OFF");
    EXPECT_EQ(label("laRTSState")->text(), "DTR: ON");
}

TEST_F(FormOutputsTest, ASocketFailureShowsItsErrorAndLeavesTheLabelSet)
{
    // The form is built directly to give it a host name that does not resolve. Both start-up
    // commands fail with a single box, while the later click shows a second one and still sets its
    // label.
    form = std::make_unique<TQM37f1>(SnmpDestination{"no.such.address", "161"});
    ASSERT_EQ(errors.texts.size(), 1u); // the first failed start-up command
    EXPECT_EQ(label("laFanState")->text(), "Fan: OFF");
    QTest::mouseClick(button("buDTROff"), Qt::LeftButton);
    EXPECT_EQ(errors.texts.size(), 2u);
    EXPECT_EQ(label("laRTSState")->text(), "DTR: OFF");
}

} // namespace
} // namespace qm37::test

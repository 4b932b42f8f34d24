/*
 * Runs the step that takes two temperatures from the document panel and decides on the fan,
 * without any HTTP. A test loads text into DocumentMemo, calls ExtractReadingsAndDecide through
 * stageError(), and then checks the labels, the numbers kept in the form and the datagrams sent.
 * The form keeps its values between calls, and several tests rely on this to show what a bad
 * document leaves unchanged.
 */
#include "tests/app/FormFixture.h"

#include <QLabel>

namespace qm37::test
{
namespace
{

class ReadingStageTest : public FormTest
{
  protected:
    void SetUp() override
    {
        FormTest::SetUp();
        startedForm();
    }

    void document(const std::string& text) { form->DocumentMemo->loadFromBytes(text); }

    // Puts the values on the lines with index 2 and 3, the first ones the stage looks at.
    static std::string readings(const std::string& first, const std::string& second)
    {
        return "<?xml version=\"1.0\"?>\n<Corvus>\n<Temper>" + first + "</Temper>\n<Temper>" +
               second + "</Temper>\n";
    }

    // The error the stage raises, or "" when it raises none.
    std::string stageError()
    {
        try {
            form->ExtractReadingsAndDecide();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

// The fan goes on only if the first reading less the second is more than the difference less one.
// With 2, 73 - 72 = 1 is not above 1 and gives off, while 1.5 gives on. With 0 the bound is -1, so
// equal readings give on.
TEST_F(ReadingStageTest, SwitchesTheFanByTheDifferenceLessOneDegree)
{
    struct Case {
        const char* t1;
        const char* t2;
        uint8_t difference;
        std::string_view tail;
    } cases[] = {
        {"73", "72", 2, snmp::kFanOffTail},  {"73.5", "72", 2, snmp::kFanOnTail},
        {"70", "70", 0, snmp::kFanOnTail},   {"70", "70", 1, snmp::kFanOffTail},
        {"151", "70", 80, snmp::kFanOnTail}, {"149", "70", 80, snmp::kFanOffTail},
    };
    for (const Case& c : cases) {
        form->FOnDifference = c.difference;
        document(readings(c.t1, c.t2));
        EXPECT_EQ(stageError(), "");
        // The cast prints the difference as a number; a uint8_t would come out as a character.
        EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(c.tail)})
            << c.t1 << " " << c.t2 << " " << int(c.difference);
        EXPECT_EQ(form->laFanState->text(),
                  QString(c.tail == snmp::kFanOnTail ? "Fan: ON" : "Fan: OFF"));
    }
}

TEST_F(ReadingStageTest, ShowsTheValueTextsAndKeepsTheirNumbers)
{
    document(readings(" 71.6 ", "-40"));
    EXPECT_EQ(stageError(), "");
    EXPECT_EQ(form->laTS1->text(), " 71.6  deg F");
    EXPECT_EQ(form->laTS2->text(), "-40 deg F");
    EXPECT_FLOAT_EQ(form->FTemp1, 71.6f);
    EXPECT_FLOAT_EQ(form->FTemp2, -40.0f);
    // The index stays on the line of the second reading.
    EXPECT_EQ(form->FLineIndex, 3);
}

TEST_F(ReadingStageTest, TakesTheFirstTwoReadingLinesFromIndexTwoOn)
{
    // The first two lines come before index 2, the third is in small letters and the fourth begins
    // with a space, so none counts. 7.25E1 and 60 are taken, each ending at "<", and 99 comes too
    // late.
    document("<Temper>1</Temper>\n<Temper>2</Temper>\n<temper>3</temper>\n <Temper>4<\n"
             "<Temper>7.25E1<\n<Temper>60<\n<Temper>99<\n");
    form->FOnDifference = 5;
    EXPECT_EQ(stageError(), "");
    EXPECT_EQ(form->laTS1->text(), "7.25E1 deg F");
    EXPECT_EQ(form->laTS2->text(), "60 deg F");
    EXPECT_FLOAT_EQ(form->FTemp1, 72.5f);
    EXPECT_EQ(datagrams(), std::vector<std::string>{datagram(snmp::kFanOnTail)});
}

TEST_F(ReadingStageTest, ADocumentWithoutTwoReadingsChangesNothing)
{
    document(readings("71", "70"));
    ASSERT_EQ(stageError(), "");
    // Drops the command of the valid document, so that the checks below see only later ones.
    datagrams();
    for (const char* text :
         {"line 0\nline 1\n<Temper>80<\n", "No document received.\n",
          "Content type is image/gif\nDocument stored in 'temper.gif' Size=3\n"}) {
        document(text);
        EXPECT_EQ(stageError(), "");
        EXPECT_EQ(form->laTS1->text(), "71 deg F");
        EXPECT_EQ(form->laTS2->text(), "70 deg F");
        EXPECT_FLOAT_EQ(form->FTemp1, 71.0f);
        EXPECT_TRUE(datagrams().empty()) << text;
    }
}

TEST_F(ReadingStageTest, ARejectedReadingStopsTheStageWhereItFailed)
{
    document(readings("71", "70"));
    ASSERT_EQ(stageError(), "");
    datagrams();

    // The label is set before the text is converted: it shows the empty value, while FTemp1 keeps
    // 71 and the second reading is not reached.
    document(readings("", "60"));
    EXPECT_EQ(stageError(), "'' is not a valid floating point value");
    EXPECT_EQ(form->laTS1->text(), " deg F");
    EXPECT_EQ(form->laTS2->text(), "70 deg F");
    EXPECT_FLOAT_EQ(form->FTemp1, 71.0f);

    // 1E39 is beyond the range of a float, about 3.4E38. The first reading has been taken over by
    // then, but no command is sent.
    document(readings("65", "1E39"));
    EXPECT_EQ(stageError(), "Floating point overflow");
    EXPECT_EQ(form->laTS1->text(), "65 deg F");
    EXPECT_FLOAT_EQ(form->FTemp1, 65.0f);
    EXPECT_EQ(form->laTS2->text(), "1E39 deg F");
    EXPECT_FLOAT_EQ(form->FTemp2, 70.0f);
    EXPECT_TRUE(datagrams().empty());
}

TEST_F(ReadingStageTest, ReadsTheFullStopAndTheSystemsDecimalSeparator)
{
    form->setDecimalSeparator(',');
    document(readings("71,6", "70.5"));
    EXPECT_EQ(stageError(), "");
    EXPECT_FLOAT_EQ(form->FTemp1, 71.6f);
    EXPECT_FLOAT_EQ(form->FTemp2, 70.5f);
    // Either separator is accepted, but not both in one number.
    document(readings("72.5", "7,1.6"));
    EXPECT_EQ(stageError(), "'7,1.6' is not a valid floating point value");
    EXPECT_FLOAT_EQ(form->FTemp1, 72.5f);

    form->setDecimalSeparator('.');
    document(readings("71,6", "70"));
    EXPECT_EQ(stageError(), "'71,6' is not a valid floating point value");
}

} // namespace
} // namespace qm37::test

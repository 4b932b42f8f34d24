// The main form's window: its size, font and controls, each at its place,
// with its caption and tab order, as the window is laid out.
#include "app/QM37u1.h"

#include "app/Banner.h"
#include "app/toolkit/Memo.h"
#include "app/toolkit/UpDown.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace
{

QLabel* makeLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                  const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(left, top, width, height);
    label->adjustSize();
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, int left, int top,
                        const QString& caption, int width = 75)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, width, 25);
    return button;
}

} // namespace

void TQM37f1::buildWindow()
{
    setObjectName("QM37f1");
    setWindowTitle("QM37f1");
    // MS Sans Serif 8 pt where it exists; elsewhere a sans-serif font of
    // about the same width, so every caption fits its control.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    // The outer size is 592 x 444; the client area is what is left inside an
    // ordinary sizeable frame.
    move(67, 97);
    resize(584, 417);

    laIPAddrTxt = makeLabel(this, "laIPAddrTxt", 8, 10, 51, 13, "IP Address");
    laIPPortTxt = makeLabel(this, "laIPPortTxt", 8, 38, 58, 13, "TCP/IP Port");
    laCredits1txt = makeLabel(this, "laCredits1txt", 28, 376, 511, 13, qm37::creditsLabel1());
    laCredits2txt = makeLabel(this, "laCredits2txt", 28, 396, 513, 13, qm37::creditsLabel2());
    laTS1txt = makeLabel(this, "laTS1txt", 12, 176, 71, 13, "Tture sensor 1:");
    laTS2txt = makeLabel(this, "laTS2txt", 12, 200, 71, 13, "Tture sensor 2:");
    laTS1 = makeLabel(this, "laTS1", 88, 176, 3, 13, QString());
    laTS2 = makeLabel(this, "laTS2", 88, 200, 3, 13, QString());
    laONDiff = makeLabel(this, "laONDiff", 8, 64, 40, 13, "laONDiff");
    laFanState = makeLabel(this, "laFanState", 11, 220, 28, 13, "Fan is");
    laEmailTessel =
        makeLabel(this, "laEmailTessel", 192, 352, 143, 13, "Click this to email \"Tessel\"");
    laEmailTessel->hide();
    laBrowseWayfarerGuides = makeLabel(this, "laBrowseWayfarerGuides", 348, 352, 177, 13,
                                       "Click here to visit Wayfarer Software");
    laBrowseWayfarerGuides->hide();
    Label1 = makeLabel(this, "Label1", 184, 352, 303, 13,
                       "N.B.: At present, the software allows only one Corvus per LAN");
    laRTSState = makeLabel(this, "laRTSState", 92, 220, 69, 13, "RTS uncertain");

    IPAddress = new QLineEdit("set with inifile", this);
    IPAddress->setObjectName("IPAddress");
    IPAddress->setGeometry(64, 6, 97, 21);
    IPPort = new QLineEdit("80", this);
    IPPort->setObjectName("IPPort");
    IPPort->setGeometry(80, 34, 81, 21);
    buQuit = makeButton(this, "buQuit", 56, 344, "Quit");
    buReadTtures =
        makeButton(this, "buReadTtures", 8, 112, "&Read temper.xlm at IP addr once", 173);
    buReadTtures->setEnabled(false);
    DisplayMemo = new qm37::Memo(this);
    DisplayMemo->setObjectName("DisplayMemo");
    DisplayMemo->setGeometry(192, 8, 373, 153);
    DisplayMemo->addLine("DisplayMemo");
    DocumentMemo = new qm37::Memo(this);
    DocumentMemo->setObjectName("DocumentMemo");
    DocumentMemo->setGeometry(192, 168, 373, 169);
    DocumentMemo->addLine(QString());
    UpDown1 = new qm37::UpDown(this);
    UpDown1->setObjectName("UpDown1");
    UpDown1->setGeometry(160, 80, 16, 24);
    UpDown1->setRange(0, 50);
    UpDown1->setPosition(0);
    buReadRepeatedly = makeButton(this, "buReadRepeatedly", 8, 140, "Read Repeatedly", 173);
    buReadRepeatedly->setEnabled(false);
    buFanOn = makeButton(this, "buFanOn", 8, 244, "Fan O&n");
    buFanOff = makeButton(this, "buFanOff", 92, 244, "Fan Of&f");
    buShowMemos = makeButton(this, "buShowMemos", 8, 308, "&Show Memos");
    buHideMemos = makeButton(this, "buHideMemos", 92, 308, "&Hide Memos");
    buDTROn = makeButton(this, "buDTROn", 8, 276, "DTR On");
    buDTROff = makeButton(this, "buDTROff", 92, 276, "DTR Off");

    QWidget* tabOrder[] = {IPAddress,    IPPort,      buQuit,           buReadTtures, DisplayMemo,
                           DocumentMemo, UpDown1,     buReadRepeatedly, buFanOn,      buFanOff,
                           buShowMemos,  buHideMemos, buDTROn,          buDTROff};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(900);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The main form's window: its size, font and controls, each at its place,
// with its caption and tab order, as the window is laid out; what a screen
// reader finds of each; and the handler each control's events run.
#include "app/QM37u1.h"

#include "app/Banner.h"
#include "app/toolkit/FocusRing.h"
#include "app/toolkit/Memo.h"
#include "app/toolkit/ScreenPlace.h"
#include "app/toolkit/UpDown.h"
#include "engine/Thermostat.h"

#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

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
    // Return and keypad Enter press the focused button, as space does.
    button->setAutoDefault(true);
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
    // Where the screen is too small for that, at a scale factor of 2 say,
    // the window moves in as far as it must.
    qm37::keepOnScreen(this);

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

    new qm37::FocusRing(this);
    nameForScreenReaders();

    // Repeat mode and its timer are the thermostat's.
    Timer1 = m_thermostat->repeatTimer();
}

// A screen reader names a control by the caption whose buddy it is, or by
// its own text; these are the controls without either, and the captions
// too short to be understood alone, spelled out beside them. No caption
// the window shows changes.
void TQM37f1::nameForScreenReaders()
{
    laIPAddrTxt->setBuddy(IPAddress);
    laIPPortTxt->setBuddy(IPPort);
    laONDiff->setBuddy(UpDown1);
    DisplayMemo->setAccessibleName("Activity log");
    DocumentMemo->setAccessibleName("Received document");
    UpDown1->upButton()->setAccessibleDescription(
        "Raises the difference to turn on the fan by one degree");
    UpDown1->downButton()->setAccessibleDescription(
        "Lowers the difference to turn on the fan by one degree");
    buReadTtures->setAccessibleDescription(
        "Reads the temperature document, temper.xml, from the unit at the IP address once");
    for (int sensor : {1, 2}) {
        QLabel* caption = sensor == 1 ? laTS1txt : laTS2txt;
        caption->setAccessibleDescription(
            QStringLiteral("Temperature sensor %1. Double-click, or press Ctrl+H, for the "
                           "temperature history")
                .arg(sensor));
        nameReading(sensor);
    }
    describeOutputs();
}

void TQM37f1::connectHandlers()
{
    auto onClick = [this](QPushButton* button, void (TQM37f1::*handler)(QObject*)) {
        connect(button, &QPushButton::clicked, this,
                [this, button, handler] { handle([&] { (this->*handler)(button); }); });
    };
    onClick(buQuit, &TQM37f1::buQuitClick);
    onClick(buReadTtures, &TQM37f1::buReadTturesClick);
    onClick(buReadRepeatedly, &TQM37f1::buReadRepeatedlyClick);
    onClick(buFanOn, &TQM37f1::buFanOnClick);
    onClick(buFanOff, &TQM37f1::buFanOffClick);
    onClick(buShowMemos, &TQM37f1::buShowMemosClick);
    onClick(buHideMemos, &TQM37f1::buHideMemosClick);
    onClick(buDTROn, &TQM37f1::buDTROnClick);
    onClick(buDTROff, &TQM37f1::buDTROffClick);

    connect(IPAddress, &QLineEdit::textChanged, this,
            [this] { handle([this] { IPAddressChange(IPAddress); }); });
    connect(IPPort, &QLineEdit::textChanged, this,
            [this] { handle([this] { IPPortChange(IPPort); }); });
    connect(UpDown1, &qm37::UpDown::changing, this,
            [this] { handle([this] { UpDown1Changing(UpDown1); }); });

    laEmailTessel->installEventFilter(this);
    laBrowseWayfarerGuides->installEventFilter(this);

    // The history chart: Ctrl+H, or a double click on a reading or its
    // caption; nothing in the window moves for it.
    auto* history = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(history, &QShortcut::activated, this, [this] { handle([this] { openHistory(); }); });
    for (QLabel* label : {laTS1txt, laTS2txt, laTS1, laTS2})
        label->installEventFilter(this);
    for (QLabel* caption : {laTS1txt, laTS2txt})
        caption->setToolTip("Double-click, or press Ctrl+H, for the temperature history");
}

bool TQM37f1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == laTS1txt || watched == laTS2txt || watched == laTS1 || watched == laTS2)) {
        handle([this] { openHistory(); });
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == laEmailTessel)
            handle([this] { laEmailTesselClick(laEmailTessel); });
        else if (watched == laBrowseWayfarerGuides)
            handle([this] { laBrowseWayfarerGuidesClick(laBrowseWayfarerGuides); });
    }
    return QWidget::eventFilter(watched, event);
}

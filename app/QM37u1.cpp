// The main form: its window, its start-up, first show and shutdown, and the
// handlers that belong to the window itself.
#include "app/QM37u1.h"

#include "app/Banner.h"
#include "app/toolkit/Application.h"
#include "app/toolkit/Memo.h"
#include "app/toolkit/UpDown.h"
#include "core/platform/IniFile.h"
#include "core/platform/UdpSocket.h"
#include "core/settings/Settings.h"
#include "engine/http/HttpCli.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

TQM37f1* QM37f1 = nullptr;

namespace
{

const QString kAddressPlaceholder = QString::fromLatin1(qm37::defaults::kAddressPlaceholder);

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

void setCaption(QLabel* label, const QString& caption)
{
    label->setText(caption);
    label->adjustSize();
}

TQM37f1::TQM37f1(qm37::SnmpDestination snmpDestination, QWidget* parent)
    : QWidget(parent), WSocket2(std::make_unique<qm37::UdpSocket>()),
      m_snmpDestination(std::move(snmpDestination))
{
    buildWindow();
    connectHandlers();
    readDecimalSeparator();
    handle([this] { FormCreate(this); });
}

TQM37f1::~TQM37f1()
{
    handle([this] { FormDestroy(this); });
    if (QM37f1 == this)
        QM37f1 = nullptr;
}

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

    HttpCli1 = new qm37::HttpCli(this);
    HttpCli1->setObjectName("HttpCli1");
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(900);
}

void TQM37f1::handle(const std::function<void()>& handler)
{
    if (auto* app = qm37::Application::instance()) {
        app->guard(handler);
        return;
    }
    try {
        handler();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QM37: %s\n", e.what());
    }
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
    connect(Timer1, &QTimer::timeout, this, [this] { handle([this] { Timer1Timer(Timer1); }); });

    laEmailTessel->installEventFilter(this);
    laBrowseWayfarerGuides->installEventFilter(this);

    HttpCli1->onCommand = [this](QObject* sender, QString& line) { HttpCli1Command(sender, line); };
    HttpCli1->onDocBegin = [this](QObject* sender) { HttpCli1DocBegin(sender); };
    HttpCli1->onDocEnd = [this](QObject* sender) { HttpCli1DocEnd(sender); };
    HttpCli1->onRequestDone = [this](QObject* sender, int rqType, quint16 errCode) {
        HttpCli1RequestDone(sender, rqType, errCode);
    };
}

bool TQM37f1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == laEmailTessel)
            handle([this] { laEmailTesselClick(laEmailTessel); });
        else if (watched == laBrowseWayfarerGuides)
            handle([this] { laBrowseWayfarerGuidesClick(laBrowseWayfarerGuides); });
    }
    return QWidget::eventFilter(watched, event);
}

void TQM37f1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        handle([this] { FormShow(this); });
}

void TQM37f1::closeEvent(QCloseEvent* event)
{
    // Closing the main form ends the program; a reading cycle that waits for
    // the unit is told to give up first.
    if (HttpCli1->busy())
        HttpCli1->abort();
    event->accept();
    QCoreApplication::quit();
}

void TQM37f1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        readDecimalSeparator();
    QWidget::changeEvent(event);
}

void TQM37f1::readDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    m_decimalSeparator =
        (point.size() == 1 && point[0].unicode() < 0x80) ? char(point[0].unicode()) : '.';
}

void TQM37f1::FormCreate(QObject*)
{
    {
        qm37::IniFile ini(qm37::settings::settingsFileName());
        FCommunity = qm37::settings::readCommunity(ini);
    }
    // Both start-up commands are tried, and start-up completes whatever they
    // do: a window left without its stored address and difference could not
    // be used once the cause (no network, a bad community) is mended. The
    // first failure is shown once start-up is done.
    std::exception_ptr commandError;
    auto tryCommand = [&](const std::function<void()>& command) {
        try {
            command();
        } catch (...) {
            if (!commandError)
                commandError = std::current_exception();
            else
                std::fprintf(stderr, "QM37: %s\n",
                             qPrintable(qm37::exceptionMessage(std::current_exception())));
        }
    };
    tryCommand([this] { SetFan(0); });
    tryCommand([this] { SetDtr(1); });
    FDocumentHidden = false;
    FLogHidden = false;
    {
        qm37::IniFile ini(qm37::settings::settingsFileName());
        const qm37::settings::Stored stored = qm37::settings::readStored(ini);
        IPAddress->setText(QString::fromStdString(stored.ipAddress));
        IPPort->setText(QString::fromStdString(stored.port));
        FOnDifference = stored.onDifference;
        m_settingsRead = true;
    }
    if (IPAddress->text() == kAddressPlaceholder) {
        buReadTtures->setEnabled(false);
        buReadRepeatedly->setEnabled(false);
    }
    UpDown1->setPosition(FOnDifference);
    setDifferenceCaption();
    if (commandError)
        std::rethrow_exception(commandError);
}

void TQM37f1::FormShow(QObject*)
{
    if (!FFirstShowDone) {
        FFirstShowDone = true;
        DisplayMemo->clearLines();
        LogLine(qm37::creditLine1());
        LogLine(qm37::creditLine2());
        setWindowTitle(qm37::creditLine2());
        if (auto* app = qm37::Application::instance())
            app->setTitle("QM37");
        LogLine("Using:");
        LogLine("   " + qm37::socketBanner());
        LogLine("   " + qm37::httpBanner());
        LogLine("    Winsock:");
        LogLine("        Version " + qm37::socketLayerVersionText());
    }
    applyPanelsVisibility();
}

void TQM37f1::FormDestroy(QObject*)
{
    if (!m_settingsRead)
        return;
    qm37::IniFile ini(qm37::settings::settingsFileName());
    qm37::settings::writeStored(
        ini, {IPAddress->text().toStdString(), IPPort->text().toStdString(), FOnDifference});
}

void TQM37f1::buQuitClick(QObject*)
{
    close();
}

void TQM37f1::IPAddressChange(QObject*)
{
    buReadTtures->setEnabled(true);
    buReadRepeatedly->setEnabled(true);
}

void TQM37f1::IPPortChange(QObject*) {}

void TQM37f1::UpDown1Changing(QObject*)
{
    FOnDifference = static_cast<uint8_t>(UpDown1->position());
    setDifferenceCaption();
}

void TQM37f1::setDifferenceCaption()
{
    setCaption(laONDiff,
               QStringLiteral("Difference to turn on fan: > %1 deg F").arg(FOnDifference));
}

void TQM37f1::buShowMemosClick(QObject*)
{
    FDocumentHidden = false;
    FLogHidden = false;
    DisplayMemo->show();
    DocumentMemo->show();
}

void TQM37f1::buHideMemosClick(QObject*)
{
    FDocumentHidden = true;
    FLogHidden = true;
    DisplayMemo->show();
    DocumentMemo->show();
    DocumentMemo->hide();
    DisplayMemo->hide();
}

void TQM37f1::laEmailTesselClick(QObject*)
{
    QMessageBox::information(this,
                             qm37::Application::instance() ? qm37::Application::instance()->title()
                                                           : QStringLiteral("QM37"),
                             "Not implemented. Skeleton in place.");
}

void TQM37f1::laBrowseWayfarerGuidesClick(QObject* Sender)
{
    laEmailTesselClick(Sender);
}

void TQM37f1::applyPanelsVisibility()
{
    DisplayMemo->show();
    DocumentMemo->show();
    applyHiddenFlags();
}

void TQM37f1::applyHiddenFlags()
{
    if (FDocumentHidden)
        DocumentMemo->hide();
    if (FLogHidden)
        DisplayMemo->hide();
}

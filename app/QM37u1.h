// The main form: the one window of QM37 and everything it owns.
//
// The form's behaviour lives in its event handlers and routines, spread over
// the folders of the subsystems they belong to: the reading cycle and its
// HTTP events in reading/, output switching in outputs/, the settings
// sequences in settings/, and the window's own handlers and the activity log
// here in app/.
#pragma once

#include "core/outputs/SnmpSender.h"
#include "core/settings/Defaults.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QFile;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace qm37
{
class HttpCli;
class Memo;
class UdpSocket;
class UpDown;
} // namespace qm37

class TQM37f1 : public QWidget
{
    Q_OBJECT
  public:
    // Output commands go to snmpDestination; the program always uses the
    // default, 255.255.255.255 port 161. Tests aim it at a loopback port.
    explicit TQM37f1(qm37::SnmpDestination snmpDestination = {}, QWidget* parent = nullptr);
    ~TQM37f1() override;

    // Controls and components, in declaration order.
    QLineEdit* IPAddress;
    QLineEdit* IPPort;
    QLabel* laIPAddrTxt;
    QLabel* laIPPortTxt;
    QPushButton* buQuit;
    QLabel* laCredits1txt;
    QLabel* laCredits2txt;
    qm37::HttpCli* HttpCli1;
    QPushButton* buReadTtures;
    qm37::Memo* DisplayMemo;
    qm37::Memo* DocumentMemo;
    QLabel* laTS1txt;
    QLabel* laTS2txt;
    QLabel* laTS1;
    QLabel* laTS2;
    QLabel* laONDiff;
    qm37::UpDown* UpDown1;
    QLabel* laFanState;
    QPushButton* buReadRepeatedly;
    QTimer* Timer1;
    QPushButton* buFanOn;
    QPushButton* buFanOff;
    QPushButton* buShowMemos;
    QPushButton* buHideMemos;
    QLabel* laEmailTessel;
    QLabel* laBrowseWayfarerGuides;
    QLabel* Label1;
    QPushButton* buDTROn;
    QPushButton* buDTROff;
    QLabel* laRTSState;
    std::unique_ptr<qm37::UdpSocket> WSocket2;

    // The form's own events.
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // Window handlers.
    void buQuitClick(QObject* Sender);
    void IPAddressChange(QObject* Sender);
    void IPPortChange(QObject* Sender);
    void UpDown1Changing(QObject* Sender);
    void buShowMemosClick(QObject* Sender);
    void buHideMemosClick(QObject* Sender);
    void laEmailTesselClick(QObject* Sender);
    void laBrowseWayfarerGuidesClick(QObject* Sender);

    // The activity log.
    void LogLine(const QString& Msg);

    // The reading cycle and its HTTP client events.
    void ReadTtures();
    void buReadTturesClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void buReadRepeatedlyClick(QObject* Sender);
    void HttpCli1Command(QObject* Sender, QString& S);
    void HttpCli1DocBegin(QObject* Sender);
    void HttpCli1DocEnd(QObject* Sender);
    void HttpCli1RequestDone(QObject* Sender, int RqType, quint16 ErrCode);

    // Reading extraction and the fan decision. FindNextReadingLine returns
    // false when the document has no further reading line.
    void ExtractReadingsAndDecide();
    bool FindNextReadingLine();
    QString ExtractReadingText(const QString& Line);

    // Output switching.
    void SetFan(uint8_t On);
    void SetDtr(uint8_t On);
    void SendOutputCommand(uint8_t Output, uint8_t State);
    void SendSnmpSet(const std::string& Tail);
    void buFanOnClick(QObject* Sender);
    void buFanOffClick(QObject* Sender);
    void buDTROnClick(QObject* Sender);
    void buDTROffClick(QObject* Sender);

    // State fields.
    bool FFirstShowDone = false;
    QString FDocFileName;
    bool FDocumentHidden = false;
    bool FLogHidden = false;
    uint8_t FOnDifference = 0;
    int32_t FLineIndex = 0;
    float FTemp1 = 0;
    float FTemp2 = 0;
    std::string FCommunity = qm37::defaults::kCommunity;

    // The system's decimal separator, which a reading may use besides the
    // full stop: read at start and again when the system announces a locale
    // change.
    char decimalSeparator() const { return m_decimalSeparator; }
    void setDecimalSeparator(char separator) { m_decimalSeparator = separator; }

    bool cycleInProgress() const { return m_cycleInProgress; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildWindow();
    void connectHandlers();
    void applyPanelsVisibility();
    void applyHiddenFlags();
    // A failed or refused request, with what the client holds now.
    void logPostFailure();
    void setDifferenceCaption();
    void readDecimalSeparator();
    // Runs an event handler; an error leaving it goes to the error box.
    void handle(const std::function<void()>& handler);

    qm37::SnmpDestination m_snmpDestination;
    std::unique_ptr<QFile> m_rcvdFile;
    bool m_cycleInProgress = false;
    // Set once start-up has read the stored settings; until then shutdown
    // must not overwrite them with the window's initial values.
    bool m_settingsRead = false;
    char m_decimalSeparator = '.';
};

// The program's one main form.
extern TQM37f1* QM37f1;

// Sets a label's caption and sizes the label to it.
void setCaption(QLabel* label, const QString& caption);

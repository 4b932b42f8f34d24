// SPDX-License-Identifier: GPL-3.0-or-later
// The main form: the one window of QM37. It shows the thermostat it holds
// and hands the user's clicks and typing to it; the thermostat itself (repeat
// mode, the reading cycle, the fan decision, the output commands) lives in
// the engine and knows nothing of the window. Every control and handler is
// named as docs/names.md lists it (TQM37f1, buFanOnClick, Timer1, ...), and
// that list says which unit does the work behind each.
#pragma once

#include "core/outputs/SnmpSender.h"
#include "engine/Thermostat.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace qm37
{
class FaceSet;
class HistoryWindow;
class Memo;
class PanelFeed;
class UpDown;
} // namespace qm37

class TQM37f1 : public QWidget
{
    Q_OBJECT
  public:
    // Output commands go to snmpDestination; the program uses the default,
    // 255.255.255.255 port 161, and tests aim it at a loopback port. The
    // settings are read from settingsFile and saved there, ./QM37ini.txt
    // when it is empty.
    explicit TQM37f1(qm37::SnmpDestination snmpDestination = {}, QWidget* parent = nullptr,
                     std::string settingsFile = {});
    ~TQM37f1() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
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

    // Readings. Timer1's ticks are the thermostat's: each reads as
    // ReadTtures does.
    void ReadTtures();
    void buReadTturesClick(QObject* Sender);
    void buReadRepeatedlyClick(QObject* Sender);

    // Output switching.
    void SetFan(uint8_t On);
    void SetDtr(uint8_t On);
    void buFanOnClick(QObject* Sender);
    void buFanOffClick(QObject* Sender);
    void buDTROnClick(QObject* Sender);
    void buDTROffClick(QObject* Sender);

    // The HTTP client's events as the window sees them: the thermostat's
    // reading reports each.
    void HttpCli1DocBegin();

    void buildWindow();
    void nameForScreenReaders();
    // A reading named with its caption spelled out; the outputs' states told
    // on their buttons.
    void nameReading(int sensor);
    void describeOutputs();
    void connectHandlers();
    void showThermostat();
    // What the thermostat reports, shown.
    void readingStarted();
    void documentReceived(const QStringList& lines);
    void outputSwitched(qm37::Output output, bool on);
    void showRepeating(bool on);
    void showOnDifference();
    // A line of another face (MQTT's connection, say), never among a
    // reading's own lines: in repeat mode or while a reading waits, it
    // waits for the end of the next reading, after its fan decision;
    // otherwise it is logged at once.
    void faceLine(const QString& line);
    void logFaceLines();
    // Applies what the panels are to show (see PanelFeed).
    void showPanels();
    // Opens the temperature history's chart window.
    void openHistory();
    void applyPanelsVisibility();
    void applyHiddenFlags();
    void readDecimalSeparator();
    // Runs an event handler; an error leaving it goes to the error box.
    void handle(const std::function<void()>& handler);

    // Controls and components, in declaration order.
    QLineEdit* IPAddress;
    QLineEdit* IPPort;
    QLabel* laIPAddrTxt;
    QLabel* laIPPortTxt;
    QPushButton* buQuit;
    QLabel* laCredits1txt;
    QLabel* laCredits2txt;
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
    QTimer* Timer1; // the thermostat's repeat timer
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

    // The thermostat this window shows and drives.
    qm37::Thermostat* const m_thermostat;
    // The faces the settings ask for beside the window (metrics, MQTT).
    qm37::FaceSet* const m_faces;
    // Their lines that wait for a reading's end.
    QStringList m_faceLines;
    // What the log and document panels are to show, drawn when worth it.
    qm37::PanelFeed* m_panels = nullptr;
    // The history's chart window, made when first opened.
    qm37::HistoryWindow* m_history = nullptr;

    // State fields of the window.
    bool FFirstShowDone = false;
    bool FDocumentHidden = false;
    bool FLogHidden = false;
    // The fields the thermostat holds, read from it.
    uint8_t FOnDifference() const { return m_thermostat->onDifference(); }
    QString FDocFileName() const { return m_thermostat->documentFileName(); }
    float FTemp1() const { return m_thermostat->sensor1(); }
    float FTemp2() const { return m_thermostat->sensor2(); }
    int32_t FLineIndex() const { return m_thermostat->lineIndex(); }
    std::string FCommunity() const { return m_thermostat->community(); }
    // Set once start-up has read the stored settings; until then shutdown
    // must not overwrite them with the window's initial values.
    bool m_settingsRead = false;
    // The optional settings that are set, logged after the first show's banner.
    QStringList m_settingsNotes;
    // Where the settings are read from and saved to.
    std::string m_settingsFile;
};

// The program's one main form.
extern TQM37f1* QM37f1;

// SPDX-License-Identifier: GPL-3.0-or-later
// The main form: the one window of QM37. It shows the thermostat it holds
// and hands the user's clicks and typing to it; the thermostat itself (the
// reading cycle, the fan decision, the output commands) lives in the engine
// and knows nothing of the window.
#pragma once

#include "core/outputs/SnmpSender.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace qm37
{
class HistoryWindow;
class Memo;
class PanelFeed;
class Thermostat;
class UpDown;
} // namespace qm37

class TQM37f1 : public QWidget
{
    Q_OBJECT
  public:
    // Output commands go to snmpDestination; the program uses the default,
    // 255.255.255.255 port 161, and tests aim it at a loopback port.
    explicit TQM37f1(qm37::SnmpDestination snmpDestination = {}, QWidget* parent = nullptr);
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

    // Readings.
    void ReadTtures();
    void buReadTturesClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void buReadRepeatedlyClick(QObject* Sender);

    // Output switching.
    void SetFan(uint8_t On);
    void SetDtr(uint8_t On);
    void buFanOnClick(QObject* Sender);
    void buFanOffClick(QObject* Sender);
    void buDTROnClick(QObject* Sender);
    void buDTROffClick(QObject* Sender);

    void buildWindow();
    void connectHandlers();
    void showThermostat();
    // Applies what the panels are to show (see PanelFeed).
    void showPanels();
    // Opens the temperature history's chart window.
    void openHistory();
    void applyPanelsVisibility();
    void applyHiddenFlags();
    // The switch-on difference, for the cycle and in the caption.
    void setOnDifference(uint8_t difference);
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

    // The thermostat this window shows: its reading cycle (with the HTTP
    // client HttpCli1) and its output switching (with the socket WSocket2).
    qm37::Thermostat* const m_thermostat;
    // What the log and document panels are to show, drawn when worth it.
    qm37::PanelFeed* m_panels = nullptr;
    // The history's chart window, made when first opened.
    qm37::HistoryWindow* m_history = nullptr;

    // State fields of the window.
    bool FFirstShowDone = false;
    bool FDocumentHidden = false;
    bool FLogHidden = false;
    uint8_t FOnDifference = 0;
    // Set once start-up has read the stored settings; until then shutdown
    // must not overwrite them with the window's initial values.
    bool m_settingsRead = false;
    // The optional settings that are set, logged after the first show's banner.
    QStringList m_settingsNotes;
};

// The program's one main form.
extern TQM37f1* QM37f1;

// SPDX-License-Identifier: GPL-3.0-or-later
// The main form: its window, start-up, first show and shutdown, and every
// handler, each a few lines that read controls, call the thermostat and
// write controls.
#include "app/QM37u1.h"

#include "app/Banner.h"
#include "app/HistoryWindow.h"
#include "app/PanelFeed.h"
#include "app/toolkit/Application.h"
#include "app/toolkit/Memo.h"
#include "app/toolkit/ScreenPlace.h"
#include "app/toolkit/UpDown.h"
#include "core/platform/IniFile.h"
#include "core/settings/Defaults.h"
#include "core/settings/Settings.h"
#include "engine/Thermostat.h"
#include "faces/FaceSet.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

TQM37f1* QM37f1 = nullptr;

namespace
{

// Sets a label's caption and sizes the label to it.
void setCaption(QLabel* label, const QString& caption)
{
    // The same caption again needs neither a new size nor a redraw.
    if (label->text() == caption)
        return;
    label->setText(caption);
    label->adjustSize();
}

} // namespace

TQM37f1::TQM37f1(qm37::SnmpDestination snmpDestination, QWidget* parent, std::string settingsFile)
    : QWidget(parent), m_thermostat(new qm37::Thermostat(std::move(snmpDestination), this)),
      m_faces(new qm37::FaceSet(*m_thermostat, this)),
      m_settingsFile(settingsFile.empty() ? qm37::settings::settingsFileName()
                                          : std::move(settingsFile))
{
    m_thermostat->setObjectName("Thermostat");
    buildWindow();
    m_panels = new qm37::PanelFeed(*DisplayMemo, *DocumentMemo, this);
    connectHandlers();
    showThermostat();
    readDecimalSeparator();
    handle([this] { FormCreate(this); });
}

TQM37f1::~TQM37f1()
{
    handle([this] { FormDestroy(this); });
    // No scrape is answered once the thermostat begins to go (a close has
    // stopped the faces already).
    m_faces->stop();
    if (QM37f1 == this)
        QM37f1 = nullptr;
}

void TQM37f1::handle(const std::function<void()>& handler)
{
    // A handler finds the panels up to date, and leaves them so.
    showPanels();
    struct ShowAfter {
        TQM37f1* form;
        ~ShowAfter() { form->showPanels(); }
    } showAfter{this};
    qm37::guard(handler);
}

// What the thermostat reports goes into the window as it happens.
void TQM37f1::showThermostat()
{
    using qm37::Thermostat;
    connect(m_thermostat, &Thermostat::readingStarted, this, &TQM37f1::readingStarted);
    connect(m_thermostat, &Thermostat::logLine, this, &TQM37f1::LogLine);
    connect(m_thermostat, &Thermostat::documentArriving, this, &TQM37f1::HttpCli1DocBegin);
    connect(m_thermostat, &Thermostat::documentReceived, this, &TQM37f1::documentReceived);
    connect(m_thermostat, &Thermostat::valueRead, this, [this](int sensor, const QString& text) {
        setCaption(sensor == 1 ? laTS1 : laTS2, text + " deg F");
        nameReading(sensor);
    });
    connect(m_thermostat, &Thermostat::outputSwitched, this, &TQM37f1::outputSwitched);
    // The other faces' lines follow a reading's own, and are drawn with them.
    connect(m_thermostat, &Thermostat::readingTaken, this, &TQM37f1::logFaceLines);
    connect(m_thermostat, &Thermostat::readingFailed, this, &TQM37f1::logFaceLines);
    connect(m_thermostat, &Thermostat::repeatingChanged, this, [this](bool on) {
        if (!on && !m_thermostat->readingInProgress())
            logFaceLines();
    });
    connect(m_faces, &qm37::FaceSet::logLine, this, &TQM37f1::faceLine);
    connect(m_faces, &qm37::FaceSet::stopped, this, &QCoreApplication::quit);
    // A reading's lines and document are drawn once it has ended.
    connect(m_thermostat, &Thermostat::readingTaken, this, &TQM37f1::showPanels);
    connect(m_thermostat, &Thermostat::readingFailed, this, &TQM37f1::showPanels);
    connect(m_thermostat, &Thermostat::readingRefused, this, &TQM37f1::showPanels);
    connect(m_thermostat, &Thermostat::repeatingChanged, this, &TQM37f1::showRepeating);
    connect(m_thermostat, &Thermostat::onDifferenceChanged, this, &TQM37f1::showOnDifference);
    const auto showError = [this](const QString& message) {
        showPanels();
        qm37::showError(message);
    };
    connect(m_thermostat, &Thermostat::errorOccurred, this, showError);
    connect(m_faces, &qm37::FaceSet::errorOccurred, this, showError);
    connect(m_panels, &qm37::PanelFeed::applyDue, this, &TQM37f1::showPanels);
}

void TQM37f1::readingStarted()
{
    m_panels->clearLog();
    m_panels->setDocument({});
}

void TQM37f1::HttpCli1DocBegin()
{
    applyHiddenFlags();
}

void TQM37f1::documentReceived(const QStringList& lines)
{
    m_panels->setDocument(lines);
    applyPanelsVisibility();
}

void TQM37f1::outputSwitched(qm37::Output output, bool on)
{
    if (output == qm37::Output::Fan)
        setCaption(laFanState, on ? "Fan: ON" : "Fan: OFF");
    else
        setCaption(laRTSState, on ? "DTR: ON" : "DTR: OFF");
    describeOutputs();
}

void TQM37f1::nameReading(int sensor)
{
    QLabel* reading = sensor == 1 ? laTS1 : laTS2;
    const QString value = reading->text();
    reading->setAccessibleName(
        QStringLiteral("Temperature sensor %1: %2")
            .arg(sensor)
            .arg(value.isEmpty() ? QStringLiteral("no reading yet") : value));
}

void TQM37f1::describeOutputs()
{
    for (QPushButton* button : {buFanOn, buFanOff})
        button->setAccessibleDescription(laFanState->text());
    for (QPushButton* button : {buDTROn, buDTROff})
        button->setAccessibleDescription(laRTSState->text());
}

void TQM37f1::showRepeating(bool on)
{
    buReadRepeatedly->setText(on ? "Stop Reading Repeatedly" : "Read Repeatedly");
}

void TQM37f1::showOnDifference()
{
    UpDown1->setPosition(FOnDifference());
    setCaption(laONDiff,
               QStringLiteral("Difference to turn on fan: > %1 deg F").arg(FOnDifference()));
}

void TQM37f1::faceLine(const QString& line)
{
    m_faceLines << line;
    if (!m_thermostat->repeating() && !m_thermostat->readingInProgress()) {
        logFaceLines();
        showPanels();
    }
}

void TQM37f1::logFaceLines()
{
    for (const QString& line : std::exchange(m_faceLines, {}))
        LogLine(line);
}

void TQM37f1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        handle([this] { FormShow(this); });
}

void TQM37f1::closeEvent(QCloseEvent* event)
{
    // Closing the main form ends the program; a reading that waits for the
    // unit is told to give up first, and no other begins while the other
    // faces end (MQTT waits at most 1 s for the broker to take "offline").
    m_thermostat->setRepeating(false);
    m_thermostat->abort();
    event->accept();
    m_faces->stop();
}

void TQM37f1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        readDecimalSeparator();
    // Restored from the task bar: draw what came meanwhile.
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        QMetaObject::invokeMethod(this, &TQM37f1::showPanels, Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

void TQM37f1::readDecimalSeparator()
{
    m_thermostat->setDecimalSeparator(qm37::systemDecimalSeparator());
}

void TQM37f1::FormCreate(QObject*)
{
    // The community and the optional control settings, the two start-up
    // commands (both tried: start-up completes whatever they do, so the
    // window can read and switch once the cause is mended), then the stored
    // values; what failed is shown at the end, in one box. The faces beside
    // the window start first, so they see the start-up commands too.
    const qm37::IniFile ini(m_settingsFile);
    // A file that cannot be read (a folder, a FIFO, one too large) is
    // said so; start-up goes on with the defaults.
    const std::string unreadable = qm37::settings::settingsFileProblem(ini, false);
    const qm37::FaceSet::StartUp faces = m_faces->start(ini);
    const qm37::Thermostat::StartUp start = m_thermostat->startFromSettings(ini);
    for (std::size_t i = 1; i < start.commandErrors.size(); ++i)
        std::fprintf(stderr, "QM37: %s\n", start.commandErrors[i].c_str());
    for (const auto* sets : {&start.settingsSet, &faces.settingsSet})
        for (const std::string& set : *sets)
            m_settingsNotes << "Setting " + QString::fromStdString(set);
    FDocumentHidden = false;
    FLogHidden = false;
    IPAddress->setText(QString::fromStdString(start.stored.ipAddress));
    IPPort->setText(QString::fromStdString(start.stored.port));
    showOnDifference();
    m_settingsRead = true;
    if (IPAddress->text() == QLatin1String(qm37::defaults::kAddressPlaceholder)) {
        buReadTtures->setEnabled(false);
        buReadRepeatedly->setEnabled(false);
    }
    std::vector<std::string> errors = start.settingsErrors;
    if (!unreadable.empty())
        errors.insert(errors.begin(), unreadable);
    errors.insert(errors.end(), faces.settingsErrors.begin(), faces.settingsErrors.end());
    if (!start.commandErrors.empty())
        errors.push_back(start.commandErrors.front());
    if (!errors.empty()) {
        std::string message;
        for (const std::string& error : errors)
            message += (message.empty() ? "" : ".\n") + error;
        qm37::showError(QString::fromStdString(message));
    }
}

void TQM37f1::FormShow(QObject*)
{
    if (!FFirstShowDone) {
        FFirstShowDone = true;
        m_panels->clearLog();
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
        for (const QString& note : m_settingsNotes)
            LogLine(note);
        // The chart starts with the last day from the history file; its
        // log line follows the settings'.
        m_thermostat->loadHistory();
    }
    applyPanelsVisibility();
}

void TQM37f1::FormDestroy(QObject*)
{
    if (!m_settingsRead)
        return;
    qm37::IniFile ini(m_settingsFile);
    qm37::settings::writeStored(
        ini, {IPAddress->text().toStdString(), IPPort->text().toStdString(), FOnDifference()});
}

void TQM37f1::buQuitClick(QObject*)
{
    close();
}

void TQM37f1::IPAddressChange(QObject*)
{
    m_thermostat->setUnitAddress(IPAddress->text(), IPPort->text());
    buReadTtures->setEnabled(true);
    buReadRepeatedly->setEnabled(true);
}

void TQM37f1::IPPortChange(QObject*)
{
    m_thermostat->setUnitAddress(IPAddress->text(), IPPort->text());
}

void TQM37f1::UpDown1Changing(QObject*)
{
    m_thermostat->setOnDifference(static_cast<uint8_t>(UpDown1->position()));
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

void TQM37f1::LogLine(const QString& Msg)
{
    // Applied with the other changes of this turn: see showPanels().
    m_panels->addLogLine(Msg);
}

void TQM37f1::showPanels()
{
    // Nothing to draw for a window nobody can see; the latest state is
    // drawn when it shows again.
    const bool visible = isVisible() && !isMinimized();
    if (m_panels->apply(visible))
        applyPanelsVisibility();
}

void TQM37f1::openHistory()
{
#ifndef QM37_HISTORY_CHART
    // Built without Qt Charts (the Windows build): told in the error box,
    // as any other request the program cannot carry out.
    throw std::runtime_error("The temperature history chart is not part of this build of QM37.");
#else
    if (!m_history) {
        m_history = new qm37::HistoryWindow(m_thermostat->history(), this);
        // Beside the main window where the screen has room for it, else
        // over it; all of it on the screen either way.
        qm37::setOuterGeometry(m_history,
                               qm37::placeBeside(qm37::outerGeometry(m_history).size(),
                                                 frameGeometry(), screen()->availableGeometry()));
        connect(m_thermostat, &qm37::Thermostat::historyChanged, m_history,
                &qm37::HistoryWindow::readingAdded);
    }
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
#endif
}

void TQM37f1::ReadTtures()
{
    m_thermostat->readOnce();
}

void TQM37f1::buReadTturesClick(QObject*)
{
    ReadTtures();
}

void TQM37f1::buReadRepeatedlyClick(QObject*)
{
    // The caption follows the thermostat's repeat mode: showRepeating().
    m_thermostat->setRepeating(!m_thermostat->repeating());
}

void TQM37f1::SetFan(uint8_t On)
{
    m_thermostat->switchOutput(qm37::Output::Fan, On != 0);
}

void TQM37f1::SetDtr(uint8_t On)
{
    m_thermostat->switchOutput(qm37::Output::Dtr, On != 0);
}

void TQM37f1::buFanOnClick(QObject*)
{
    SetFan(1);
}

void TQM37f1::buFanOffClick(QObject*)
{
    SetFan(0);
}

void TQM37f1::buDTROnClick(QObject*)
{
    SetDtr(1);
}

void TQM37f1::buDTROffClick(QObject*)
{
    SetDtr(0);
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

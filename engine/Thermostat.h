// The thermostat without a window: the output switching and the reading
// cycle, held together and started up the same way whoever uses them (the
// window, or the program running as a service).
#pragma once

#include "core/outputs/SnmpSender.h"
#include "engine/outputs/OutputSwitching.h"
#include "engine/reading/ReadingCycle.h"

#include <QObject>
#include <exception>
#include <functional>
#include <string>

namespace qm37
{

class Thermostat : public QObject
{
    Q_OBJECT
  public:
    // Output commands go to `to`; 255.255.255.255 port 161 unless told.
    explicit Thermostat(SnmpDestination to = {}, QObject* parent = nullptr);

    OutputSwitching& outputs() { return *m_outputs; }
    ReadingCycle& cycle() { return *m_cycle; }

    // The start-up commands with this community: fan off, then DTR on.
    // Both are tried whatever the first does, so a start-up that cannot send
    // still completes; the first failure is returned (nothing when both
    // went out), the second one's words passed to alsoFailed.
    std::exception_ptr startUp(std::string community,
                               const std::function<void(const std::string&)>& alsoFailed);

  private:
    OutputSwitching* m_outputs;
    ReadingCycle* m_cycle;
};

} // namespace qm37

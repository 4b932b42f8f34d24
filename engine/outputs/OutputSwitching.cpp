// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/outputs/OutputSwitching.h"

#include "core/platform/ExceptionText.h"

namespace qm37
{

// Wraps one sender, so that each switch request becomes a signal followed by a send.
OutputSwitching::OutputSwitching(SnmpDestination to, QObject* parent)
    : QObject(parent), m_sender(std::move(to))
{
}

void OutputSwitching::switchOutput(Output output, bool on, SwitchCause cause)
{
    emit switched(output, on, cause);
    try {
        m_sender.send(output, on);
    } catch (...) {
        // current_exception() has its value only inside this handler; the bare throw then passes
        // on the same exception, type intact.
        emit failed(output, on, QString::fromStdString(exceptionText(std::current_exception())));
        throw;
    }
}

} // namespace qm37

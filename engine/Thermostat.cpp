#include "engine/Thermostat.h"

namespace qm37
{

namespace
{

std::string messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred";
    }
}

} // namespace

Thermostat::Thermostat(SnmpDestination to, QObject* parent)
    : QObject(parent), m_outputs(new OutputSwitching(std::move(to), this)),
      m_cycle(new ReadingCycle(*m_outputs, this))
{
}

std::exception_ptr Thermostat::startUp(std::string community,
                                       const std::function<void(const std::string&)>& alsoFailed)
{
    m_outputs->setCommunity(std::move(community));
    std::exception_ptr first;
    for (const bool fan : {true, false}) {
        try {
            if (fan)
                m_outputs->SetFan(0);
            else
                m_outputs->SetDtr(1);
        } catch (...) {
            if (!first)
                first = std::current_exception();
            else if (alsoFailed)
                alsoFailed(messageOf(std::current_exception()));
        }
    }
    return first;
}

} // namespace qm37

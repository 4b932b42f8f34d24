// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/mqtt/Topics.h"

namespace qm37::mqtt
{

// For the id "cellar" the fan mode is commanded on qm37/cellar/mode/set. Only the command topics
// end in /set, which keeps them apart from the published ones.
NodeTopics::NodeTopics(const QString& id)
    : nodeId(id), availability("qm37/" + id + "/availability"), unit("qm37/" + id + "/unit"),
      state("qm37/" + id + "/state"), instance("qm37/" + id + "/instance"),
      modeSet("qm37/" + id + "/mode/set"), differenceSet("qm37/" + id + "/difference/set"),
      dtrSet("qm37/" + id + "/dtr/set")
{
}

QString hubStatusTopic(const QString& discoveryPrefix)
{
    return discoveryPrefix + "/status";
}

} // namespace qm37::mqtt

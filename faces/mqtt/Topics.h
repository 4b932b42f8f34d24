// SPDX-License-Identifier: GPL-3.0-or-later
// The topics of one node, all under qm37/<node id>/, and the hub's status
// topic under the discovery prefix.
#pragma once

#include <QString>

namespace qm37::mqtt
{

struct NodeTopics {
    explicit NodeTopics(const QString& nodeId);

    QString nodeId;
    // online / offline, retained: QM37 itself, and the will.
    QString availability;
    // online / offline, retained: whether readings come from the unit.
    QString unit;
    // The state JSON, retained.
    QString state;
    // The token of the QM37 process that holds the node id, retained while
    // it runs, so that a second one with the same id is noticed.
    QString instance;
    // Commands.
    QString modeSet;
    QString differenceSet;
    QString dtrSet;
};

// Where the hub says "online" when it starts.
QString hubStatusTopic(const QString& discoveryPrefix);

} // namespace qm37::mqtt

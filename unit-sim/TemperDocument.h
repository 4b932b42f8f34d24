// SPDX-License-Identifier: GPL-3.0-or-later
// The temperature document the simulated unit serves: an XML declaration and
// the root element on lines 0 and 1, the two reading lines after them, each
// "<Temper>" with the value in degrees Fahrenheit and one decimal, then the
// closing element. Lines end in CR LF, as the unit's own pages do.
#pragma once

#include "unit-sim/UnitModel.h"

#include <string>

namespace qm37::sim
{

std::string temperDocument(const Readings& readings);

// A reading as the document writes it: one decimal, a full stop.
std::string readingText(double value);

} // namespace qm37::sim

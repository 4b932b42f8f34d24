// SPDX-License-Identifier: GPL-3.0-or-later
// The texts the window shows about the program itself: the credits labels,
// the credit lines logged at the first show, and the component banners.
#pragma once

#include <QString>

namespace qm37
{

QString creditsLabel1();
QString creditsLabel2();
QString creditLine1();
QString creditLine2();
// One line each naming a component and its version, a blank at each end.
QString socketBanner();
QString httpBanner();
QString socketLayerVersionText();

} // namespace qm37

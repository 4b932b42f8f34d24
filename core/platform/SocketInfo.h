// SPDX-License-Identifier: GPL-3.0-or-later
// What the socket layer says about itself, for the start-up banner.
#pragma once

#include <string>

namespace qm37
{

// On Windows: the highest Windows Sockets version the library supports, from
// WSAStartup's data, as "major.minor" (for instance "2.2"); throws when the
// library cannot be started. Elsewhere, where there is no such data: the
// name of the platform's socket layer and the system it runs on.
std::string socketLayerVersion();

} // namespace qm37

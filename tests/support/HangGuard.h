// SPDX-License-Identifier: GPL-3.0-or-later
// How long a test waits for what it expects before it gives up.
#pragma once

namespace qm37::test
{

// Each wait ends as soon as what it waits for happens, so this only guards
// against a hang and is far above what a slow, busy machine needs: never a
// verdict on speed.
inline constexpr int kHangGuardMs = 30000;

} // namespace qm37::test

// SPDX-License-Identifier: GPL-3.0-or-later
// What an exception caught as std::exception_ptr says, for a message box, a
// log line or an HTTP reason.
#pragma once

#include <exception>
#include <string>

namespace qm37
{

// The exception's what(), or "An unknown error occurred" for anything that
// is no std::exception.
std::string exceptionText(const std::exception_ptr& error);

} // namespace qm37

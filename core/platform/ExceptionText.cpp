// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/ExceptionText.h"

namespace qm37
{

// Rethrows the stored exception, since its type can only be found by catching it; error must not
// be null.
std::string exceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred";
    }
}

} // namespace qm37

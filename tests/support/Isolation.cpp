#include "tests/support/Isolation.h"

#include "core/platform/NetworkScope.h"

namespace qm37::test
{

bool networkIsLoopbackOnly()
{
    return qm37::networkIsLoopbackOnly();
}

std::string isolationAdvice()
{
    return "this test broadcasts and runs only in a private network namespace: "
           "run it through ./test or tools/private-net";
}

} // namespace qm37::test

#include "Commands.h"

#include <cstdio>

namespace quorvel::bench {

int runMasterCommand (int, char**)
{
    std::fprintf (stderr, "master: not available yet\n");
    return 2;
}

} // namespace quorvel::bench

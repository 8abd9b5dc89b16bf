/*
 * Dispatches the first argument to the measure, master or decode subcommand and passes it only the
 * arguments after the command name. An unknown or missing command prints usage and exits with 2.
 * An exception that escapes a subcommand is printed with the command name and exits with 1.
 */
#include "Commands.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

void printUsage()
{
    std::fprintf (stderr, "usage: quorvel-bench measure FILE... | measure --synthetic SECONDS RATE CHANNELS\n"
                          "       quorvel-bench master ...\n"
                          "       quorvel-bench decode FILE...\n");
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        printUsage();
        return 2;
    }
    const std::string command = argv[1];
    try
    {
        if (command == "measure")
            return quorvel::bench::runMeasureCommand (argc - 2, argv + 2);
        if (command == "master")
            return quorvel::bench::runMasterCommand (argc - 2, argv + 2);
        if (command == "decode")
            return quorvel::bench::runDecodeCommand (argc - 2, argv + 2);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s: %s\n", command.c_str(), e.what());
        return 1;
    }
    printUsage();
    return 2;
}

#pragma once

// The bench's subcommands; each gets the arguments after its own name and returns an exit code.

namespace quorvel::bench {

int runMeasureCommand (int argc, char** argv);
int runMasterCommand (int argc, char** argv);
int runDecodeCommand (int argc, char** argv);

} // namespace quorvel::bench

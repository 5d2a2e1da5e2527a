// The whole program behind main(): read the command line, then colour the
// console and run one chat session from the opening dialogue to its end.
// Returns the exit status: 0 for a chat however it ended, for --help and
// for --version; 2 for a command line it refuses, which leaves the terminal
// as it was (no colour, no raw mode).
#pragma once

#include <string>
#include <vector>

// arguments: everything after the program's name.
int runSealchat(const std::vector<std::string>& arguments);

// The command line: options in the usual short and long forms ("-p 6000",
// "-p6000", "--port 6000", "--port=6000", short flags grouped as "-sp
// 6000"; "--" ends the options). No operands are taken. The parser is pure:
// it reads the arguments and reports what they ask for; printing and the
// exit status are the caller's.
#pragma once

#include "session/SessionStart.h"

#include <string>
#include <vector>

struct CommandLine {
  enum class Action { Chat, Help, Version, Refuse };

  Action action = Action::Chat;
  // Chat: the answers the options give in advance.
  SessionStart start;
  // Refuse: what is wrong, one line without its end.
  std::string problem;
};

// arguments: everything after the program's name. With none, Chat with
// nothing answered. A later option overrides an earlier one of the same
// kind; any problem refuses the whole line, --help included.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The --help text, ending in a line end.
std::string usageText();
// "sealchat " and the version, ending in a line end.
std::string versionText();
// The one line on standard error for a refused command line.
std::string refusalText(const std::string& problem);

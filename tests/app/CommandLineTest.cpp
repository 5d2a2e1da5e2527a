/*
 * Checks parseCommandLine against two tables of argument lists. Each accepted list must give the
 * expected action, role, address, port and prime choice, with an empty problem. Each refused list
 * must give Action::Refuse and the exact problem text. Every row runs in a loop under
 * SCOPED_TRACE, so a failing row names its own arguments. A last test fixes refusalText to one
 * line that points at --help.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;
using Role = SessionStart::Role;

// One accepted argument list, with the action and SessionStart fields it must yield. The address
// is compared as text, so "" means no address was given.
struct Accepted {
  std::vector<std::string> arguments;
  Action action;
  Role role;
  const char* address;
  unsigned short port;
  int primeChoice;
};

// Brackets each argument so that empty or space-ending arguments stay visible in a failure trace:
// {"-p", "80 "} shows as "[-p] [80 ] ".
std::string shown(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "] ";
  return text;
}

// Every spelling of each option, and what it leaves to the dialogue.
TEST(CommandLine, AcceptedFormsAnswerTheirQuestions) {
  // Rows without a port option expect 54321, the SessionStart default. primeChoice 1 is "new" and
  // 2 is "default", matching the prime menu's keys. Help and Version rows still keep the role
  // parsed before them, as "-sV" keeps Server.
  const Accepted cases[] = {
      {{}, Action::Chat, Role::Ask, "", 54321, 0},
      {{"-s"}, Action::Chat, Role::Server, "", 54321, 0},
      {{"--server"}, Action::Chat, Role::Server, "", 54321, 0},
      {{"-c", "host"}, Action::Chat, Role::Client, "host", 54321, 0},
      {{"-chost"}, Action::Chat, Role::Client, "host", 54321, 0},
      {{"--connect", "::1"}, Action::Chat, Role::Client, "::1", 54321, 0},
      {{"--connect=[::1]"}, Action::Chat, Role::Client, "[::1]", 54321, 0},
      {{"--connect=a=b"}, Action::Chat, Role::Client, "a=b", 54321, 0}, // only the first '=' splits
      {{"-c", "-s"}, Action::Chat, Role::Client, "-s", 54321, 0},       // a value may start with '-'
      {{"-p", "6000"}, Action::Chat, Role::Ask, "", 6000, 0},
      {{"-p6000"}, Action::Chat, Role::Ask, "", 6000, 0},
      {{"--port", "1"}, Action::Chat, Role::Ask, "", 1, 0},
      {{"--port=65535"}, Action::Chat, Role::Ask, "", 65535, 0},
      {{"--port=00080"}, Action::Chat, Role::Ask, "", 80, 0},
      {{"-sp", "7000"}, Action::Chat, Role::Server, "", 7000, 0},
      {{"-sp7000"}, Action::Chat, Role::Server, "", 7000, 0},
      {{"-p", "1", "-p", "2"}, Action::Chat, Role::Ask, "", 2, 0}, // the later one counts
      {{"--prime=new"}, Action::Chat, Role::Ask, "", 54321, 1},
      {{"--prime", "default"}, Action::Chat, Role::Ask, "", 54321, 2},
      {{"-c", "h", "--prime=new", "-p", "9"}, Action::Chat, Role::Client, "h", 9, 1},
      {{"-s", "--"}, Action::Chat, Role::Server, "", 54321, 0},
      {{"-h"}, Action::Help, Role::Ask, "", 54321, 0},
      {{"--version", "--help"}, Action::Help, Role::Ask, "", 54321, 0},
      {{"-V"}, Action::Version, Role::Ask, "", 54321, 0},
      {{"-sV"}, Action::Version, Role::Server, "", 54321, 0},
  };
  for (const Accepted& c : cases) {
    CommandLine line = parseCommandLine(c.arguments);
    // The parser's problem text goes into the trace too, so a row refused by mistake shows why it
    // was refused.
    SCOPED_TRACE(shown(c.arguments) + line.problem);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.start.role, c.role);
    EXPECT_EQ(line.start.address, c.address);
    EXPECT_EQ(line.start.port, c.port);
    EXPECT_EQ(line.start.primeChoice, c.primeChoice);
    // An accepted line must name no problem at all, not even alongside the right fields.
    EXPECT_EQ(line.problem, "");
  }
}

// The problem named for each refused line (the end-to-end test checks how
// it reaches the user).
TEST(CommandLine, RefusedFormsNameTheirProblem) {
  struct Refused {
    std::vector<std::string> arguments;
    const char* problem;
  };
  // Bytes that cannot be shown appear as '?' in the message, as the escape-byte row expects. When
  // several arguments are wrong, only the first problem is reported.
  const Refused cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"--serv"}, "unknown option '--serv'"}, // no abbreviations
      {{"-sx"}, "unknown option '-x'"},
      {{"-"}, "unexpected argument '-'"},
      {{"host"}, "unexpected argument 'host'"},
      {{"--", "-s"}, "unexpected argument '-s'"},
      {{"-c"}, "option -c needs a value"},
      {{"-sp"}, "option -p needs a value"},
      {{"--port"}, "option --port needs a value"},
      {{"-c", ""}, "option -c needs a host name or address"},
      {{"--port="}, "invalid port '' for --port (1 to 65535)"},
      {{"-p", "0"}, "invalid port '0' for -p (1 to 65535)"},
      {{"-p", "65536"}, "invalid port '65536' for -p (1 to 65535)"},
      {{"-p", "99999999999999999999"}, "invalid port '99999999999999999999' for -p (1 to 65535)"},
      {{"-p", "+80"}, "invalid port '+80' for -p (1 to 65535)"},
      {{"-p", "80 "}, "invalid port '80 ' for -p (1 to 65535)"},
      {{"-p", "0x50"}, "invalid port '0x50' for -p (1 to 65535)"},
      {{"--prime=New"}, "invalid value 'New' for --prime (new or default)"},
      {{"--prime="}, "invalid value '' for --prime (new or default)"},
      {{"--help=1"}, "option --help takes no value"},
      {{"-s", "-c", "h"}, "options --server and --connect exclude each other"},
      {{"-c", "h", "--server"}, "options --server and --connect exclude each other"},
      {{"-s", "--prime=default"}, "option --prime answers the client's prime menu; the server has none"},
      {{"--help", "-x"}, "unknown option '-x'"},
      {{"-x", "-y"}, "unknown option '-x'"}, // the first problem is the one told
      {{"-p", "\x1b" "c"}, "invalid port '?c' for -p (1 to 65535)"},
  };
  // Each refused row checks only the action and the message; the other fields are left unchecked.
  for (const Refused& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, Action::Refuse);
    EXPECT_EQ(line.problem, c.problem);
  }
}

// The refusal is the program name, the problem and a pointer to --help, ending in a single
// newline.
TEST(CommandLine, RefusalIsOneLinePointingAtHelp) {
  EXPECT_EQ(refusalText("unknown option '-x'"),
            "sealchat: unknown option '-x'; try 'sealchat --help'\n");
}

} // namespace

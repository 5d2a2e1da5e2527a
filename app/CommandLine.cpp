/*
 * Turns the argument list into a CommandLine by walking it once with a Parser. Each argument is
 * classed as "--", a long option, a group of short options or a stray operand. Every option that
 * is found goes through apply, which writes into the SessionStart being built. The first problem
 * recorded stops the walk and is the only one kept. finish then adds the checks that span several
 * options and picks the action: a refusal outranks help, and help outranks version. Both option
 * forms look their names up in optionNames, and the help, version and refusal texts are built here
 * too.
 */
#include "app/CommandLine.h"

#include "platform/Console.h"

#include <cstddef>

namespace {

enum class Option { Help, Version, Server, Connect, Port, Prime };

struct OptionName {
  Option option;
  char shortName; // 0: long form only
  const char* longName;
  bool takesValue;
};

// Lookups scan this table in order and keep the last match. Prime has no short letter, so only
// --prime reaches it.
const OptionName optionNames[] = {
    {Option::Help, 'h', "help", false},      {Option::Version, 'V', "version", false},
    {Option::Server, 's', "server", false},  {Option::Connect, 'c', "connect", true},
    {Option::Port, 'p', "port", true},       {Option::Prime, 0, "prime", true},
};

constexpr unsigned long highestPort = 65535;

// Arguments are the user's own bytes, but they are echoed to a terminal:
// control bytes are shown as '?' so a stray escape cannot drive it.
std::string quoted(const std::string& text) { return "'" + platform::printableText(text) + "'"; }

// Decimal digits only (no sign, no blanks), 1 to 65535; leading zeros allowed.
bool parsePort(const std::string& text, unsigned short& port) {
  // An empty value is refused, so "--port=" fails here.
  if (text.empty()) return false;
  unsigned long value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + static_cast<unsigned long>(digit - '0');
    if (value > highestPort) return false; // also stops the value growing
  }
  // "0" and "000" are refused. Leading zeros still count, so "06000" gives 6000, while "65536"
  // fails at its last digit.
  if (value == 0) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

class Parser {
public:
  explicit Parser(const std::vector<std::string>& arguments) : arguments(arguments) {}

  CommandLine run() {
    bool optionsEnded = false;
    // next is a member so that takeSeparateValue can consume the following argument and advance
    // the walk. The loop stops at the first recorded problem.
    for (next = 0; next < arguments.size() && line.problem.empty();) {
      const std::string& argument = arguments[next++];
      // "-" alone, words without a dash and anything after "--" are operands, and none are taken.
      if (optionsEnded || argument.size() < 2 || argument[0] != '-')
        refuse("unexpected argument " + quoted(argument));
      else if (argument == "--")
        optionsEnded = true;
      else if (argument[1] == '-')
        takeLong(argument.substr(2));
      else
        takeShortGroup(argument);
    }
    return finish();
  }

private:
  // Only the first problem is kept, so finish's later checks never hide the error that stopped the
  // walk.
  void refuse(const std::string& problem) {
    if (line.problem.empty()) line.problem = problem;
  }

  // "name" or "name=value".
  void takeLong(const std::string& body) {
    // With no '=', substr(0, npos) takes the whole body. "--port=6000" splits into name "port" and
    // value "6000"; "--=x" yields an empty name and is refused as unknown.
    std::size_t equals = body.find('=');
    std::string name = body.substr(0, equals);
    const OptionName* found = nullptr;
    for (const OptionName& candidate : optionNames)
      if (name == candidate.longName) found = &candidate;
    if (found == nullptr) return refuse("unknown option " + quoted("--" + name));
    std::string shown = "--" + name;
    if (!found->takesValue) {
      if (equals != std::string::npos) return refuse("option " + shown + " takes no value");
      return apply(found->option, "", shown);
    }
    if (equals != std::string::npos) return apply(found->option, body.substr(equals + 1), shown);
    takeSeparateValue(*found, shown);
  }

  // "-s", "-sp6000", "-c" followed by its value in the next argument...
  void takeShortGroup(const std::string& argument) {
    // Example "-sp6000": 's' applies server, then 'p' takes the rest "6000" as its value. "-ps"
    // instead gives --port the value "s", which parsePort refuses.
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const OptionName* found = nullptr;
      for (const OptionName& candidate : optionNames)
        if (candidate.shortName != 0 && argument[at] == candidate.shortName) found = &candidate;
      std::string shown = std::string("-") + argument[at];
      if (found == nullptr) return refuse("unknown option " + quoted(shown));
      if (!found->takesValue) {
        apply(found->option, "", shown);
        continue;
      }
      // The rest of the argument is the value; without a rest, the next one.
      if (at + 1 < argument.size()) return apply(found->option, argument.substr(at + 1), shown);
      return takeSeparateValue(*found, shown);
    }
  }

  void takeSeparateValue(const OptionName& option, const std::string& shown) {
    // The next argument is taken as it is, even when it starts with '-': "-c -s" makes "-s" the
    // host.
    if (next >= arguments.size()) return refuse("option " + shown + " needs a value");
    apply(option.option, arguments[next++], shown);
  }

  void apply(Option option, const std::string& value, const std::string& shown) {
    SessionStart& start = line.start;
    switch (option) {
    case Option::Help: wantsHelp = true; break;
    case Option::Version: wantsVersion = true; break;
    case Option::Server: start.role = SessionStart::Role::Server; break;
    case Option::Connect:
      // "--connect=" gives an empty host and is refused. A later -c replaces both the role and the
      // address.
      if (value.empty()) return refuse("option " + shown + " needs a host name or address");
      start.role = SessionStart::Role::Client;
      start.address = value;
      break;
    case Option::Port:
      if (!parsePort(value, start.port))
        return refuse("invalid port " + quoted(value) + " for " + shown + " (1 to 65535)");
      break;
    case Option::Prime:
      // primeChoice 0 means unanswered, which is what finish tests for.
      if (value == "new") start.primeChoice = 1;
      else if (value == "default") start.primeChoice = 2;
      else return refuse("invalid value " + quoted(value) + " for " + shown + " (new or default)");
      break;
    }
    // These flags are set only after a successful apply, because every refusal above returns
    // early.
    if (option == Option::Server) sawServer = true;
    if (option == Option::Connect) sawConnect = true;
  }

  CommandLine finish() {
    // The role field alone would silently take the later of -s and -c, so this rejects the pair in
    // either order.
    if (sawServer && sawConnect) refuse("options --server and --connect exclude each other");
    if (sawServer && line.start.primeChoice != 0)
      refuse("option --prime answers the client's prime menu; the server has none");
    // The problem is checked first, so "--help --bogus" is refused rather than shown help.
    if (!line.problem.empty()) line.action = CommandLine::Action::Refuse;
    else if (wantsHelp) line.action = CommandLine::Action::Help;
    else if (wantsVersion) line.action = CommandLine::Action::Version;
    return line;
  }

  const std::vector<std::string>& arguments;
  std::size_t next = 0;
  CommandLine line;
  bool wantsHelp = false;
  bool wantsVersion = false;
  bool sawServer = false;
  bool sawConnect = false;
};

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  // The temporary Parser keeps a reference to arguments, which stays valid until run has returned.
  return Parser(arguments).run();
}

std::string usageText() {
  return "Usage: sealchat [OPTION]...\n"
         "A two-party chat for the terminal that secures its own channel. One copy is\n"
         "the server, the other its client; they agree a key by Diffie-Hellman and seal\n"
         "every line with AES-128. Without options sealchat asks for its role and, as\n"
         "the client, for the server's address.\n"
         "\n"
         "  -s, --server             be the server: wait for one client\n"
         "  -c, --connect=HOST       be the client of the server at HOST: a host name,\n"
         "                           an IPv4 address or an IPv6 address (::1 or [::1])\n"
         "  -p, --port=PORT          the TCP port the server listens on and the client\n"
         "                           connects to (default 54321)\n"
         "      --prime=new|default  the client's prime menu answered in advance: search\n"
         "                           a new prime, or take the built-in one\n"
         "  -h, --help               show this text and end\n"
         "  -V, --version            show the version and end\n"
         "\n"
         "Examples:\n"
         "  sealchat -s                  the server, on port 54321\n"
         "  sealchat -c 192.168.1.20     the client of the server at 192.168.1.20\n"
         "  sealchat -s -p 6000          the server, on port 6000\n"
         "\n"
         "The server's TCP port must be open to the client's machine. Type quit to end\n"
         "the chat on both sides. See sealchat(1).\n";
}

std::string versionText() { return std::string("sealchat ") + SEALCHAT_VERSION + "\n"; }

std::string refusalText(const std::string& problem) {
  return "sealchat: " + problem + "; try 'sealchat --help'\n";
}

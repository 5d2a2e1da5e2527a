// Answers to the opening dialogue given before it starts (from the command
// line). Each answer skips the question it answers; the screens then show
// what they would have shown after that answer was typed. The defaults
// answer nothing, on the chat port: the dialogue asks everything.
#pragma once

#include "net/Socket.h"

#include <string>

struct SessionStart {
  enum class Role { Ask, Server, Client };

  Role role = Role::Ask;
  // Client: the server's address as the user would type it at the prompt
  // (a name, an IPv4 address, or an IPv6 address with or without brackets).
  std::string address;
  // The TCP port the server listens on and the client connects to.
  unsigned short port = chatPort;
  // The prime menu's answer as its key minus '0' (1: search a new prime,
  // 2: the built-in one); 0 asks.
  int primeChoice = 0;
};

// One line of the conversation: who said it and what.
#pragma once

#include <string>

struct ConversationLine {
  std::string speaker;
  std::string text;
};

// One line of the conversation: who said it and what.
#pragma once

#include <sstream>
#include <string>

struct ConversationLine {
  std::string speaker; // a nick
  std::string text;    // as received or typed, any bytes

  // The speaker, ": ", the text and a line end.
  std::string printed() const {
    std::ostringstream out;
    out << speaker << ": " << text << "\n";
    return out.str();
  }
};

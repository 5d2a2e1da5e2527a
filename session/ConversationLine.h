// One line of the conversation: who said it and what, or a notice of the
// program's own that stands in the conversation like a line (the channel's
// fingerprint, a message refused in place of the line it would have been).
#pragma once

#include <sstream>
#include <string>

struct ConversationLine {
  std::string speaker; // a nick; empty for a notice
  std::string text;    // as received or typed, any bytes
  bool notice = false;

  static ConversationLine noticeLine(const std::string& text) { return {std::string(), text, true}; }

  // The speaker, ": ", the text and a line end; a notice is its text and a
  // line end.
  std::string printed() const {
    std::ostringstream out;
    if (!notice) out << speaker << ": ";
    out << text << "\n";
    return out.str();
  }
};

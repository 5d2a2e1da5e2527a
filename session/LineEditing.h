// Editing a typed line one key byte at a time, where one character of a
// UTF-8 terminal may arrive as several bytes.
#pragma once

#include <string>

// Removes the last character of `line`: a lead byte with all the
// continuation bytes that complete it, or else one byte. Nothing on an empty
// line. A broken character is never left behind to be shown or sent.
void removeLastCharacter(std::string& line);

// What to write to the terminal for the byte just appended to `line` (not
// empty), so that the echo of a whole line equals the line's printable
// form: a 0xC2 byte waits for the next one, which decides whether the pair
// is a C1 control, shown as '?'.
std::string echoOfLastByte(const std::string& line);

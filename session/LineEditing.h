// Editing a typed line one key byte at a time, where one character of a
// UTF-8 terminal may arrive as several bytes.
#pragma once

#include <string>

// Removes the last character of `line`: a lead byte with all the
// continuation bytes that complete it, or else one byte. Nothing on an empty
// line. A broken character is never left behind to be shown or sent.
void removeLastCharacter(std::string& line);


// What a socket constructor raised, for tests that expect it to fail.
#pragma once

#include <string>

// Runs `make` and returns what it raised: the C string's text, "string" for
// a std::string (the client's connect errors), "" for nothing.
template <typename Make>
std::string raised(Make make) {
  try {
    make();
  } catch (const char* text) {
    return text;
  } catch (const std::string&) {
    return "string";
  }
  return "";
}

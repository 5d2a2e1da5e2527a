/*
 * Exercises the List template through a script runner that replays pushes and pops, records size,
 * then drains the list front to back to read what is left; other cases check that front returns a
 * copy and that deletion frees remaining nodes.
 */
#include "session/List.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs a script of operations: "<x" pushBack x, ">x" pushFront x, "-"
// popFront. Returns the values left, read with front/popFront.
std::vector<std::string> run(const std::vector<std::string>& script, int* sizeAfterScript) {
  List<std::string> list;
  for (const std::string& step : script) {
    // Any step not starting with '<' or '>' pops; a bare "<" pushes the empty string, since
    // substr(1) of a one-character string is "".
    if (step[0] == '<') list.pushBack(step.substr(1));
    else if (step[0] == '>') list.pushFront(step.substr(1));
    else list.popFront();
  }
  *sizeAfterScript = list.size();
  std::vector<std::string> left;
  // Example: {"<a","<b","-"} records size 1, then this loop yields {"b"}.
  while (list.size() != 0) {
    left.push_back(list.front());
    list.popFront();
  }
  return left;
}

TEST(List, KeepsFirstInFirstOutOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"pushBack on empty", {"<a"}, {"a"}},
      {"pushBack keeps order", {"<a", "<b", "<c"}, {"a", "b", "c"}},
      {"pushFront goes first", {"<a", ">b"}, {"b", "a"}},
      {"pop removes the head", {"<a", "<b", "-"}, {"b"}},
      {"pop on empty does nothing", {"-", "-", "<a"}, {"a"}},
      {"drained then reused", {"<a", "-", "<b", "<c"}, {"b", "c"}},
      {"empty strings and bytes are kept", {"<", std::string("<\0\n", 3)}, {"", std::string("\0\n", 2)}},
  };
  for (const Case& c : cases) {
    // Seeded with -1 so a run that never writes the size fails the check.
    int size = -1;
    EXPECT_EQ(run(c.script, &size), c.left) << c.name;
    EXPECT_EQ(size, static_cast<int>(c.left.size())) << c.name;
  }
}

TEST(List, FrontIsACopy) {
  List<std::string> list;
  list.pushBack("kept");
  std::string copy = list.front();
  // If front returned a reference into the node, this would change the stored "kept".
  copy += " changed";
  EXPECT_EQ(list.front(), "kept");
}

TEST(List, DestructorFreesWhatIsLeft) {
  // Checked by the leak sanitizer build: nodes left in the list are freed.
  auto* list = new List<std::string>;
  for (const char* value : {"a", "b", "c"}) list->pushBack(value);
  delete list;
}

} // namespace

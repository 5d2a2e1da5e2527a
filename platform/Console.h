// Stand-ins for the Windows console calls the program is written against:
// the text colour, reading one key without echo, and clearing the screen.
//
// The first call of any of them takes the console over for the rest of the
// run: standard output becomes unbuffered (every prompt and progress text
// reaches the screen when it is printed, line end or not) and, when
// standard input is a terminal, the terminal goes to raw mode (no echo, no
// line editing, Enter reads as 13, Ctrl-Z and Ctrl-S arrive as keys) while
// Ctrl-C still interrupts. The terminal's mode and colours are restored
// however the process ends: a normal exit, an abort, SIGINT, SIGTERM,
// SIGHUP or SIGQUIT, a write to an output that has gone (SIGPIPE), or a
// fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL). The handlers restore and then
// end the process by the same signal; a second signal waits meanwhile.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

using HANDLE = void*;
using DWORD = unsigned long;
using WORD = unsigned short;

constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);

// Attribute bits: foreground in bits 0..3, background in bits 4..7.
constexpr WORD FOREGROUND_BLUE = 0x01;
constexpr WORD FOREGROUND_GREEN = 0x02;
constexpr WORD FOREGROUND_RED = 0x04;
constexpr WORD FOREGROUND_INTENSITY = 0x08;

// The handle of a standard stream; only STD_OUTPUT_HANDLE is meaningful.
HANDLE GetStdHandle(DWORD which);

// Sets the colour of text printed from now on, as an ANSI sequence (for
// attribute 2, green on black: ESC "[0;32;40m"). Written only when standard
// output is a terminal; the terminal's own colours come back at exit.
bool SetConsoleTextAttribute(HANDLE console, WORD attribute);

// Returned by _getch once standard input has ended (or the terminal is
// gone). Callers treat it as the user leaving.
constexpr int endOfInput = -1;

// Reads one key without echo, blocking until there is one.
// From a terminal: Enter is 13, Backspace 8 (DEL 127 reads as 8 too), a
// lone Escape 27 (delivered after a wait of escapeWaitMilliseconds for the
// rest of a sequence); arrows and the editing keys arrive as two calls, the
// prefix 224 and the key's code (up 72, down 80, left 75, right 77, home 71,
// end 79, page up 73, page down 81, insert 82, delete 83, F11 133, F12 134);
// F1..F10 as the prefix 0 and 59..68. Alt with a key reads as 27 and the
// key. Sequences of other keys are dropped.
// From a file or pipe: each byte read is one key, unchanged.
int _getch();

// Clears the console, its scrollback included, and moves the cursor to the
// top left corner (ANSI sequences; nothing is written when standard output
// is not a terminal). The target's clear empties its whole buffer, so
// scrolling back never shows the screens a redraw replaced.
void clearConsole();

// The text clearConsole writes, for a caller that builds a whole screen in
// one string: empty when standard output is not a terminal.
std::string clearConsoleText();

// Erases from the cursor to the end of the line, written right after a
// "\r" whose new text may be shorter than the one it overwrites: empty
// when standard output is not a terminal.
std::string eraseLineRestText();

// Erases from the cursor to the end of the screen; empty when standard
// output is not a terminal.
std::string eraseBelowText();

// Moves the cursor up `rows` rows in its column (the screen's top row at
// most); empty for 0 or when standard output is not a terminal.
std::string cursorUpText(std::size_t rows);

// Moves the cursor to `column` (0 the first) of its row: a carriage return
// and a move to the right. Empty when standard output is not a terminal.
std::string cursorToColumnText(int column);

// The terminal's size in character cells; 0 by 0 when standard output is
// not a terminal or the terminal does not say.
struct ConsoleSize {
  int rows = 0;
  int columns = 0;
};
ConsoleSize consoleSize();

// Makes the key read in progress, and every later one, return endOfInput
// at once: the session ends and no thread may stay blocked on a key.
// Safe to call from any thread, more than once.
void interruptKeyRead();

constexpr int escapeWaitMilliseconds = 40;

// Text as the console may show it when it comes from a user's keys or from
// the peer: every control byte (0..31 and 127) becomes '?'. A terminal
// obeys control bytes as commands (ESC c resets it, other sequences retitle
// it or move the cursor), where the target console only draws a glyph.
std::string printableText(const std::string& bytes);

// Text of a conversation line or an echoed key, which may come from the
// peer: the control characters become '?', that is bytes 0..31 but Tab,
// 127, and the C1 controls U+0080..U+009F in their UTF-8 form (0xC2 0x80 to
// 0xC2 0x9F, one '?' for the pair), which a UTF-8 terminal obeys as well.
// Every other byte passes unchanged, valid UTF-8 or not.
std::string printableChatText(const std::string& bytes);

} // namespace platform

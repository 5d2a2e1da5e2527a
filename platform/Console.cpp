#include "platform/Console.h"

#include "platform/KeyDecoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>


// A sanitizer build keeps the fault signals for the sanitizer's own report.
// GCC says so by macros, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZER_BUILD 1
#endif
#endif
#ifndef SANITIZER_BUILD
#define SANITIZER_BUILD 0
#endif

namespace platform {
namespace {

constexpr int inputFd = 0;
constexpr int outputFd = 1;

// State read by the signal handlers: plain objects written once, before the
// handlers are installed, and flags that are atomic.
struct termios originalMode;
std::atomic<bool> rawModeActive{false};
std::atomic<bool> colourActive{false};
bool inputIsTerminal = false;
bool outputIsTerminal = false;

std::once_flag consoleStarted;

// An endless wait for a key is a plain read where it can be: a signal that
// finds a thread blocked in poll or select can be held back for good by
// ThreadSanitizer's runtime, which runs handlers at once only in plain
// reads. On a terminal the read is one the terminal ends after
// rawReadSliceDeciseconds without a key (VMIN 0, VTIME), so the wait can
// notice an interruption; elsewhere it is one poll slice after another,
// with the interruption's pipe beside standard input.
constexpr int rawReadSliceDeciseconds = 2;
constexpr int pollSliceMilliseconds = 200;

// Written to by interruptKeyRead and never read from, so once interrupted
// it stays readable and every key read after it ends at once.
int interruptPipe[2] = {-1, -1};

// Descriptors the signal handlers use, opened before they are installed: a
// second descriptor of the terminal and one of /dev/null (-1 if unavailable).
int terminalCopy = -1;
int discardedOutput = -1;

void writeAll(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, text, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void writeAll(const char* text, std::size_t length) { writeAll(outputFd, text, length); }

// Async-signal-safe: only tcsetattr and write.
void restoreConsole(int fd) {
  if (colourActive.exchange(false)) {
    static const char reset[] = "\x1b[0m";
    writeAll(fd, reset, sizeof reset - 1);
  }
  if (rawModeActive.exchange(false)) ::tcsetattr(inputFd, TCSANOW, &originalMode);
}

void restoreAtExit() {
  std::fflush(stdout);
  restoreConsole(outputFd);
}

// Other threads may still be writing to the terminal while the process
// dies: standard output is pointed at /dev/null first, so that what they
// write from then on is dropped, and the colour reset, written through the
// second descriptor, is the last thing the terminal gets (a write already
// under way finishes before it: the terminal takes one write at a time).
void restoreAndReraise(int signalNumber) {
  int savedErrno = errno;
  int restoreFd = outputFd;
  if (terminalCopy >= 0 && discardedOutput >= 0 && ::dup2(discardedOutput, outputFd) >= 0)
    restoreFd = terminalCopy;
  restoreConsole(restoreFd);
  // Delivered when this handler returns and ends the process; a fault
  // that comes again from the same instruction does the same.
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
  errno = savedErrno;
}

void enterRawMode() {
  if (::tcgetattr(inputFd, &originalMode) != 0) return;
  struct termios raw = originalMode;
  // ICRNL off: Enter arrives as 13, as the program expects. IXON off:
  // Ctrl-S and Ctrl-Q are keys, not flow control.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  // ECHO off: the program echoes keys itself. ICANON off: keys arrive one at
  // a time, without waiting for Enter. IEXTEN off: Ctrl-V is a key. ISIG
  // stays on so Ctrl-C still ends the program.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  // Ctrl-Z is a key, as on the target; suspending would leave a terminal
  // in raw mode behind the shell.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  // A read returns one key, or nothing once a slice of waiting has passed
  // without one (see readTerminalByte).
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = rawReadSliceDeciseconds;
  // Output processing (OPOST) stays on, so "\n" still starts a new line.
  if (::tcsetattr(inputFd, TCSANOW, &raw) == 0) rawModeActive = true;
}

void startConsole() {
  std::call_once(consoleStarted, [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    inputIsTerminal = ::isatty(inputFd) == 1;
    outputIsTerminal = ::isatty(outputFd) == 1;
    std::atexit(restoreAtExit);
    terminalCopy = ::fcntl(outputFd, F_DUPFD_CLOEXEC, 0);
    discardedOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // SIGPIPE comes from a write to a terminal or pipe that has gone (the
    // sockets never raise it). The faults are left to a sanitizer's own
    // handlers in a sanitizer build, so its report is not lost.
    const int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGPIPE,
#if !SANITIZER_BUILD
                           SIGSEGV, SIGBUS, SIGFPE, SIGILL
#endif
    };
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = restoreAndReraise;
    // A second signal waits until the first one's handler is done.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : handled) sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : handled) ::sigaction(signalNumber, &action, nullptr);
    if (::pipe(interruptPipe) != 0) interruptPipe[0] = interruptPipe[1] = -1;
    if (inputIsTerminal) enterRawMode();
  });
}

std::atomic<bool> keyReadInterrupted{false};


// One byte from the terminal in raw mode, waiting as long as it takes.
int readTerminalByte() {
  for (;;) {
    if (keyReadInterrupted) return endOfBytes;
    auto start = std::chrono::steady_clock::now();
    unsigned char byte;
    ssize_t got = ::read(inputFd, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    // Nothing read: the slice passed without a key, or, when that comes at
    // once, the terminal has ended its input.
    auto waited = std::chrono::steady_clock::now() - start;
    if (got == 0 && waited >= std::chrono::milliseconds(rawReadSliceDeciseconds * 50)) continue;
    return endOfBytes; // end of file, or the terminal has gone (EIO)
  }
}

// One byte from a file or pipe (or a terminal not in raw mode), waiting as
// long as it takes.
int readOtherByte() {
  for (;;) {
    struct pollfd watch[2] = {{inputFd, POLLIN, 0}, {interruptPipe[0], POLLIN, 0}};
    int ready = ::poll(watch, interruptPipe[0] >= 0 ? 2 : 1, pollSliceMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (keyReadInterrupted) return endOfBytes;
    if (ready <= 0) continue;
    unsigned char byte;
    ssize_t got = ::read(inputFd, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return endOfBytes;
  }
}

// Next byte of standard input; see ByteSource. An interrupted read reads as
// the end of input.
int readInputByte(int waitMilliseconds) {
  if (waitMilliseconds < 0) return rawModeActive ? readTerminalByte() : readOtherByte();
  for (;;) {
    struct pollfd watch = {inputFd, POLLIN, 0};
    int ready = ::poll(&watch, 1, waitMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return noByte;
    unsigned char byte;
    ssize_t got = ::read(inputFd, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return endOfBytes; // end of file, or the terminal has gone (EIO)
  }
}

std::mutex keyLock;

KeyDecoder& terminalKeys() {
  static KeyDecoder decoder(readInputByte);
  return decoder;
}

// ANSI colour number (red 1, green 2, blue 4) of a Windows colour nibble
// (blue 1, green 2, red 4).
int ansiColour(int windowsColour) {
  return ((windowsColour & 1) << 2) | (windowsColour & 2) | ((windowsColour & 4) >> 2);
}

} // namespace

HANDLE GetStdHandle(DWORD which) {
  startConsole();
  if (which == STD_OUTPUT_HANDLE) return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(outputFd + 1));
  return nullptr;
}

bool SetConsoleTextAttribute(HANDLE console, WORD attribute) {
  startConsole();
  if (console == nullptr) return false;
  if (!outputIsTerminal) return true;
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x0F;
  std::string sequence = "\x1b[0;";
  sequence += std::to_string(((foreground & 8) ? 90 : 30) + ansiColour(foreground & 7));
  sequence += ';';
  sequence += std::to_string(((background & 8) ? 100 : 40) + ansiColour(background & 7));
  sequence += 'm';
  std::fflush(stdout);
  colourActive = true;
  writeAll(sequence.data(), sequence.size());
  return true;
}

int _getch() {
  startConsole();
  std::lock_guard<std::mutex> guard(keyLock);
  if (!inputIsTerminal) {
    int byte = readInputByte(-1);
    return byte == endOfBytes ? endOfInput : byte;
  }
  int key = terminalKeys().nextKey();
  return key == endOfBytes ? endOfInput : key;
}

void clearConsole() {
  std::string clear = clearConsoleText();
  std::fflush(stdout);
  writeAll(clear.data(), clear.size());
}

std::string clearConsoleText() {
  startConsole();
  return outputIsTerminal ? "\x1b[H\x1b[2J\x1b[3J" : "";
}

std::string eraseLineRestText() {
  startConsole();
  return outputIsTerminal ? "\x1b[K" : "";
}

std::string eraseBelowText() {
  startConsole();
  return outputIsTerminal ? "\x1b[J" : "";
}

std::string cursorUpText(std::size_t rows) {
  startConsole();
  if (!outputIsTerminal || rows == 0) return "";
  return "\x1b[" + std::to_string(rows) + "A";
}

std::string cursorToColumnText(int column) {
  startConsole();
  if (!outputIsTerminal) return "";
  if (column <= 0) return "\r";
  return "\r\x1b[" + std::to_string(column) + "C";
}

ConsoleSize consoleSize() {
  startConsole();
  struct winsize size;
  if (!outputIsTerminal || ::ioctl(outputFd, TIOCGWINSZ, &size) != 0) return ConsoleSize();
  return ConsoleSize{size.ws_row, size.ws_col};
}

void interruptKeyRead() {
  startConsole();
  keyReadInterrupted = true;
  if (interruptPipe[1] < 0) return;
  static const char wake = 0;
  while (::write(interruptPipe[1], &wake, 1) < 0 && errno == EINTR) {
  }
}

std::string printableText(const std::string& bytes) {
  std::string shown = bytes;
  for (char& c : shown) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return shown;
}

std::string printableChatText(const std::string& bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    unsigned char next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown.push_back('?');
      ++i;
    } else if ((byte < 32 && byte != '\t') || byte == 127) {
      shown.push_back('?');
    } else {
      shown.push_back(static_cast<char>(byte));
    }
  }
  return shown;
}

} // namespace platform

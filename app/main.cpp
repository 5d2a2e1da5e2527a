// sealchat: a two-party chat for the terminal that secures its own channel.
// Takes no arguments; everything is typed at the console.

#include "app/Program.h"

int main() { return runSealchat(); }

// The whole program behind main(): colour the console, run one chat
// session from the mode menu to its end. Returns the exit status, 0 on
// every path that returns.
#pragma once

int runSealchat();

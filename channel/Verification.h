// The proof that both sides derived the same key: each sends this word
// sealed under its key, and a side that opens exactly this word from the
// peer marks the channel secure. The server then greets the client.
#pragma once

#include <string>

inline const std::string verificationWord = "secure";
inline const std::string serverGreeting = "The matrix has you";

// True when the opened text is the verification word byte for byte over
// its whole length (letter case and length count).
inline bool isVerificationWord(const std::string& opened) { return opened == verificationWord; }

// Holds an SDL mutex for its scope.
#pragma once

#include <SDL_mutex.h>

class Locked {
public:
  explicit Locked(SDL_mutex* mutex) : mutex(mutex) { SDL_mutexP(mutex); }
  ~Locked() { SDL_mutexV(mutex); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

private:
  SDL_mutex* mutex;
};

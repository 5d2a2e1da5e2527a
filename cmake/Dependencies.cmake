# Threads, mutexes and condition variables come from SDL 1.2.
find_path(SDL_INCLUDE_DIR SDL_thread.h PATH_SUFFIXES SDL REQUIRED)
find_library(SDL_LIBRARY SDL REQUIRED)
add_library(sdl1 INTERFACE)
target_include_directories(sdl1 SYSTEM INTERFACE ${SDL_INCLUDE_DIR})
target_link_libraries(sdl1 INTERFACE ${SDL_LIBRARY})

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# GMP and OpenSSL are oracles for tests and benchmarks only; never link them
# into the program or its libraries.
find_path(GMP_INCLUDE_DIR gmp.h REQUIRED)
find_library(GMP_LIBRARY gmp REQUIRED)
add_library(gmp_oracle INTERFACE)
target_include_directories(gmp_oracle SYSTEM INTERFACE ${GMP_INCLUDE_DIR})
target_link_libraries(gmp_oracle INTERFACE ${GMP_LIBRARY})
find_package(OpenSSL REQUIRED)

if(SEALCHAT_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Tests that bind port 54321 take this lock so that ctest -j never runs two at once.
set(SEALCHAT_PORT_LOCK port54321)

#pragma once
// How many threads the process has started. Every thread of the run, whatever starts it
// (std::thread or a pool), is created by pthread_create; the benchmark defines that call
// itself, counts, and hands over to the system's, so no code of the run has to report
// its threads.

#include <cstdint>

// Threads created since the process started.
std::uint64_t threadsCreated();

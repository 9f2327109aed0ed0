#pragma once
// The C library keeps memory a program has freed for its later requests, and may tie it up
// in holes that a later request does not fit. After a step that held a large folder's worth
// of short-lived arrays, handing it back to the system at once keeps it from adding to the
// run's peak.

// A folder of at least this many files is worth it.
constexpr int kFilesToHandBackMemory = 10000;

// Where the C library offers it (glibc); elsewhere nothing.
void handBackFreedMemory();

// Allocations that failed in this process, whichever library or thread asked
// for them: how a failure deep inside a library is told to be a lack of
// memory, whatever reason the library itself gives. Every malloc, calloc and
// realloc of the process is counted (see allocation_failures.cpp), except in
// the sanitizer builds, where only what goes through the noting functions is.
#pragma once

#include <cstddef>
#include <cstdint>

// Notes one allocation that failed. Safe on any thread.
void noteAllocationFailure();

// How many allocations were noted as failed so far in this process.
std::uint64_t allocationFailures();

// True when an allocation failed after allocationFailures() gave mark.
inline bool allocationFailedSince(std::uint64_t mark) { return allocationFailures() != mark; }

// The C allocator's functions, each failure noted: what the libraries that
// let us choose (OpenSSL, libcurl) allocate through.
void* mallocNoted(std::size_t size);
void* callocNoted(std::size_t count, std::size_t size);
void* reallocNoted(void* block, std::size_t size);
char* strdupNoted(const char* text);

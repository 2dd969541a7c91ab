// libcurl's memory: the C library's allocator, with a count of the
// allocations that failed, so that a transfer ending in CURLE_OUT_OF_MEMORY
// can be told apart from one that met a limit of libcurl's own, which it
// reports with the same code (a response header line over 100 KiB).
#pragma once

#include <curl/curl.h>

// curl_global_init with the counting allocator.
CURLcode curlGlobalInitCounting(long flags);

// How many of libcurl's allocations have failed since it started, on any thread.
unsigned long curlFailedAllocations();

/* fail_alloc.so: makes one allocation of a dynamically linked program fail,
   as on a device whose memory runs out at that moment.

     LD_PRELOAD=fail_alloc.so LUMO_FAIL_ALLOC=N PROGRAM ...   the N-th allocation (from 1) returns
                                                             NULL with errno ENOMEM; 0: none fails
     LUMO_ALLOC_COUNT=FILE                                   at exit, the number of allocations
                                                             made, in decimal, into FILE

   Counted, over every thread: malloc, calloc, realloc of a size (realloc to
   0 frees), memalign, posix_memalign, aligned_alloc, valloc and pvalloc, and
   so everything that allocates through them (operator new, strdup, the C
   library's own allocations). Every one is served by the C library's
   allocator itself (__libc_malloc ...). The variables and LD_PRELOAD are taken
   out of the environment at the start: the programs the program starts run
   as they would. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);
extern void *__libc_valloc(size_t);
extern void *__libc_pvalloc(size_t);
extern void __libc_free(void *);

static unsigned long failAt;      /* 0: none */
static unsigned long made;        /* allocations so far */
static char countFile[4096];      /* empty: no count written */

__attribute__((constructor)) static void start(void) {
  const char *n = getenv("LUMO_FAIL_ALLOC");
  const char *f = getenv("LUMO_ALLOC_COUNT");
  if (f && strlen(f) < sizeof countFile) strcpy(countFile, f);
  unsigned long at = n ? strtoul(n, NULL, 10) : 0;
  unsetenv("LUMO_FAIL_ALLOC");
  unsetenv("LUMO_ALLOC_COUNT");
  unsetenv("LD_PRELOAD");
  /* set last: the unsetenv calls above allocate too */
  __atomic_store_n(&made, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&failAt, at, __ATOMIC_SEQ_CST);
}

__attribute__((destructor)) static void finish(void) {
  if (!countFile[0]) return;
  char text[32];
  int len = snprintf(text, sizeof text, "%lu\n", __atomic_load_n(&made, __ATOMIC_SEQ_CST));
  int fd = open(countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text, (size_t)len) != len) { /* nothing to be done */ }
  close(fd);
}

/* Whether this allocation is the one that fails. */
static int failsNow(void) {
  unsigned long n = __atomic_add_fetch(&made, 1, __ATOMIC_SEQ_CST);
  if (n != __atomic_load_n(&failAt, __ATOMIC_SEQ_CST)) return 0;
  errno = ENOMEM;
  return 1;
}

void *malloc(size_t size) { return failsNow() ? NULL : __libc_malloc(size); }
void *calloc(size_t n, size_t size) { return failsNow() ? NULL : __libc_calloc(n, size); }
void *realloc(void *p, size_t size) {
  if (p && size == 0) return __libc_realloc(p, 0);
  return failsNow() ? NULL : __libc_realloc(p, size);
}
void *memalign(size_t align, size_t size) { return failsNow() ? NULL : __libc_memalign(align, size); }
void *aligned_alloc(size_t align, size_t size) { return failsNow() ? NULL : __libc_memalign(align, size); }
void *valloc(size_t size) { return failsNow() ? NULL : __libc_valloc(size); }
void *pvalloc(size_t size) { return failsNow() ? NULL : __libc_pvalloc(size); }
int posix_memalign(void **out, size_t align, size_t size) {
  if (failsNow()) return ENOMEM;
  void *p = __libc_memalign(align, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void free(void *p) { __libc_free(p); }

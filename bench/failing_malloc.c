// failing_malloc: an LD_PRELOAD library that makes one heap allocation in N fail, of any size and
// on every thread, inside a time window, so that bench/devserver_load.py can see what a process
// does when memory runs out where no memory limit would make it run out.
//
// Settings, read once as the library loads (none of them: it fails nothing):
//   QUENRA_FAIL_ONE_IN=N     fail one allocation in N (on average: the allocation's number is
//                            hashed, so that no loop's fixed rhythm of allocations always loses the same one)
//   QUENRA_FAIL_SWITCH=PATH  a file of at least 32 bytes, mapped shared: its first byte set to
//                            non-zero by another process starts the window (0 again stops the
//                            faults). Without it the window starts as the library loads.
//   QUENRA_FAIL_AFTER_MS=MS  the faults begin this long after the window starts (default 0)
//   QUENRA_FAIL_FOR_MS=MS    and last this long (0, the default: until the process ends)
// With a switch file the library writes into it, at bytes 8, 16 and 24 (native 64-bit words):
// when it saw the switch (CLOCK_MONOTONIC, ns), the allocations made in the window, and those it
// failed.
//
// Every allocation goes on to glibc's own entry points (__libc_malloc and the rest), which never
// call back here, so nothing recurses. The path of an allocation takes only atomics and the
// clock: it allocates nothing, takes no lock and may run in a signal handler, and before the
// library's constructor has run (allocations made before main) it fails nothing.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void* __libc_valloc(size_t size);
extern void* __libc_pvalloc(size_t size);

// The switch file's layout; the library's own copy when there is no file.
struct window {
  unsigned char on;
  unsigned char unused[7];
  uint64_t began_ns;
  uint64_t allocations;
  uint64_t failed;
};

static struct window* g_window;  // null: fail nothing
static struct window g_own_window;
static uint64_t g_one_in;
static uint64_t g_after_ns;
static uint64_t g_for_ns;  // 0: no end
static int g_over;         // the window has ended: the clock need not be read again

static uint64_t now_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

// splitmix64's finaliser: consecutive numbers give unrelated values.
static uint64_t mix(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

static int should_fail(void) {
  struct window* w = __atomic_load_n(&g_window, __ATOMIC_ACQUIRE);
  if (w == NULL || __atomic_load_n(&g_over, __ATOMIC_RELAXED)) return 0;
  if (!__atomic_load_n(&w->on, __ATOMIC_RELAXED)) return 0;
  const uint64_t now = now_ns();
  uint64_t began = __atomic_load_n(&w->began_ns, __ATOMIC_ACQUIRE);
  if (began == 0) {
    // The first thread to see the switch notes the time; one that loses the race takes its time.
    uint64_t none = 0;
    began = __atomic_compare_exchange_n(&w->began_ns, &none, now, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) ? now : none;
  }
  if (now < began + g_after_ns) return 0;
  if (g_for_ns != 0 && now - began >= g_after_ns + g_for_ns) {
    __atomic_store_n(&g_over, 1, __ATOMIC_RELAXED);
    return 0;
  }
  const uint64_t number = __atomic_fetch_add(&w->allocations, 1, __ATOMIC_RELAXED);
  if (mix(number) % g_one_in != 0) return 0;
  __atomic_fetch_add(&w->failed, 1, __ATOMIC_RELAXED);
  return 1;
}

void* malloc(size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  // realloc(block, 0) frees the block: that is no allocation to fail.
  if ((block == NULL || size != 0) && should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_memalign(alignment, size);
}

// glibc's aligned_alloc is memalign under another name.
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

// Its error is returned, as POSIX has it, and errno is left as it was.
int posix_memalign(void** block, size_t alignment, size_t size) {
  if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (should_fail()) return ENOMEM;
  const int saved = errno;
  void* got = __libc_memalign(alignment, size);
  errno = saved;
  if (got == NULL) return ENOMEM;
  *block = got;
  return 0;
}

void* valloc(size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_valloc(size);
}

void* pvalloc(size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_pvalloc(size);
}

// A setting's decimal value; `otherwise` when it is absent or not a plain number.
static uint64_t setting(const char* name, uint64_t otherwise) {
  const char* text = getenv(name);
  if (text == NULL || *text == '\0') return otherwise;
  uint64_t value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9' || value > (UINT64_MAX - 9) / 10) return otherwise;
    value = value * 10 + (uint64_t)(*text - '0');
  }
  return value;
}

static void say(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

static struct window* map_switch(const char* path) {
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return NULL;
  struct stat about;
  void* mapped = MAP_FAILED;
  if (fstat(fd, &about) == 0 && about.st_size >= (off_t)sizeof(struct window)) {
    mapped = mmap(NULL, sizeof(struct window), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  return mapped == MAP_FAILED ? NULL : (struct window*)mapped;
}

__attribute__((constructor)) static void read_settings(void) {
  g_one_in = setting("QUENRA_FAIL_ONE_IN", 0);
  if (g_one_in == 0) return;
  g_after_ns = setting("QUENRA_FAIL_AFTER_MS", 0) * 1000000u;
  g_for_ns = setting("QUENRA_FAIL_FOR_MS", 0) * 1000000u;
  const char* path = getenv("QUENRA_FAIL_SWITCH");
  struct window* w = &g_own_window;
  if (path != NULL && *path != '\0') {
    w = map_switch(path);
    if (w == NULL) {
      say("failing_malloc: cannot map QUENRA_FAIL_SWITCH (a file of 32 bytes or more); no allocation will fail\n");
      return;
    }
  } else {
    g_own_window.on = 1;
  }
  __atomic_store_n(&g_window, w, __ATOMIC_RELEASE);
}

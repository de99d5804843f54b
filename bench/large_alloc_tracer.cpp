// Preloaded into an instance by the soak bench's --trace run: every allocation of at least
// FRAMEWELL_TRACE_MIN_BYTES (default 4 MiB) is written to FRAMEWELL_TRACE_LOG with its backtrace,
// and every free of such a block with its address, so a script can list the blocks still live
// after a take. Lines: "+ <ptr> <bytes> <tid>" followed by frames, "- <ptr>", "=" ends a record.
// Thread-safe: one write(2) per record; recursion (backtrace's own allocations) is not traced.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<int> g_fd{-2};
std::atomic<size_t> g_min{4u << 20};
thread_local bool t_inside = false;

// Live traced pointers, open addressing; frees of untraced pointers only cost a probe.
constexpr size_t kSlots = 1u << 16;
std::atomic<void*> g_live[kSlots];

size_t slot_of(void* p) { return (reinterpret_cast<uintptr_t>(p) >> 12) * 0x9E3779B97F4A7C15ull >> 48; }

int log_fd() {
  int fd = g_fd.load(std::memory_order_acquire);
  if (fd != -2) return fd;
  const char* path = getenv("FRAMEWELL_TRACE_LOG");
  if (const char* min = getenv("FRAMEWELL_TRACE_MIN_BYTES")) g_min = strtoull(min, nullptr, 10);
  fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  int expected = -2;
  if (!g_fd.compare_exchange_strong(expected, fd)) {
    if (fd >= 0) close(fd);
    fd = expected;
  }
  return fd;
}

void note_alloc(void* p, size_t bytes) {
  if (!p || bytes < g_min.load(std::memory_order_relaxed) || t_inside) return;
  t_inside = true;
  int fd = log_fd();
  if (fd >= 0) {
    for (size_t i = slot_of(p), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
      void* empty = nullptr;
      if (g_live[i].compare_exchange_strong(empty, p)) break;
    }
    void* frames[48];
    int depth = backtrace(frames, 48);
    char buf[16384];
    int len = snprintf(buf, sizeof buf, "+ %p %zu %ld\n", p, bytes, static_cast<long>(syscall(SYS_gettid)));
    // Raw addresses plus the object each lies in; symbolised afterwards with addr2line.
    for (int f = 2; f < depth && len < static_cast<int>(sizeof buf) - 600; ++f) {
      Dl_info info{};
      if (dladdr(frames[f], &info) && info.dli_fname) {
        len += snprintf(buf + len, sizeof buf - len, "  %s+0x%lx %s\n", info.dli_fname,
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(frames[f]) -
                                                   reinterpret_cast<uintptr_t>(info.dli_fbase)),
                        info.dli_sname ? info.dli_sname : "?");
      } else {
        len += snprintf(buf + len, sizeof buf - len, "  ? %p\n", frames[f]);
      }
    }
    len += snprintf(buf + len, sizeof buf - len, "=\n");
    if (write(fd, buf, len) < 0) {}
  }
  t_inside = false;
}

void note_free(void* p) {
  if (!p) return;
  for (size_t i = slot_of(p), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
    void* here = g_live[i].load(std::memory_order_relaxed);
    if (here == nullptr) return;
    if (here == p && g_live[i].compare_exchange_strong(here, reinterpret_cast<void*>(1))) {
      int fd = log_fd();
      if (fd >= 0) {
        char buf[64];
        int len = snprintf(buf, sizeof buf, "- %p\n=\n", p);
        if (write(fd, buf, len) < 0) {}
      }
      return;
    }
  }
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  note_alloc(p, n);
  return p;
}

void* calloc(size_t a, size_t b) {
  void* p = __libc_calloc(a, b);
  note_alloc(p, a * b);
  return p;
}

void* realloc(void* old, size_t n) {
  note_free(old);
  void* p = __libc_realloc(old, n);
  note_alloc(p, n);
  return p;
}

void free(void* p) {
  note_free(p);
  __libc_free(p);
}

void* memalign(size_t align, size_t n) {
  void* p = __libc_memalign(align, n);
  note_alloc(p, n);
  return p;
}

void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void** out, size_t align, size_t n) {
  void* p = __libc_memalign(align, n);
  if (!p) return 12;
  note_alloc(p, n);
  *out = p;
  return 0;
}

}

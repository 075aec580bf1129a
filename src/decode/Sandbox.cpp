#include "decode/Sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "decode/DecodeIO.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUBILA_DECODE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NUBILA_DECODE_ASAN 1
#endif

namespace decode {

bool MemoryLimitApplies() {
#ifdef NUBILA_DECODE_ASAN
  return false;
#else
  return true;
#endif
}

namespace {

void SetLimit(int resource, rlim_t value) {
  rlimit r{value, value};
  setrlimit(resource, &r);
}

// Adds a rule; false when libseccomp refuses it (an unknown call on this architecture is
// skipped: the default action covers it).
bool Rule(scmp_filter_ctx ctx, uint32_t action, const char* name, unsigned count = 0,
          scmp_arg_cmp a = {}, scmp_arg_cmp b = {}) {
  const int nr = seccomp_syscall_resolve_name(name);
  if (nr == __NR_SCMP_ERROR) return true;
  const int rc = count == 0   ? seccomp_rule_add(ctx, action, nr, 0)
                 : count == 1 ? seccomp_rule_add(ctx, action, nr, 1, a)
                              : seccomp_rule_add(ctx, action, nr, 2, a, b);
  return rc == 0;
}

// One comparison of a call's argument (libseccomp's own macros are C compound literals).
scmp_arg_cmp Arg(unsigned index, scmp_compare op, uint64_t a, uint64_t b = 0) {
  scmp_arg_cmp c{};
  c.arg = index;
  c.op = op;
  c.datum_a = a;
  c.datum_b = b;
  return c;
}

}  // namespace

bool EnterSandbox(uint64_t memoryBytes) {
  SetLimit(RLIMIT_CORE, 0);
  SetLimit(RLIMIT_FSIZE, 0);
  SetLimit(RLIMIT_NOFILE, 3);  // standard input, output and error; nothing new
  if (memoryBytes > 0 && MemoryLimitApplies()) SetLimit(RLIMIT_DATA, memoryBytes);

  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (!ctx) return false;
  // Every thread of the process, not just this one: the watchdog (and any thread a decoder
  // library started while it was loaded) shares the address space with the decoder, so one
  // unconfined thread would undo the filter. The kernel also sets no_new_privs on each.
  if (seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1) != 0) {
    seccomp_release(ctx);
    return false;
  }
  const uint32_t allow = SCMP_ACT_ALLOW;
  const uint32_t denied = SCMP_ACT_ERRNO(EACCES);
  bool ok = true;
  const auto fd = [](int n) { return Arg(0, SCMP_CMP_EQ, static_cast<uint64_t>(n)); };
  // The file and the answer.
  for (const char* name : {"read", "readv", "pread64", "lseek"}) ok &= Rule(ctx, allow, name, 1, fd(kFileFd));
  for (const char* name : {"write", "writev"}) {
    ok &= Rule(ctx, allow, name, 1, fd(kAnswerFd));
    ok &= Rule(ctx, allow, name, 1, fd(2));  // /dev/null: libraries' complaints
  }
  ok &= Rule(ctx, allow, "close");
  // Memory, never executable.
  const scmp_arg_cmp noExec = Arg(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
  ok &= Rule(ctx, allow, "mmap", 1, noExec);
  ok &= Rule(ctx, allow, "mprotect", 1, noExec);
  for (const char* name : {"munmap", "mremap", "brk", "madvise"}) ok &= Rule(ctx, allow, name);
  // Threads of the decoder (new processes are not threads and stay forbidden); clone3 is
  // answered "not there" so that the C library falls back to clone, whose flags can be seen.
  ok &= Rule(ctx, allow, "clone", 1, Arg(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
  ok &= Rule(ctx, SCMP_ACT_ERRNO(ENOSYS), "clone3");
  for (const char* name : {"futex", "set_robust_list", "rseq", "sched_yield", "sched_getaffinity",
                           "getrandom", "gettid", "getpid", "clock_gettime", "clock_getres",
                           "gettimeofday", "nanosleep", "clock_nanosleep", "rt_sigreturn",
                           "rt_sigprocmask", "rt_sigaction", "sigaltstack", "exit",
                           "exit_group"})
    ok &= Rule(ctx, allow, name);
#ifdef NUBILA_DECODE_ASAN
  // The sanitizer builds are clang's, whose OpenMP runtime (LLVM's, which LibRaw's loops then
  // use) pins each thread it starts to processors: a thread may set its own processor set
  // (pid 0), which reaches nothing beyond it.
  ok &= Rule(ctx, allow, "sched_setaffinity", 1, Arg(0, SCMP_CMP_EQ, 0));
#endif
  // abort() signals its own process only.
  ok &= Rule(ctx, allow, "tgkill", 1, Arg(0, SCMP_CMP_EQ, static_cast<uint64_t>(getpid())));
  // Limits may be read, not raised.
  ok &= Rule(ctx, allow, "prlimit64", 1, Arg(2, SCMP_CMP_EQ, 0));
  // Probes libraries make on their own (a file, a terminal, a name) fail softly.
  for (const char* name : {"open", "openat", "openat2", "creat", "access", "faccessat",
                           "faccessat2", "stat", "lstat", "newfstatat", "statx", "readlink",
                           "readlinkat", "statfs", "fstatfs", "sysinfo", "uname", "prctl"})
    ok &= Rule(ctx, denied, name);
  ok &= Rule(ctx, SCMP_ACT_ERRNO(ENOTTY), "ioctl");
  ok &= Rule(ctx, allow, "fstat");
  ok = ok && seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  return ok;
}

}  // namespace decode

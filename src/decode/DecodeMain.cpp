// nubila-decode: decodes one picture with an outside library (FreeImage, FFmpeg, OpenJPEG)
// in a process of its own, so that a file that crashes, hangs or exploits the library harms
// nothing but this process.
//
//   nubila-decode KIND [--memory-mb=N] [--beat-ms=N] [decoder options]
//
// Standard input is the open file, standard output the answer (DecodeProtocol.h), standard
// error /dev/null. KIND names the decoder module "nubila-decode-KIND.so" beside this program,
// loaded before the sandbox closes; after that the process can read its input, write its
// answer, allocate memory and start threads, and little else (Sandbox.cpp).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decode/DecodeIO.h"
#include "decode/Sandbox.h"

#ifdef NUBILA_DECODE_TESTING
#include "decode/DecodeMisbehave.h"
#endif

namespace {

// The folder of this program, from the kernel's link (not argv[0], which the caller chooses).
std::string ProgramFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsKindName(const char* kind) {
  if (!*kind) return false;
  for (const char* p = kind; *p; ++p)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9'))) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_DFL);  // the reader gone: stop at once
  closefrom(3);                   // whatever was inherited beyond the file and the answer
  if (chdir("/") != 0) return 1;
  if (argc < 2 || !IsKindName(argv[1])) {
    decode::SendStatus(decode::kUndecodable);
    _exit(2);
  }
  const std::string module = ProgramFolder() + "/nubila-decode-" + argv[1] + ".so";
  void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto prepare = lib ? reinterpret_cast<TDecodePrepare>(dlsym(lib, "NubilaDecodePrepare")) : nullptr;
  auto run = lib ? reinterpret_cast<TDecodeRun>(dlsym(lib, "NubilaDecodeRun")) : nullptr;
  if (!prepare || !run || prepare(argc, argv) != 0) {
    decode::SendStatus(decode::kLibraryMissing);
    _exit(0);
  }
  const uint64_t megabytes = std::strtoull(decode::Option(argc, argv, "--memory-mb", "0").c_str(), nullptr, 10);
  decode::StartWatchdog(std::atoi(decode::Option(argc, argv, "--beat-ms", "1000").c_str()));
  if (!decode::EnterSandbox(megabytes << 20)) {
    decode::SendStatus(decode::kNoSandbox);
    _exit(0);
  }
#ifdef NUBILA_DECODE_TESTING
  decode::Misbehave(megabytes << 20);  // returns when the file asks for nothing special
#endif
  run(argc, argv);
  // No exit handlers or destructors: the libraries' clean-up could only fail in here.
  _exit(0);
}

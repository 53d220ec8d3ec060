// kaldrix-scale: scales YUV4MPEG2 streams and pictures with the kaldrix library.
#include <string>
#include <vector>

#include "run/run.h"

#ifdef _WIN32
#include "files/native_path.h"

// The wide command line, so that names outside the ANSI code page arrive whole; the tool
// holds them as UTF-8 and widens them again at each system call.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(kscale::Narrow(wargv[i]));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  return kscale::Run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return kscale::Run(argc, argv); }
#endif

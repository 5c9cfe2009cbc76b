// Standard output of a Windows program that writes to a file or a pipe is
// fully buffered: a test that crashes or is killed would take its figures and
// its failure messages with it. Unbuffered, everything printed so far stays.
#include <cstdio>

namespace {

const int kUnbuffered = std::setvbuf(stdout, nullptr, _IONBF, 0);

}  // namespace

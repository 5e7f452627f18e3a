// A deadline for each test of a program: a test still running when it passes is named on standard error
// and the program aborts. For the tests of threads that wait for each other, where a lost count (a job
// whose tasks never all settle, say) would otherwise hang until ctest's timeout ends the run ten minutes
// later, naming nothing.
#pragma once

#include <chrono>

namespace rs_test {

// Watches every test of the program from now on, each for at most `limit` (longer in the builds that run
// slower: ThreadSanitizer and an emulated processor). Call it once, before the tests run; a static
// initializer of the test program will do: `const bool watched = rs_test::watch_each_test(...)`.
bool watch_each_test(std::chrono::seconds limit);

}  // namespace rs_test

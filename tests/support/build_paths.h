// Where this build put the programs the tests start, and where the tests' support
// files are. Only build_paths.cpp is compiled with these paths, so no other test
// file's compile names its clone's folder, and a compiler cache serves every clone.
#pragma once

#include <string>

namespace orvalo::test {

std::string binDir();      // build/bin
std::string supportDir();  // tests/support

}  // namespace orvalo::test

/*
 * Hands out the build's folder paths, which are fixed at compile time.
 */
#include "support/build_paths.h"

namespace orvalo::test {

std::string binDir() { return ORVALO_BIN_DIR; }
std::string supportDir() { return ORVALO_TEST_SUPPORT_DIR; }

}  // namespace orvalo::test

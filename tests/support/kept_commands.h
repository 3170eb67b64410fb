// Ending the commands that outlive a test: a command without a kill time runs on
// under its keeper after the service or runner that started it is gone, as it
// should; a test that starts long commands ends them here, by the keepers its run
// history names.
#pragma once

#include <filesystem>

namespace orvalo::test {

// Sends SIGKILL to the process group of every command that a keeper named in the
// history still follows; returns how many it reached.
int endKeptCommands(const std::filesystem::path& runsDb);

}  // namespace orvalo::test

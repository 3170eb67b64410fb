// Which boot of the machine this is: the kernel's random boot ID, new at every boot.
#pragma once

#include <string>

namespace orvalo {

// /proc/sys/kernel/random/boot_id without its line break; empty when it cannot be read.
std::string currentBootId();

}  // namespace orvalo

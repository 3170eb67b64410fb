/*
 * Builds SystemError's two message forms from an errno value through strerror, keeping the code
 * and, in the second form, the context text.
 */
#include "platform/system_error.h"

#include <cstring>
#include <string>

namespace orvalo {

SystemError::SystemError(int code)
    : Error("System Error.  Code: " + std::to_string(code) + ".\n" + std::strerror(code)), code_(code) {}

SystemError::SystemError(int code, const std::string& what)
    : Error(what + ": " + std::strerror(code)), code_(code), context_(what) {}

}  // namespace orvalo

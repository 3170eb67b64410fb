// An operating-system call failed: carries the error number and the system's text,
// as "System Error.  Code: <n>.\n<text>".
#pragma once

#include "base/error.h"

namespace orvalo {

class SystemError : public Error {
public:
    explicit SystemError(int code);
    // What failed, in words: "<what>: <the system's text>".
    SystemError(int code, const std::string& what);
    int code() const { return code_; }
    // What failed, as given (empty for the plain form).
    const std::string& context() const { return context_; }

private:
    int code_;
    std::string context_;
};

}  // namespace orvalo

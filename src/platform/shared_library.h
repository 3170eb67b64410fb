// A shared library loaded for as long as the object lives (dlopen, dlclose), so a
// program maps it only while it needs it. Not thread-safe; one owner.
#pragma once

#include <string>

namespace orvalo {

class SharedLibrary {
public:
    // Raises Error "<name>: <dlerror text>" when it cannot be loaded.
    explicit SharedLibrary(const std::string& name);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Raises Error when the library has no such symbol.
    void* symbol(const char* name) const;

private:
    std::string name_;
    void* handle_ = nullptr;
};

}  // namespace orvalo

/*
 * Keeps a shared library mapped exactly as long as one SharedLibrary owns its handle, and turns
 * load and lookup failures into Error.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include "base/error.h"

namespace orvalo {

SharedLibrary::SharedLibrary(const std::string& name) : name_(name) {
    // RTLD_NOW resolves every symbol here, so a missing dependency fails in the constructor and
    // not at a later call; RTLD_LOCAL keeps its symbols out of lookups for libraries loaded
    // afterwards.
    handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = ::dlerror();
        throw Error(name + ": " + (reason ? reason : "cannot be loaded"));
    }
}

SharedLibrary::~SharedLibrary() { ::dlclose(handle_); }

void* SharedLibrary::symbol(const char* name) const {
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) throw Error(name_ + ": no " + name);
    return address;
}

}  // namespace orvalo

// The hook through which the dialog manager and the controls make their
// classes exist: a provider registers system classes the first time a class
// name is not found, so no explicit initialisation call is needed.
#pragma once

#include <windows.h>

namespace vnx2::user {

// Registers a class of the system scope: found from every module whatever
// the hInstance given, below the process's own local and global classes.
// Returns the class atom, or 0 with ERROR_CLASS_ALREADY_EXISTS.
ATOM register_system_class(const WNDCLASSEXW& wc);

// Registers the system classes of one part of the module; called at most
// once per process, the first time any class lookup misses.
using ClassProvider = void (*)();
void add_class_provider(ClassProvider provider);

// For a namespace-scope object in the provider's source file:
//   static vnx2::user::ClassProviderRegistration registration{register_my_classes};
struct ClassProviderRegistration {
    explicit ClassProviderRegistration(ClassProvider provider) { add_class_provider(provider); }
};

}  // namespace vnx2::user

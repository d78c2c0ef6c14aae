#include "platform/console.h"

#include <cstdio>
#include <io.h>

#if defined(__GNUC__)
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#endif

bool StdinIsTerminal() {
    return _isatty(_fileno(stdin));
}

bool StderrIsTerminal() {
    return _isatty(_fileno(stderr));
}

QString ReadableTypeName(const std::type_info& type) {
#if defined(__GNUC__)
    // MinGW uses the Itanium ABI: its names are mangled as on Linux ("St13runtime_error").
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled)
        return QString::fromLatin1(demangled.get());
#endif
    // MSVC's names are already readable ("class std::runtime_error").
    return QString::fromLatin1(type.name());
}

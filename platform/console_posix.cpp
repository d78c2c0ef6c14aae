/*
 * Answers the terminal questions with isatty and demangles type names, keeping the raw name
 * whenever demangling fails.
 */
#include "platform/console.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <unistd.h>

bool StdinIsTerminal() {
    return isatty(fileno(stdin));
}

bool StderrIsTerminal() {
    return isatty(fileno(stderr));
}

QString ReadableTypeName(const std::type_info& type) {
    const char* raw = type.name();
    int status = 0;
    // The ABI allocates the demangled text with malloc, hence std::free.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled)
        return QString::fromLatin1(demangled.get());
    return QString::fromLatin1(raw);
}

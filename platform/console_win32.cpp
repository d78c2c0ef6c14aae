#include "platform/console.h"

#include <cstdio>
#include <io.h>

bool StdinIsTerminal() {
    return _isatty(_fileno(stdin));
}

bool StderrIsTerminal() {
    return _isatty(_fileno(stderr));
}

QString ReadableTypeName(const std::type_info& type) {
    // MSVC's names are already readable ("class std::runtime_error").
    return QString::fromLatin1(type.name());
}

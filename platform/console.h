#pragma once

#include <QString>
#include <typeinfo>

// Whether a person is at the other end of the tool's standard streams (prompts and
// progress lines only make sense then).
bool StdinIsTerminal();
bool StderrIsTerminal();

// A type's name as a reader writes it ("std::runtime_error"), for the error log.
QString ReadableTypeName(const std::type_info& type);

#pragma once

// The errors of the web file store client.

#include "platform/errors.h"

// Errors that the client raises itself ("Provide app key and secret key", ...).
class EDropbox : public EZentrivo {
public:
    explicit EDropbox(QString message) : EZentrivo(std::move(message), "EDropbox") {}
};

// A date text that makes no valid date.
class EDateConversionError : public EZentrivo {
public:
    explicit EDateConversionError(QString message)
        : EZentrivo(std::move(message), "EDateConversionError") {}
};

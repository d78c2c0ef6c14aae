#pragma once

#include <QString>

// What the program asks of the operating system about the user and the computer.
class TSystemServices {
public:
    virtual ~TSystemServices() = default;
    // The user's documents folder without a trailing separator; empty when the system
    // cannot tell it.
    virtual QString DocumentsFolder() const = 0;
    // The computer's name as the system reports it (compared case-sensitively).
    virtual QString ComputerName() const = 0;
    // Opens a web address in the default browser; false when nothing could open it.
    virtual bool OpenUrl(const QString& url) = 0;
};

// The system's answers about the user and the computer. How an address is opened is left
// to the user interface: the window hands it to the desktop (`TDesktopSystemServices` in the
// GUI platform library), the tool prints it. That keeps the tool off Qt's GUI libraries.
class TPlatformSystemServices : public TSystemServices {
public:
    QString DocumentsFolder() const override;
    QString ComputerName() const override;
};

#pragma once

#include <QString>

// What the system tells about the volume a stick's root is the top of.
struct TVolumeIdentity {
    QString Label;    // the volume label; empty when it has none or the root is no volume
    QString VolumeId; // file system UUID (Linux) or volume serial "1A2B-3C4D" (Windows)
};

// Label and identifier of the volume mounted at `root`. A folder that is not the root of a
// volume of its own (its volume is the PC's disk) gets an empty identity: the PC's disk
// must never be taken for the stick's.
TVolumeIdentity VolumeIdentityOf(const QString& root);

// The name of the user this program runs as; empty when the system cannot tell it.
QString CurrentUserName();

#pragma once

#include <QString>

// The program's named mutex: a Win32 mutex on Windows, an exclusive flock on a file in
// the user's runtime folder elsewhere (the kernel drops it when the process dies).
class TNamedMutex {
public:
    // `lockFolder` overrides the runtime folder (tests).
    explicit TNamedMutex(QString name, QString lockFolder = {});
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // True when this object now owns the mutex; false when another holder has it or it
    // could not be created.
    bool Acquire();
    void Release();
    bool Owned() const { return FOwned; }

private:
    QString FName;
    QString FFolder;
    bool FOwned = false;
#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FFd = -1;
#endif
};

// An exclusive lock on a folder, across processes, that leaves nothing in the folder: an
// flock on the folder itself elsewhere; on Windows a named mutex whose name is made from
// the folder's path (it exists exactly while a holder has it open). The system drops the
// lock when the holder dies.
class TFolderLock {
public:
    explicit TFolderLock(QString folder);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // True when this object now holds the lock; false at once when another holder has it
    // (HeldElsewhere) or the folder cannot be locked (Reason tells why).
    bool TryAcquire();
    void Release();
    bool Held() const { return FHeld; }
    bool HeldElsewhere() const { return FBusy; }
    QString Reason() const { return FReason; }

private:
    QString FFolder;
    bool FHeld = false;
    bool FBusy = false;
    QString FReason;
#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FFd = -1;
#endif
};

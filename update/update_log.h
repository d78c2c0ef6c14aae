#pragma once

#include <QMutex>
#include <QString>
#include <atomic>

// The update component's own log ("Zentrivo.Log"): one time-stamped line per protocol
// step and per step of an update. Shared by the user-interface thread (which turns it on
// and off) and the update's worker thread (which writes), hence the lock. The password
// never reaches it: the FTP client masks it before a line is written.
class TUpdateLog {
public:
    void SetEnabled(bool on) { FEnabled = on; }
    bool Enabled() const { return FEnabled; }
    // A bare name ("Zentrivo.Log") lies in the user's data folder; a path is used as given.
    void SetFileName(const QString& name);
    QString FileName() const;
    QString FilePath() const;

    // Appends "yyyy-MM-dd hh:mm:ss.zzz  text" when logging is on. Never throws: a log that
    // cannot be written must not break an update.
    void Line(const QString& text);

    // The folder bare log names resolve to.
    static QString UserDataFolder();

private:
    std::atomic<bool> FEnabled{false};
    mutable QMutex FLock;
    QString FFileName;
};

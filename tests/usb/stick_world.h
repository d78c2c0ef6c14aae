#pragma once

#include "support/test_files.h"

#include "app/pages/stick_actions.h"
#include "formats/DFUFile.h"
#include "support/scripted_dialogs.h"
#include "support/usb_fakes.h"
#include "usb/stick_writer.h"
#include "usb/usb_class.h"
#include "usb/usb_stick_list.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

// Random values the test chose; repeats the last one when the queue runs dry.
class ScriptedRandom : public TRandom16 {
public:
    quint16 Next() override {
        if (Values.size() > 1) {
            const quint16 v = Values.front();
            Values.pop_front();
            return v;
        }
        return Values.empty() ? 0 : Values.front();
    }
    std::deque<quint16> Values;
};

// A PC with folder-backed sticks, a monitor the test fires, and the stick core on top.
struct StickWorld {
    QTemporaryDir Temp;
    FolderDriveProvider Drives;
    ManualDeviceMonitor Monitor;
    TUsbClass Usb{Drives, Monitor};
    ScriptedDialogs Dialogs;
    TUsbStickList Sticks{Usb};
    ScriptedRandom Random;
    tDFUFile Converter;
    TStickWriter Writer = MakeWindowStickWriter(Sticks, Converter, Random);
    // The last write's report, as the window got it.
    TStickWriteReport Last;

    StickWorld() {
        Sticks.OnNotice = [this](const QString& text) {
            static_cast<TUserDialogs&>(Dialogs).Message(text, TMsgIcon::Information);
        };
    }

    // "Write To USB Stick" and "Create wipe file" as the window runs them.
    TWriteOutcome WriteApplication(const TStickWriteRequest& request) {
        Last = WriteApplicationToStick(Sticks, Writer, Dialogs, request);
        return Last.Kind;
    }
    // The wipe's question is answered Yes and left out of the record; the window's tests
    // check the question itself.
    TWriteOutcome WriteWipeFile(const TStickWriteRequest& request, QString& sourceFile) {
        const qsizetype before = Dialogs.Messages.size();
        Dialogs.MessageAnswers = {TMsgResult::Yes};
        Last = WriteWipeFileToStick(Sticks, Writer, Dialogs, request);
        Dialogs.MessageAnswers.clear();
        if (Dialogs.Messages.size() > before &&
            Dialogs.Messages[before].Buttons == TMsgButtons::YesNo)
            Dialogs.Messages.removeAt(before);
        if (Last)
            sourceFile = Last.WrittenPath;
        return Last.Kind;
    }

    // A stick folder under the temporary folder (or at `root` when given).
    QString AddStick(const QString& name, const QString& label, const QString& fs = "FAT32",
                     qint64 size = 4000000000, QString root = QString()) {
        if (root.isEmpty())
            root = Temp.filePath(name);
        QDir().mkpath(root);
        Drives.Insert({root, label, fs, size});
        return root;
    }

    // Wires the watcher to the list as the main window does.
    void Wire() {
        Usb.SetOnUsbInsertion([this](TUsbClass*, const QString&, const QString&, const QString&) {
            Sticks.StickArrived();
        });
        Usb.SetOnUsbRemoval([this](TUsbClass*, const QString&, const QString&, const QString&) {
            Sticks.StickRemoved();
        });
    }
};

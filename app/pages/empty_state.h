#pragma once

#include <QString>

class TSystemServices;
class TParameterFrame;
class TUserDialogs;

// A first start lists nothing: the page says which folder it looked in, how files get there
// and offers to open that folder in the file manager.

// The words under an empty PC listing (`containers`: the V8800 container list).
QString EmptyListingText(const QString& folder, bool containers);

// Shows the frame's empty state for `folder` when `empty`, else hides it.
void ShowListingState(TParameterFrame& frame, bool empty, const QString& folder, bool containers);

// "Open Folder": the folder in the desktop's file manager, made first if it is missing; a
// failure is told in a box.
void OpenFolderInFileManager(TSystemServices& system, TUserDialogs& dialogs, const QString& folder);

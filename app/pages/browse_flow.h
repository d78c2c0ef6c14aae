#pragma once

#include "catalogue/browse.h"
#include "platform/user_dialogs.h"

class tInfo;

// Whole browses as "Browse Files...." runs them on each page; the requests and the applying
// of an answer are the catalogue's.
// BrowseFilesonPC: returns the new listing when a file was chosen.
std::optional<TPcListing> BrowseFilesonPC(tSystem family, int pcbVersion, const TBrowseEnv& env,
                                          TUserDialogs& dialogs, TPcFiles& files,
                                          TPcSelection& sel);
// The container browse also stores the chosen folder as "Browse Path" in `info`.
bool BrowseContainer(const TBrowseEnv& env, TUserDialogs& dialogs, tInfo& info, TPcSelection& sel);
bool BrowseAttachment(const TBrowseEnv& env, TUserDialogs& dialogs, TPcSelection& sel);

#pragma once

#include "catalogue/browse.h"
#include "platform/user_dialogs.h"

class tInfo;

// Whole browses as "Browse Files...." runs them on each page; the requests and the applying
// of an answer are the catalogue's.
// BrowseFilesonPC: returns the new listing when a file was chosen.
std::optional<PcListing> BrowseFilesonPC(tSystem family, int pcbVersion, const BrowseEnv& env,
                                         UserDialogs& dialogs, tPcFiles& files, tPcSelection& sel);
// The container browse also stores the chosen folder as "Browse Path" in `info`.
bool BrowseContainer(const BrowseEnv& env, UserDialogs& dialogs, tInfo& info, tPcSelection& sel);
bool BrowseAttachment(const BrowseEnv& env, UserDialogs& dialogs, tPcSelection& sel);

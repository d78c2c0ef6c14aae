// "Browse Files...." as each page runs it: the dialog, the answer applied, the container
// folder remembered in the settings.
#include "app/pages/browse_flow.h"

#include "core/settings.h"

#include <QDir>

std::optional<TPcListing> BrowseFilesonPC(tSystem family, int pcbVersion, const TBrowseEnv& env,
                                          TUserDialogs& dialogs, TPcFiles& files,
                                          TPcSelection& sel) {
    sel.ChosenFile.clear();
    const std::optional<QString> answer = dialogs.OpenFile(FamilyBrowseRequest(family, env));
    if (!ApplyFamilyBrowse(family, answer, sel))
        return std::nullopt;
    return files.ApplicationFilesonPC(family, pcbVersion, sel, env.DeveloperComputer, env.Locale);
}

bool BrowseContainer(const TBrowseEnv& env, TUserDialogs& dialogs, tInfo& info, TPcSelection& sel) {
    sel.ChosenFile.clear();
    const QString base = info.ReturnVariable(ivBROWSEBASEPATH).toString();
    if (!ApplyContainerBrowse(dialogs.OpenFile(ContainerBrowseRequest(base, env)), sel))
        return false;
    // Last, so a store that cannot be written still leaves the choice shown as it is.
    info.SetVariable(ivBROWSEBASEPATH, QDir::toNativeSeparators(sel.ListPathFileName));
    return true;
}

bool BrowseAttachment(const TBrowseEnv& env, TUserDialogs& dialogs, TPcSelection& sel) {
    sel.ChosenFile.clear();
    return ApplyAttachmentBrowse(dialogs.OpenFile(AttachmentBrowseRequest(env)), sel);
}

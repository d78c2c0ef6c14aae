// The store's account information, read once and cached until a change of the stored files.
#include "web/Dropbox.h"

// Emptying FUID makes the next getter call ReadAccountInfo again, since EnsureAccount reads only
// while FUID is empty.
void TDropbox::ClearAccount() {
    FRefLink.clear();
    FUserDispName.clear();
    FUID.clear();
    FCountry.clear();
    FEMail.clear();
    FQuota = 0;
    FUsedNormal = 0;
    FUsedShared = 0;
}

// An empty FUID is the only sign of a missing read; if ReadAccountInfo leaves it empty, each later
// getter call reads again.
void TDropbox::EnsureAccount() {
    if (FUID.isEmpty())
        ReadAccountInfo();
}

QString TDropbox::GetUID() {
    EnsureAccount();
    return FUID;
}
QString TDropbox::GetUserDisplayName() {
    EnsureAccount();
    return FUserDispName;
}
QString TDropbox::GetCountry() {
    EnsureAccount();
    return FCountry;
}
QString TDropbox::GetEMail() {
    EnsureAccount();
    return FEMail;
}
QString TDropbox::GetReferralLink() {
    EnsureAccount();
    return FRefLink;
}
quint64 TDropbox::GetQuota() {
    EnsureAccount();
    return FQuota;
}
quint64 TDropbox::GetUsedQuotaNormal() {
    EnsureAccount();
    return FUsedNormal;
}
quint64 TDropbox::GetUsedQuotaShared() {
    EnsureAccount();
    return FUsedShared;
}

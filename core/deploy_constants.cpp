/*
 * Builds, once, the deployment settings compiled into the program: registry key, folder and file
 * names, update server, store, mail and developer computer settings. The values come from literals
 * and from macros of the generated deployment header. Compiled() returns a reference to a
 * function-local static that a lambda fills on the first call. The other members derive results
 * from these stored values.
 */
#include "core/deploy_constants.h"

#include "core/deployment_generated.h"

const TDeployment& TDeployment::Compiled() {
    static const TDeployment d = [] {
        TDeployment v;
        v.RegistryKey = QStringLiteral("\\software\\Torvanex\\Zentrivo");
        v.ProductFolder = QStringLiteral("\\Zentrivo\\");
        v.WebIndexFileName = QStringLiteral("_FileStructure1.idx");
        v.UpdateControlFileURL = QStringLiteral(ZENTRIVO_UPDATE_HOST "/systemfw/Zentrivo.INF");
        v.UpdateLogFileName = QStringLiteral("Zentrivo.Log");
        v.UpdateServerAccount = {QStringLiteral(ZENTRIVO_UPDATE_HOST),
                                 QStringLiteral(ZENTRIVO_UPDATE_USER),
                                 QStringLiteral("Wm4)[[x=PqjR")};
        // The key macro holds only the key body. When it is non-empty it is wrapped in PEM header
        // and footer lines; otherwise UpdatePublicKey keeps its default.
        const QString updateKey = QStringLiteral(ZENTRIVO_UPDATE_PUBLIC_KEY);
        if (!updateKey.isEmpty())
            v.UpdatePublicKey = QStringLiteral("-----BEGIN PUBLIC KEY-----\n") + updateKey +
                                QStringLiteral("\n-----END PUBLIC KEY-----\n");
        v.DropboxAppCredentials = {
            QStringLiteral("wb3kq8zr2tfn6ya"), QStringLiteral("h7ct2mdv5sgp9ur"),
            QStringLiteral("c9yf3nw6rb1qz7ed"), QStringLiteral("x2lm8ue4kd7sj6q")};
        v.DropboxApiHost = QStringLiteral(ZENTRIVO_DROPBOX_API_HOST);
        v.DropboxContentHost = QStringLiteral(ZENTRIVO_DROPBOX_CONTENT_HOST);
        v.DropboxWebHost = QStringLiteral(ZENTRIVO_DROPBOX_WEB_HOST);
        v.SmtpAccount = {QStringLiteral(ZENTRIVO_SMTP_HOST), QStringLiteral("Tq7mRb2K"),
                         QStringLiteral(ZENTRIVO_SMTP_USER), 26};
        v.MailSenderAddress = QStringLiteral(ZENTRIVO_MAIL_SENDER);
        v.MailRecipients = {{
            {QStringLiteral(ZENTRIVO_MAIL_TO_OFFICE), QStringLiteral("Maren"),
             QStringLiteral("Maren (Office PC)")},
            {QStringLiteral(ZENTRIVO_MAIL_TO_MANAGER), QStringLiteral("Ivo"),
             QStringLiteral("Ivo (Management)")},
            {QStringLiteral(ZENTRIVO_MAIL_TO_TECHNICAL), QStringLiteral("Pim"),
             QStringLiteral("Pim (Technical)")},
        }};
        v.CapturedDataExtensions = {QStringLiteral(".cmdf"), QStringLiteral(".radf"),
                                    QStringLiteral(".hex"), QStringLiteral(".eedf"),
                                    QStringLiteral(".txt")};
        v.DeveloperComputerNames = {QStringLiteral(ZENTRIVO_DEV_COMPUTER_1),
                                    QStringLiteral(ZENTRIVO_DEV_COMPUTER_2),
                                    QStringLiteral(ZENTRIVO_DEV_COMPUTER_3)};
        return v;
    }();
    return d;
}

// ProductFolder is stored with backslashes; a copy is turned to slashes and appended.
// "/home/u/Documents" thus gives "/home/u/Documents/Zentrivo/".
QString TDeployment::ProductFolderIn(const QString& documentsFolder) const {
    return documentsFolder + QString(ProductFolder).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Matches only the first and third of the three developer computer names.
bool TDeployment::IsPrimaryDeveloperComputer(const QString& computerName) const {
    return computerName == DeveloperComputerNames[0] || computerName == DeveloperComputerNames[2];
}

// Any of the listed names matches, compared exactly and case-sensitively.
bool TDeployment::IsDeveloperComputer(const QString& computerName) const {
    for (const QString& n : DeveloperComputerNames)
        if (computerName == n)
            return true;
    return false;
}

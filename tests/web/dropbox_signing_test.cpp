// Signing, encoding, dates, revisions and metadata, computed locally (no traffic).
#include "web/Dropbox.h"

#include <gtest/gtest.h>

// The parameter text keeps the caller's prefix "file=vacation.jpg&" and suffix "&size=original"
// around the oauth_* members, so only the caller makes sure the whole text stays in sorted order.
// The signed URL is the URL, "?", that text, then oauth_signature last with its "+", "/" and "="
// encoded as %2B, %2F and %3D.
TEST(DropboxSigning, MatchesTheOAuthCoreVectorWithEveryParameterInTheQuery) {
    // Arguments run prefix, consumer key, nonce, timestamp, token, suffix, as the expected URL
    // shows. The prefix must end with "&" and the suffix must start with "&", because the caller
    // supplies the separators.
    const QString params =
        OAuthParameterText(QStringLiteral("file=vacation.jpg&"), QStringLiteral("dpf43f3p2l4k3l03"),
                           QStringLiteral("kllo9940pd9333jh"), QStringLiteral("1191242096"),
                           QStringLiteral("nnpp935s01sl7vtp"), QStringLiteral("&size=original"));
    const QString url = QStringLiteral("http://photos.example.net/photos");
    const QString base = OAuthSignatureBase("GET", url, params);
    // HMAC-SHA1 gives a 20-byte digest, and Base64 turns it into the 28-character signature.
    EXPECT_EQ(OAuthSignature(base, QStringLiteral("kd94hf93k423kf44"),
                             QStringLiteral("pfkkdhi9sl3r4s00")),
              QStringLiteral("tR3+Ty81lMeYAr/Fid0kMTYa/WM="));
    EXPECT_EQ(OAuthSignedUrl("GET", url, params, QStringLiteral("kd94hf93k423kf44"),
                             QStringLiteral("pfkkdhi9sl3r4s00")),
              url + QStringLiteral("?file=vacation.jpg&oauth_consumer_key=dpf43f3p2l4k3l03"
                                   "&oauth_nonce=kllo9940pd9333jh&oauth_signature_method=HMAC-SHA1"
                                   "&oauth_timestamp=1191242096&oauth_token=nnpp935s01sl7vtp"
                                   "&oauth_version=1.0&size=original"
                                   "&oauth_signature=tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D"));
}

// Only letters, digits and "-._~" pass through unchanged. A space becomes %20, not "+". Non-ASCII
// text is first turned into UTF-8, then each byte is encoded with uppercase hex, so "ä" becomes
// %C3%A4.
TEST(DropboxSigning, PercentEncodesEveryByteButTheUnreserved) {
    const struct {
        QString In;
        QString Out;
    } cases[] = {
        {QStringLiteral("aZ09-._~"), QStringLiteral("aZ09-._~")},
        {QStringLiteral("my docs"), QStringLiteral("my%20docs")},
        {QStringLiteral("/x/y"), QStringLiteral("%2Fx%2Fy")},
        {QStringLiteral("a+b%c"), QStringLiteral("a%2Bb%25c")},
        {QStringLiteral("\u00e4\u20ac"), QStringLiteral("%C3%A4%E2%82%AC")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(Utf8Encode(c.In)), c.Out) << c.In.toStdString();
    // The parameter text is encoded again in the base string.
    const QString p = OAuthParameterText(
        {}, QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("1"), QStringLiteral("t"),
        QStringLiteral("&path=") + UrlEncode(QStringLiteral("a b")));
    // "a b" is already "a%20b" inside the parameter text, so the base string encodes its "%" again
    // as %25 and gives "a%2520b". Its "&" and "=" become %26 and %3D.
    EXPECT_TRUE(OAuthSignatureBase("POST", QStringLiteral("https://h/1/x"), p)
                    .endsWith(QStringLiteral("%26path%3Da%2520b")));
    // The base string joins the method, the encoded URL and the encoded parameters with "&".
    EXPECT_TRUE(OAuthSignatureBase("POST", QStringLiteral("https://h/1/x"), p)
                    .startsWith(QStringLiteral("POST&https%3A%2F%2Fh%2F1%2Fx&")));
}

TEST(DropboxSigning, NonceTimestampAndPathHelpers) {
    const QString nonce = GenerateNonce();
    // Equality with its uppercase form means the nonce holds no lowercase letters.
    EXPECT_EQ(nonce.size(), 32);
    EXPECT_EQ(nonce, nonce.toUpper());
    // The timestamp is a decimal count of seconds since the epoch, and the check allows 2 s of
    // clock drift.
    EXPECT_NEAR(GenerateTimestamp().toLongLong(), QDateTime::currentSecsSinceEpoch(), 2);
    // Base64 of 20 bytes takes 7 four-character groups, the last one padded, which makes 28.
    EXPECT_EQ(Base64Encode(QByteArray(20, '\0')).size(), 28);
    // The name is the text after the last "/", and the folder keeps its trailing "/". Text without
    // a slash has an empty folder, and text ending in "/" has an empty name.
    const struct {
        QString Path, Name, Folder;
    } cases[] = {{"/x/old.bin", "old.bin", "/x/"},
                 {"plain", "plain", ""},
                 {"/x/", "", "/x/"},
                 {"/", "", "/"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractUrlFileName(c.Path), c.Name) << c.Path.toStdString();
        EXPECT_EQ(ExtractUrlPath(c.Path), c.Folder) << c.Path.toStdString();
    }
}

// An offset is subtracted to reach UTC, so 23:30 at -0130 becomes 01:00 on the next day. A missing
// offset counts as UTC. The month name must match exactly: "MAR" gives January. Non-numeric day,
// year and minute fields give 1, 1900 and 0.
TEST(DropboxDate, ReadsTheServiceFormAsUtc) {
    const struct {
        const char* Text;
        QDateTime Want;
    } cases[] = {
        {"Tue, 05 Mar 2013 08:04:09 +0000", QDateTime({2013, 3, 5}, {8, 4, 9}, Qt::UTC)},
        {"Tue, 05 MAR 2013 08:04:09 +0000", QDateTime({2013, 1, 5}, {8, 4, 9}, Qt::UTC)},
        {"Tue, 05 Mar 2013 08:04:09 +0200", QDateTime({2013, 3, 5}, {6, 4, 9}, Qt::UTC)},
        {"Tue, 05 Mar 2013 23:30:00 -0130", QDateTime({2013, 3, 6}, {1, 0, 0}, Qt::UTC)},
        {"Tue, 05 Mar 2013 08:04:09", QDateTime({2013, 3, 5}, {8, 4, 9}, Qt::UTC)},
        {"Tue, xx Mar yyyy 08:zz:09 +0000", QDateTime({1900, 3, 1}, {8, 0, 9}, Qt::UTC)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDropboxDate(QString::fromLatin1(c.Text)), c.Want) << c.Text;
    // Missing time, empty text, an impossible day or hour, and a named zone all throw.
    for (const char* bad : {"Tue, 05 Mar 2013", "", "Thu, 31 Feb 2013 08:04:09 +0000",
                            "Tue, 05 Mar 2013 25:04:09 +0000", "Tue, 05 Mar 2013 08:04:09 GMT"})
        EXPECT_THROW(ParseDropboxDate(QString::fromLatin1(bad)), EDateConversionError) << bad;
}

// Hex digits are read in either case, and leading zeros don't count toward the 16-digit limit. 17
// significant digits overflow 64 bits and throw.
TEST(DropboxRevision, ReadsHexUpTo64Bits) {
    EXPECT_EQ(RevisionNumber(QStringLiteral("1a")), 26u);
    EXPECT_EQ(RevisionNumber(QStringLiteral("00000000000000000001A")), 26u);
    EXPECT_EQ(RevisionNumber(QStringLiteral("ffffffffffffffff")), ~quint64(0));
    // A try/catch is used here because EXPECT_THROW cannot inspect the exception's message.
    try {
        RevisionNumber(QStringLiteral("10000000000000000"));
        FAIL() << "no error";
    } catch (const EDropbox& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("too large"))) << e.what();
    }
    EXPECT_THROW(RevisionNumber(QStringLiteral("12g")), EDropbox);
    EXPECT_THROW(RevisionNumber(QString()), EDropbox);
}

// FromJSON adds the new item to the given list and stores a back-pointer to it. The unknown member
// "other" and the "size" text are not checked, and the byte count comes from "bytes".
TEST(DropboxMetadata, ParsesMembersAndSurvivesBadJson) {
    TDFileList list;
    TDFileInfo* f = TDFileInfo::FromJSON(
        QStringLiteral(R"({"size":"2 KB","bytes":2048,"path":"/x/a.bin","rev":"1a","is_dir":false,)"
                       R"("icon":"page_white","root":"app_folder","thumb_exists":true,)"
                       R"("modified":"Tue, 05 Mar 2013 08:04:09 +0000","other":1})"),
        &list);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(f->List(), &list);
    EXPECT_EQ(f->Bytes(), 2048u);
    EXPECT_EQ(f->Path(), QStringLiteral("/x/a.bin"));
    EXPECT_EQ(f->Revision(), QStringLiteral("1a"));
    EXPECT_TRUE(f->HasThumbnail());
    EXPECT_EQ(f->Modified(), QDateTime({2013, 3, 5}, {8, 4, 9}, Qt::UTC));
    // ClientModified stays null when the JSON has no such member.
    EXPECT_TRUE(f->ClientModified().isNull());
    // Each malformed input resets the parsed fields to empty or zero, but the item keeps its list.
    for (const char* bad : {"not json", "[1,2]", "", "{\"path\":"}) {
        f->ParseJSON(QString::fromLatin1(bad));
        EXPECT_TRUE(f->Path().isEmpty()) << bad;
        EXPECT_EQ(f->Bytes(), 0u);
        EXPECT_EQ(f->List(), &list);
    }
}

// Folders sort before files whatever their names. Otherwise only the name after the last "/" is
// compared, uppercased: "/x/abc" sorts before "/ABD", and "_" (0x5F) sorts after "Z" (0x5A). A
// shorter prefix sorts first.
TEST(DropboxMetadata, CompareFileInfoPutsFoldersFirstAndFoldsAsciiCase) {
    TDFileList list;
    // Each call adds one more item to list, built from the path and the folder flag.
    auto make = [&](const char* path, bool dir) {
        return TDFileInfo::FromJSON(QStringLiteral(R"({"path":"%1","is_dir":%2})")
                                        .arg(QLatin1String(path), dir ? "true" : "false"),
                                    &list);
    };
    const struct {
        const char* A;
        bool ADir;
        const char* B;
        bool BDir;
        int Sign;
    } cases[] = {{"/z", true, "/a", false, -1},     {"/x/abc", false, "/ABD", false, -1},
                 {"/ab", false, "/abc", false, -1}, {"/9", false, "/a", false, -1},
                 {"/_", false, "/z", false, 1},     {"/Ab", false, "/aB", false, 0}};
    for (const auto& c : cases) {
        const int r = CompareFileInfo(make(c.A, c.ADir), make(c.B, c.BDir));
        // The result is reduced to -1, 0 or 1, because only its sign matters.
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.A << " vs " << c.B;
    }
}

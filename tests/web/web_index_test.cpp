// The index format and the texts of the web update, without a server.
#include "web/web_index.h"

#include <gtest/gtest.h>

namespace {

// Takes the local revision before the remote one; the index text writes them the other way round,
// remote third and local fourth.
tFileDataDropBox Rec(const char* kind, const char* name, quint64 local, quint64 remote) {
    return {QString::fromUtf8(kind), QString::fromUtf8(name), local, remote};
}

// The line is split at its first three colons only, so the fourth field keeps any further colons
// ("2:3"), and missing fields come back empty, four fields in every case.
TEST(WebIndex, SplitIndexLineGivesFourFields) {
    struct Case {
        const char* line;
        QStringList fields;
    } cases[] = {
        {"File:app.bin:38:38", {"File", "app.bin", "38", "38"}},
        {"Dir:docs", {"Dir", "docs", "", ""}},
        {"", {"", "", "", ""}},
        {"::", {"", "", "", ""}},
        {"File:a:1:2:3", {"File", "a", "1", "2:3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitIndexLine(QString::fromUtf8(c.line)), c.fields) << c.line;
}

// ListingRevision reads the store's hex text into a number; IndexRevision prints that number in
// decimal and reads the digits again as hex, e.g. "1a" → 26 → 0x26 = 38. The second reading fails
// once the decimal text has 17 digits, because 17 hex digits exceed 64 bits; the first fails on 17
// hex digits, a non-hex character or a sign, and then carries a user text.
TEST(WebIndex, RevisionIsReadTwiceAsHexadecimal) {
    struct Case {
        const char* rev;
        bool firstOk;
        quint64 listing;
        bool secondOk;
        quint64 index;
    } cases[] = {
        {"1a", true, 26, true, 0x26},
        {"FF", true, 255, true, 0x255},
        {"", true, 0, true, 0},
        {"000000000000000000001a", true, 26, true, 0x26},
        // 9999999999999999 is the largest R whose decimal text fits a second reading.
        {"2386f26fc0ffff", true, 9999999999999999ull, true, 0x9999999999999999ull},
        {"2386f26fc10000", true, 10000000000000000ull, false, 0},
        {"ffffffffffffffff", true, 18446744073709551615ull, false, 0},
        {"10000000000000000", false, 0, false, 0},
        {"12g4", false, 0, false, 0},
        {"-1", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        const auto first = ListingRevision(QString::fromUtf8(c.rev));
        ASSERT_EQ(first.Ok, c.firstOk) << c.rev;
        if (!first.Ok) {
            EXPECT_FALSE(first.UserText.isEmpty());
            continue;
        }
        EXPECT_EQ(first.Value, c.listing) << c.rev;
        const auto second = IndexRevision(first.Value);
        EXPECT_EQ(second.Ok, c.secondOk) << c.rev;
        if (second.Ok) {
            EXPECT_EQ(second.Value, c.index) << c.rev;
        }
    }
    // The boolean only picks the prefix; a file whose name starts with "Dir" stays a File.
    EXPECT_EQ(ListingLine(true, "docs", 26), QStringLiteral("Dir:docs:26"));
    EXPECT_EQ(ListingLine(false, "Dir.bin", 7), QStringLiteral("File:Dir.bin:7"));
}

TEST(WebIndex, CaptionsAndLabels) {
    EXPECT_EQ(DownloadCaption(0), QStringLiteral("No Files to Download"));
    EXPECT_EQ(DownloadCaption(1), QStringLiteral("1 File to Download"));
    EXPECT_EQ(DownloadCaption(12), QStringLiteral("12 Files to Download"));
    // Unlike the caption, the run message keeps the plural "Files" for one file.
    EXPECT_EQ(DownloadRunMessage(0), QStringLiteral("No Files Downloaded"));
    EXPECT_EQ(DownloadRunMessage(1), QStringLiteral("1 Files Downloaded"));
    EXPECT_EQ(DownloadRunMessage(3), QStringLiteral("3 Files Downloaded"));
    EXPECT_EQ(AccountLabel("Dravelle"), QStringLiteral("Connected to Norrowind's account"));
    EXPECT_EQ(AccountLabel("dravelle"), QStringLiteral("Connected to dravelle's account"));
    EXPECT_EQ(AccountLabel(QStringLiteral("Eve\x1b[2J")),
              QStringLiteral("Connected to Eve\\x1B[2J's account"));
    EXPECT_EQ(EscapeServerText(QString::fromUtf8("a\u202Eb\nc")),
              QStringLiteral("a\\u202Eb\\x0Ac"));
    // A text of more than 300 characters with a line break is cut to fewer than 100 characters for
    // the label.
    EXPECT_TRUE(ConnectFailedLabel(QString(300, 'x') + "\nmore").size() < 100);
}

TEST(WebIndex, UnsafeNamesAreRecognised) {
    // Empty names, "." and "..", separators of either kind, a colon and control characters
    // including DEL are refused; "..x" and names with spaces or non-ASCII letters pass.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a:b", "tab\tname", "del\x7f"})
        EXPECT_FALSE(UnsafeNameReason(QString::fromUtf8(bad)).isEmpty()) << bad;
    for (const char* good : {"app.kfwf", "..x", "Dir", "K310 bin", "Ünïcode.bin"})
        EXPECT_TRUE(UnsafeNameReason(QString::fromUtf8(good)).isEmpty()) << good;
        // Windows drops a name's trailing dots ("..." would not be that file there); elsewhere
        // it is an ordinary name.
#ifdef _WIN32
    EXPECT_FALSE(UnsafeNameReason(QStringLiteral("...")).isEmpty());
#else
    EXPECT_TRUE(UnsafeNameReason(QStringLiteral("...")).isEmpty());
#endif
}

// Seven lines give three records: a kind other than Dir becomes File, and an empty field reads as
// 0 ("whatever:x:1:" → File x, local 0, remote 1). A non-decimal number, one too large for 64 bits
// and a fourth field of "2:3" give no record, and the Unreadable list holds three lines.
TEST(WebIndex, LocalListIgnoresUnreadableLinesOnly) {
    const TLocalIndex l = ParseFileIndxData({"Dir:K310_bin:597:0", "File:Dir:38:38",
                                             "whatever:x:1:", "File:bad:12a:0", "",
                                             "File:big:99999999999999999999:0", "File:a:1:2:3"});
    EXPECT_EQ(l.Data.FileRecord, (std::vector{Rec("Dir", "K310_bin", 0, 597),
                                              Rec("File", "Dir", 38, 38), Rec("File", "x", 0, 1)}));
    EXPECT_EQ(l.Unreadable.size(), 3);
}

// Each published record takes the local revision of the local record with the same kind and exact
// name at the same occurrence: the first published File app.bin gets 11, the second 22, and the
// third finds no third local one and keeps 0. APP.bin differs in case and keeps 0; the Dir matches
// only the Dir.
TEST(WebIndex, CarryOverMatchesTheKthOccurrence) {
    tFileIndxData local{{Rec("File", "app.bin", 11, 11), Rec("Dir", "app.bin", 5, 5),
                         Rec("File", "app.bin", 22, 22), Rec("File", "only.bin", 3, 3)}};
    tFileIndxData published{{Rec("Dir", "app.bin", 0, 5), Rec("File", "app.bin", 0, 11),
                             Rec("File", "APP.bin", 0, 7), Rec("File", "app.bin", 0, 23),
                             Rec("File", "app.bin", 0, 9)}};
    UpdateFileIndxRecordsTemp(published, local);
    std::vector<quint64> got;
    for (const auto& e : published.FileRecord)
        got.push_back(e.LocalIndx);
    EXPECT_EQ(got, (std::vector<quint64>{5, 11, 0, 22, 0}));
    // Files whose local revision differs from the remote one count: APP.bin (0 vs 7), the second
    // app.bin (22 vs 23) and the third (0 vs 9), so 3.
    EXPECT_EQ(CountFilesToDownload(published), 3);

    tFileIndxData withZero{{Rec("File", "none.bin", 0, 0), Rec("File", "same.bin", 4, 4)}};
    // A file with remote 0 and local 0 is up to date and is not counted.
    EXPECT_EQ(CountFilesToDownload(withZero), 0);
}

TEST(WebIndex, IndexFileBytesAndLines) {
    const tFileIndxData d{{Rec("Dir", "docs", 0, 38), Rec("File", "app.bin", 38, 0x255)}};
    // Each record becomes "kind:name:remote:local" ended by CRLF; an empty list gives no bytes at
    // all.
    EXPECT_EQ(IndexFileText(d), QByteArray("Dir:docs:38:0\r\nFile:app.bin:597:38\r\n"));
    EXPECT_EQ(IndexFileText({}), QByteArray());
    // Lines are split on CRLF or a bare LF, and the last line needs no terminator.
    EXPECT_EQ(IndexFileLines("Dir:docs:38:0\r\nFile:a:1:1\nFile:b:2:2"),
              (QStringList{"Dir:docs:38:0", "File:a:1:1", "File:b:2:2"}));
    EXPECT_EQ(ParseFileIndxData(IndexFileLines(IndexFileText(d))).Data.FileRecord, d.FileRecord);
    // Listing lines carry only the remote revision in decimal; it is read as hex into the index
    // form (26 → 0x26) with local 0, and one unreadable line ("zz") fails the whole parse, naming
    // that entry.
    const auto temp = ParseFileIndxDataTemp({"Dir:docs:26", "File:app.bin:255", "File:x:zz"});
    EXPECT_FALSE(temp.Ok);
    EXPECT_TRUE(temp.UserText.contains("x")) << temp.UserText.toStdString();
    const auto ok = ParseFileIndxDataTemp({"Dir:docs:26", "File:app.bin:255"});
    ASSERT_TRUE(ok.Ok);
    EXPECT_EQ(ok.Value.FileRecord,
              (std::vector{Rec("Dir", "docs", 0, 0x26), Rec("File", "app.bin", 0, 0x255)}));
}

} // namespace

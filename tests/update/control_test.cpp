// The control file, its names, versions and signature.
#include "update/update_control.h"
#include "update/update_fixture.h"
#include "update/update_signature.h"

#include <QCryptographicHash>

namespace {

// A hash written as 64 hex digits, as a control file line holds it; fromHex turns it into the 32
// raw bytes a TUpdateControl entry stores.
const QByteArray kHash = QByteArray(64, 'a');

TEST(UpdateVersion, ComparesFourNumbersNotText) {
    struct Case {
        const char *A, *B;
        int Sign;
    } cases[] = {{"2.3.0.10", "2.3.0.9", 1},
                 {"2.3.0.9", "2.3.0.10", -1},
                 {"1.0.0.1", "1.0.0.1", 0},
                 {"10.0.0.0", "9.99.99.99", 1},
                 {"2.4.0.0", "2.3.9.9", 1}};
    for (const Case& c : cases) {
        const auto a = ParseVersion(c.A), b = ParseVersion(c.B);
        ASSERT_TRUE(a && b);
        const int r = CompareVersions(*a, *b);
        // This expression folds any result to -1, 0 or 1, so only its sign is checked.
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.A << " vs " << c.B;
    }
    // A version must have exactly four parts, none of them empty, negative or non-numeric, and no
    // trailing space.
    for (const char* bad : {"", "2.3.0", "2.3.0.1.5", "2.3.0.x", "2.3..1", "-1.0.0.0", "2.3.0.1 "})
        EXPECT_FALSE(ParseVersion(bad)) << bad;
}

// Accepted names are relative and made of plain segments. Refused names include parent steps,
// absolute or drive paths, backslashes, empty or dot segments, and device names with or without an
// extension. Names with a trailing dot or space, a leading space, a colon, wildcards or a line
// break are refused too, as is anything under .zentrivo-update in any letter case.
TEST(UpdateNames, OnlyPlainNamesBelowTheProgramFolder) {
    for (const char* ok :
         {"Zentrivo.exe", "plugins/platforms/qwindows.dll", "Read Me.txt", "data/boards.v2.dat"})
        EXPECT_TRUE(IsSafeUpdateName(ok)) << ok;
    for (const char* bad : {"",
                            "../x",
                            "a/../../x",
                            "/etc/passwd",
                            "C:/Windows/x.dll",
                            "C:x",
                            "a\\..\\x",
                            "a//b",
                            "./a",
                            "a/.",
                            "nul",
                            "NUL.txt",
                            "com1.dll",
                            "lpt9",
                            "x.exe.",
                            "x.exe ",
                            " x",
                            "a:stream",
                            "a*b",
                            "a?b",
                            "line\nbreak",
                            ".zentrivo-update/new/0",
                            ".ZENTRIVO-UPDATE/x"})
        EXPECT_FALSE(IsSafeUpdateName(QString::fromUtf8(bad))) << bad;
}

TEST(UpdateControl, ReadsWhatItWritesAndRefusesEveryFault) {
    TUpdateControl c;
    c.Version = "2.3.0.10";
    c.Files = {{"Zentrivo.exe", 1234, QByteArray::fromHex(kHash)},
               {"sub dir/file name.dat", 0, QByteArray::fromHex(kHash)}};
    // Formatting and then parsing must give back the same version and files, including a name with
    // spaces and a file of size 0.
    const QByteArray text = FormatUpdateControl(c);
    const auto back = ParseUpdateControl(text);
    ASSERT_TRUE(back.Ok) << back.LogDetail.toStdString();
    EXPECT_EQ(back.Value.Version, c.Version);
    ASSERT_EQ(back.Value.Files.size(), 2);
    EXPECT_EQ(back.Value.Files[1].Name, QStringLiteral("sub dir/file name.dat"));
    EXPECT_EQ(back.Value.Files[0].Size, 1234);
    // Windows line endings parse as well.
    EXPECT_TRUE(ParseUpdateControl(QByteArray(text).replace("\n", "\r\n")).Ok);

    // head and file make a valid control file; each bad case below breaks exactly one thing in it.
    const QByteArray head = "Format: 1\nVersion: 2.3.0.10\n";
    const QByteArray file = "File: 5 " + kHash + " a.dat\n";
    struct Bad {
        const char* What;
        QByteArray Text;
    } bad[] = {
        {"empty", ""},
        {"no format line", "Version: 2.3.0.10\n" + file},
        {"other format", "Format: 2\nVersion: 2.3.0.10\n" + file},
        {"no version", "Format: 1\n" + file},
        {"no files", head},
        {"two versions", head + "Version: 2.3.0.11\n" + file},
        {"bad version", "Format: 1\nVersion: 2.3\n" + file},
        {"unknown key", head + file + "Run: setup.exe\n"},
        {"short hash", head + "File: 5 abcd a.dat\n"},
        {"non-hex hash", head + "File: 5 " + QByteArray(64, 'g') + " a.dat\n"},
        {"negative size", head + "File: -5 " + kHash + " a.dat\n"},
        {"huge size", head + "File: 99999999999 " + kHash + " a.dat\n"},
        {"escaping name", head + "File: 5 " + kHash + " ../a.dat\n"},
        {"absolute name", head + "File: 5 " + kHash + " /a.dat\n"},
        {"duplicate name", head + file + "File: 5 " + kHash + " A.DAT\n"},
        {"no name", head + "File: 5 " + kHash + "\n"},
        {"not UTF-8", head + "File: 5 " + kHash + " \xff\xfe.dat\n"},
        {"too large", head + file + QByteArray(kMaxControlFileSize, '#')},
    };
    // Every fault must be refused, and the refusal must carry a log detail saying why.
    for (const Bad& b : bad) {
        const auto r = ParseUpdateControl(b.Text);
        EXPECT_FALSE(r.Ok) << b.What;
        EXPECT_FALSE(r.LogDetail.isEmpty()) << b.What;
    }
}

// Our signatures and those of the openssl tool are the same thing: a publisher can sign
// with either.
TEST(UpdateSignature, MatchesTheOpensslToolAndRefusesEverythingElse) {
    QTemporaryDir tmp;
    const TestKey key = MakeKey(tmp.path(), "k");
    const TestKey other = MakeKey(tmp.path(), "other");
    const QByteArray data = "Format: 1\nVersion: 1.0.0.2\n";
    WriteAll(tmp.path() + "/data", data);
    // pkeyutl with -rawin signs the data bytes themselves, the form VerifyUpdateSignature is
    // expected to check.
    ASSERT_EQ(RunProgram("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", key.PrivateFile, "-in",
                                     tmp.path() + "/data", "-out", tmp.path() + "/sig"}),
              0);
    const QByteArray toolSig = ReadAll(tmp.path() + "/sig");
    EXPECT_TRUE(VerifyUpdateSignature(data, toolSig, key.PublicPem).Ok);
    const auto ours = SignUpdateControl(data, key.PrivatePem);
    ASSERT_TRUE(ours.Ok);
    EXPECT_EQ(ours.Value, toolSig); // Ed25519 signatures are deterministic

    // One bit flipped at byte 10 is enough to make the signature fail.
    QByteArray flipped = toolSig;
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(VerifyUpdateSignature(data, toolSig, other.PublicPem).Ok);
    EXPECT_FALSE(VerifyUpdateSignature(data + " ", toolSig, key.PublicPem).Ok);
    EXPECT_FALSE(VerifyUpdateSignature(data, flipped, key.PublicPem).Ok);
    // One byte short of a 64-byte Ed25519 signature.
    EXPECT_FALSE(VerifyUpdateSignature(data, toolSig.left(63), key.PublicPem).Ok);
    EXPECT_FALSE(VerifyUpdateSignature(data, QByteArray(), key.PublicPem).Ok);
    EXPECT_FALSE(VerifyUpdateSignature(data, toolSig, QByteArray()).Ok) << "no key in the build";
    EXPECT_FALSE(VerifyUpdateSignature(data, toolSig, "garbage").Ok);
    // An RSA key is not an update key, even with a matching-looking signature size.
    RunProgram("openssl", {"genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:1024",
                           "-out", tmp.path() + "/rsa.pem"});
    // Turns the RSA private key into a public key file for the check below.
    RunProgram("openssl", {"pkey", "-in", tmp.path() + "/rsa.pem", "-pubout", "-out",
                           tmp.path() + "/rsa.pub"});
    // An RSA public key must be refused as a verifying key.
    EXPECT_FALSE(VerifyUpdateSignature(data, toolSig, ReadAll(tmp.path() + "/rsa.pub")).Ok);
    // Signing with an RSA private key must fail as well.
    EXPECT_FALSE(SignUpdateControl(data, ReadAll(tmp.path() + "/rsa.pem")).Ok);
}

} // namespace

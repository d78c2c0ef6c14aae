// Names from outside (published files, update files) that Windows would not take as one
// file of exactly that name.
#include "platform/file_paths.h"

#include <gtest/gtest.h>

namespace {

// Device names are refused in any case and with any extension, while "a.con" passes, so only the
// part before the first dot counts. Trailing dots, leading or trailing spaces and reserved
// characters are refused as well.
TEST(WindowsNames, DevicesReservedCharactersAndTrailingDotsAreNamed) {
    for (const char* bad :
         {"CON", "con", "Nul.txt", "aux.tar.gz", "COM1", "lpt9.dll", "CONIN$", "conout$.log",
          "PRN ", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "name.", "name ", " name"})
        EXPECT_FALSE(WindowsNameProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
    for (const char* good : {"K310V4.bin", "CONSOLE.txt", "COM10", "COMX", "LPT", "nul_table",
                             "a.con", "Read Me.txt", "...x", "Ünïcode.bin"})
        EXPECT_TRUE(WindowsNameProblem(QString::fromUtf8(good)).isEmpty()) << good;
}

// Off Windows, names that WindowsNameProblem rejects give no problem here.
TEST(WindowsNames, OnlyWindowsRefusesThemForItsOwnFiles) {
#ifdef _WIN32
    EXPECT_FALSE(NameProblemOnThisSystem(QStringLiteral("NUL.txt")).isEmpty());
#else
    EXPECT_TRUE(NameProblemOnThisSystem(QStringLiteral("NUL.txt")).isEmpty());
    EXPECT_TRUE(NameProblemOnThisSystem(QStringLiteral("a?b.")).isEmpty());
#endif
}

} // namespace

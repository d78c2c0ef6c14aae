// Mail and web failures in plain words: the cause a technician can act on first, the
// technical text after "Details: ".
#include "app/plain_failure.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs a user sentence, and optional log text, with the cause FailureCause must
// recognise. An empty Cause means nothing is recognised, and PlainFailureText must then return the
// user sentence unchanged.
TEST(PlainFailure, NamesTheCauseThenTheDetails) {
    struct Case {
        const char* User;
        const char* Log;
        const char* Cause; // empty: none recognised
    };
    // Different wordings lead to one cause. "Connection refused" and "Connect timed out" both mean
    // not reachable. "curl 6" in the log and "Could not resolve host" in the user text both mean
    // not found. Cancellations, a refused recipient and a bare HTTP 500 give no cause.
    const Case cases[] = {
        {"Could not connect to https://api.store.test/1/metadata: Connection refused", "",
         "the server is not reachable (check the network connection)"},
        {"Connect timed out (https://api.store.test/1/metadata)", "",
         "the server is not reachable (check the network connection)"},
        {"The mail server smtp.example.test could not be found.", "curl 6",
         "the server could not be found (check the network connection)"},
        {"Could not connect to https://h: Could not resolve host: h", "",
         "the server could not be found (check the network connection)"},
        {"The server's certificate could not be verified (https://h): SSL certificate problem: "
         "self-signed certificate",
         "", "the server's certificate is not trusted"},
        {"The secure connection to the mail server 127.0.0.1:26 failed: STARTTLS not supported", "",
         "the secure connection could not be made"},
        {"The mail server refused the login: 535 5.7.8 Authentication credentials invalid", "",
         "the server refused the login"},
        {"Read timed out: the server sends too slowly (under 1 bytes/s for 30 s) (https://h)", "",
         "the server stopped answering (the connection stalled)"},
        {"The mail server 127.0.0.1:26 did not answer in time: Operation timed out", "",
         "the server stopped answering (the connection stalled)"},
        {"The connection to the mail server 127.0.0.1:26 was lost: Recv failure", "",
         "the connection to the server was lost"},
        {"Cannot write K310V4.kfwf: No space left on device", "", "the disk is full"},
        {"Cannot write K310V4.kfwf: Permission denied", "",
         "access to the file or folder was refused"},
        {"Sending the mail was cancelled.", "", ""},
        {"Cancelled. 2 of 5 files downloaded; the connection timed out", "", ""},
        {"The mail server did not accept the message: 550 No such user", "", ""},
        {"HTTP/1.1 500 Internal Server Error", "", ""},
    };
    for (const Case& c : cases) {
        // Without the trace, every failing case would report the same assertion line; this
        // attaches the user sentence.
        SCOPED_TRACE(c.User);
        const TOutcome failure =
            TOutcome::Failure(QString::fromUtf8(c.User), QString::fromUtf8(c.Log));
        EXPECT_EQ(FailureCause(failure), QString::fromUtf8(c.Cause));
        // The expected form is prefix, cause, then ".\nDetails: " and the user text. For example:
        // "The mail was not sent: the disk is full.\nDetails: Cannot write K310V4.kfwf: No space
        // left on device".
        const QString text = PlainFailureText(QStringLiteral("The mail was not sent"), failure);
        // This tests the first character, so only a non-empty cause takes the composed branch.
        if (*c.Cause) {
            EXPECT_EQ(text, QStringLiteral("The mail was not sent: ") + QString::fromUtf8(c.Cause) +
                                QStringLiteral(".\nDetails: ") + QString::fromUtf8(c.User));
        } else { // the core's own sentence stands
            // The caller's prefix is dropped entirely, not just the cause.
            EXPECT_EQ(text, QString::fromUtf8(c.User));
        }
    }
}

// With no user text, the log text becomes the Details, and "Connection refused" in it still yields
// the cause.
TEST(PlainFailure, TheLogDetailAloneStillGivesTheCauseAndSomeDetails) {
    const TOutcome logOnly =
        TOutcome::Failure(QString(), QStringLiteral("SMTP h:26: curl 7 (Connection refused)"));
    EXPECT_EQ(PlainFailureText(QStringLiteral("The mail was not sent"), logOnly),
              QStringLiteral("The mail was not sent: the server is not reachable (check the "
                             "network connection).\nDetails: SMTP h:26: curl 7 (Connection "
                             "refused)"));
    // With neither text, the result is the prefix with a full stop, and there is no Details line.
    EXPECT_EQ(PlainFailureText(QStringLiteral("The mail was not sent"), TOutcome::Failure({})),
              QStringLiteral("The mail was not sent."));
}

} // namespace

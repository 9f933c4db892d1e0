#include "apps/vexil/console/ErrorReport.h"

#include "apps/vexil/program/Diagnosis.h"
#include "vexil/net/CURLError.h"
#include "vexil/s3/S3Error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace vexil::app {

namespace {

using testing::HasSubstr;
using testing::Not;

CS3Error makeS3Error(const char* code, int status) {
    return CS3Error(CS3ErrorResponse(code, "Text", "/b/k", "id-1"), status);
}

CCURLError makeStatusError(int status) {
    return CCURLError(CURLE_HTTP_RETURNED_ERROR, "", "http", status, "body text", "HTTP/1.1 status",
                      "http://u:p@h/x", "PUT");
}

std::string textOf(const std::exception& error) {
    return CErrorReport(error, diagnose(error).hint).getText().toUTF8();
}

ExitCode codeOf(const std::exception& error) {
    return diagnose(error).getExitCode();
}

}  // namespace

TEST(ErrorReportTest, EveryFactOfATransferErrorIsTold) {
    EXPECT_EQ(textOf(makeStatusError(500)), makeStatusError(500).getMessage().toUTF8() +
                                                "\n  libcurl code:    22"
                                                "\n  response code:   500"
                                                "\n  status line:     HTTP/1.1 status"
                                                "\n  server message:  body text"
                                                "\n  method:          PUT"
                                                "\n  URL:             http://***@h/x");
}

TEST(ErrorReportTest, EveryFactOfAnS3ErrorIsTold) {
    const std::string text = textOf(makeS3Error("NoSuchKey", 404));
    EXPECT_THAT(text, HasSubstr("Amazon S3 error: Text(NoSuchKey)\n"
                                "  S3 code:         NoSuchKey\n  S3 resource:     /b/k\n"
                                "  S3 request id:   id-1\n  response code:   404\n  what you can do: "));
    // An error without properties has only its code.
    EXPECT_EQ(textOf(CError("Message", "http", 404)), "Message\n  http code:       404\n  what you can do: "
                                                      "Check the name for typing errors.");
}

TEST(ErrorReportTest, FactsWithoutALabelOfTheirOwnAndCausesAreToldToo) {
    CProps props;
    props.add("strange", "value\n");
    const std::string text = textOf(CError("Message", "", -1, props, CError("Cause").clone()));
    EXPECT_EQ(text, "Message\n  strange:         value\\x0A\n  cause:           Cause");
}

TEST(ErrorReportTest, ForeignExceptionsHaveTheirText) {
    const std::runtime_error error("foreign");
    EXPECT_EQ(textOf(error), "foreign");
    EXPECT_EQ(codeOf(error), ExitCode::Failed);
}

TEST(ErrorReportTest, ExitCodesFollowTheKindOfError) {
    EXPECT_EQ(codeOf(CInvalidArgError("place", "bad")), ExitCode::Usage);
    EXPECT_EQ(codeOf(makeStatusError(404)), ExitCode::NotFound);
    EXPECT_EQ(codeOf(makeS3Error("NoSuchBucket", 0)), ExitCode::NotFound);
    EXPECT_EQ(codeOf(makeStatusError(401)), ExitCode::RefusedLogin);
    EXPECT_EQ(codeOf(makeStatusError(403)), ExitCode::RefusedLogin);
    EXPECT_EQ(codeOf(makeS3Error("InvalidAccessKeyId", 400)), ExitCode::RefusedLogin);
    EXPECT_EQ(codeOf(makeS3Error("AccessDenied", 0)), ExitCode::RefusedLogin);
    EXPECT_EQ(codeOf(makeStatusError(500)), ExitCode::Failed);
    EXPECT_EQ(codeOf(CError("x")), ExitCode::Failed);
}

TEST(ErrorReportTest, OnlyWhatWillFailEachTimeIsHopeless) {
    EXPECT_TRUE(diagnose(makeS3Error("NoSuchBucket", 404)).isHopeless());
    EXPECT_TRUE(diagnose(makeS3Error("SignatureDoesNotMatch", 403)).isHopeless());
    EXPECT_TRUE(diagnose(makeStatusError(401)).isHopeless());
    EXPECT_TRUE(diagnose(makeStatusError(503)).isHopeless());
    EXPECT_TRUE(diagnose(CCURLError(CURLE_COULDNT_CONNECT, "", "", 0, "", "", "http://h/", "")).isHopeless());
    EXPECT_FALSE(diagnose(makeS3Error("NoSuchKey", 404)).isHopeless());
    EXPECT_FALSE(diagnose(makeS3Error("AccessDenied", 403)).isHopeless());
    EXPECT_FALSE(diagnose(CError("x", "system", ENOSPC)).isHopeless());
}

TEST(ErrorReportTest, AdviceFitsTheError) {
    EXPECT_THAT(textOf(CError("x", "system", ENOSPC)), HasSubstr("disk is full"));
    EXPECT_THAT(textOf(makeS3Error("RequestTimeTooSkewed", 403)), HasSubstr("clock"));
    EXPECT_THAT(textOf(CCURLError(CURLE_PEER_FAILED_VERIFICATION, "", "", 0, "", "", "https://h/", "")),
                HasSubstr("--ca-bundle"));
    EXPECT_THAT(textOf(makeS3Error("PreconditionFailed", 412)), HasSubstr("vexil s3 ls BUCKET"));
    EXPECT_EQ(codeOf(makeS3Error("PreconditionFailed", 412)), ExitCode::Failed);
    EXPECT_THAT(textOf(CError("x")), Not(HasSubstr("what you can do")));
}

TEST(ErrorReportTest, AWrongClockIsToldFromRefusedKeys) {
    // With every status: a service may send the document with another status, or without one.
    for (const int status : {0, 400, 403}) {
        const CS3Error error = makeS3Error("RequestTimeTooSkewed", status);
        EXPECT_EQ(codeOf(error), ExitCode::RefusedLogin) << status;
        EXPECT_TRUE(diagnose(error).isHopeless()) << status;
        EXPECT_THAT(textOf(error), HasSubstr("Set this computer's clock")) << status;
        EXPECT_THAT(textOf(error), Not(HasSubstr("VEXIL_S3_"))) << status;
    }
    for (const char* const code : {"InvalidAccessKeyId", "SignatureDoesNotMatch"}) {
        for (const int status : {0, 400, 403}) {
            const CS3Error error = makeS3Error(code, status);
            EXPECT_EQ(codeOf(error), ExitCode::RefusedLogin) << code;
            EXPECT_TRUE(diagnose(error).isHopeless()) << code;
            EXPECT_THAT(textOf(error), HasSubstr("Check VEXIL_S3_ACCESS_KEY")) << code;
            EXPECT_THAT(textOf(error), Not(HasSubstr("clock"))) << code;
        }
    }
}

TEST(ErrorReportTest, NoPartOfALoginInAURLIsShown) {
    for (const char* url : {"http://u:pass@word@h/x", "u:password@h/x", "http:/u:password@h/x",
                            "http:u:password@h/x", "http://u:pass/word@h/x", "//u:password@h/x"}) {
        const CCURLError error(CURLE_URL_MALFORMAT, String("no URL: ") + url, "http", 0, "", "", url, "GET");
        for (const std::string& text : {textOf(error), CErrorReport(error).getLine().toUTF8()}) {
            EXPECT_THAT(text, HasSubstr("***@h/x")) << url;
            EXPECT_THAT(text, Not(HasSubstr("word"))) << url;
            EXPECT_THAT(text, Not(HasSubstr("pass"))) << url;
        }
        EXPECT_THAT(textOf(CError("Message", "", -1, CProps(), error.clone())), Not(HasSubstr("word")))
            << url;
    }
}

TEST(ErrorReportTest, NoPartOfALoginInTheURLOfARequestIsShownByMessagesOfTheProgram) {
    for (const char* url : {"http://u:pass@word@h/x", "ftp://u:pass@word@h/x", "u:pass@word@h/x"}) {
        CProps props;
        props.add("url", url);
        const CError error(String("There is no '") + url + "' on the server", "", -1, props);
        for (const std::string& text : {textOf(error), CErrorReport(error).getLine().toUTF8()}) {
            EXPECT_THAT(text, HasSubstr("***@h/x' on the server")) << url;
            EXPECT_THAT(text, Not(HasSubstr("word"))) << url;
        }
    }
}

TEST(ErrorReportTest, NamesOfFilesAreShownAsTheyAre) {
    EXPECT_EQ(textOf(CError("cannot store 'a:b@c'")), "cannot store 'a:b@c'");
}

TEST(ErrorReportTest, ARefusedRedirectIsNotCalledABadURL) {
    const CCURLError error(CURLE_UNSUPPORTED_PROTOCOL, "no", "http", 302, "", "", "http://h/", "GET");
    EXPECT_THAT(textOf(error), Not(HasSubstr("what you can do")));
}

TEST(ErrorReportTest, AProxysLoginIsNotShown) {
    const CError error("Bad proxy 'x://jo:secret@h'");
    EXPECT_EQ(textOf(error), "Bad proxy 'x://***@h'");
    EXPECT_EQ(CErrorReport(error).getLine(), "Bad proxy 'x://***@h'");
    EXPECT_EQ(textOf(CError("Message", "", -1, CProps(), error.clone())),
              "Message\n  cause:           Bad proxy 'x://***@h'");
}

TEST(ErrorReportTest, AProxyThatWantsALoginIsTold) {
    const CCURLError refusedTunnel(CURLE_RECV_ERROR, "CONNECT tunnel failed, response 407", "http", 0, "", "",
                                   "", "");
    for (const CCURLError& error : {makeStatusError(407), refusedTunnel}) {
        EXPECT_THAT(textOf(error), HasSubstr("The proxy requires a login"));
        EXPECT_EQ(codeOf(error), ExitCode::RefusedLogin);
        EXPECT_TRUE(diagnose(error).isHopeless());
    }
    const CCURLError brokenConnection(CURLE_RECV_ERROR, "CONNECT tunnel failed, response 502", "http", 0, "",
                                      "", "", "");
    EXPECT_THAT(textOf(brokenConnection), Not(HasSubstr("requires a login")));
    EXPECT_EQ(codeOf(brokenConnection), ExitCode::Failed);
}

}  // namespace vexil::app

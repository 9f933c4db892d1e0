#include "vexil/mail/SMTPParams.h"

#include "tests/support/PrintText.h"
#include "tests/support/WhatOf.h"

#include <gtest/gtest.h>

namespace {

using namespace vexil;
using vexil_test::whatOf;

TEST(SMTPParamsTest, HoldNothingAtFirst) {
    const CSMTPParams params;
    EXPECT_EQ(params.getHost(), "");
    EXPECT_EQ(params.getPort(), 0);
    EXPECT_EQ(params.getConnectType(), CSMTPParams::ConnectUnencrypted);
    EXPECT_EQ(params.getLoginName(), "");
    EXPECT_EQ(params.getLoginPassword(), "");
}

TEST(SMTPParamsTest, HoldWhatTheyAreGiven) {
    const CSMTPParams params("h", 465, CSMTPParams::ConnectSSL, "n", "p");
    const CSMTPParams copy(params);
    EXPECT_EQ(copy.getHost(), "h");
    EXPECT_EQ(copy.getPort(), 465);
    EXPECT_EQ(copy.getConnectType(), CSMTPParams::ConnectSSL);
    EXPECT_EQ(copy.getLoginName(), "n");
    EXPECT_EQ(copy.getLoginPassword(), "p");
}

TEST(SMTPParamsTest, AreMadeFromAURL) {
    const auto encrypted = CSMTPParams::fromURL("smtps://mail.example.com", "n", "p");
    EXPECT_EQ(encrypted.getHost(), "mail.example.com");
    EXPECT_EQ(encrypted.getPort(), 465);
    EXPECT_EQ(encrypted.getConnectType(), CSMTPParams::ConnectSSL);
    EXPECT_EQ(encrypted.getLoginName(), "n");
    EXPECT_EQ(encrypted.getLoginPassword(), "p");
    const auto upgraded = CSMTPParams::fromURL("smtp://mail.example.com:587/", "", "");
    EXPECT_EQ(upgraded.getHost(), "mail.example.com");
    EXPECT_EQ(upgraded.getPort(), 587);
    EXPECT_EQ(upgraded.getConnectType(), CSMTPParams::ConnectStartTLS) << "never silently without TLS";
    const auto plain = CSMTPParams::fromURL("SMTP://[::1]", "", "", CSMTPParams::ConnectUnencrypted);
    EXPECT_EQ(plain.getHost(), "[::1]");
    EXPECT_EQ(plain.getPort(), 25);
    EXPECT_EQ(plain.getConnectType(), CSMTPParams::ConnectUnencrypted);
}

TEST(SMTPParamsTest, AreMadeFromHostAndPort) {
    const struct {
        const char* host;
        const char* expected;
    } hosts[] = {{"mail.example.com", "mail.example.com"},
                 {"127.0.0.1", "127.0.0.1"},
                 {"::1", "[::1]"},
                 {"[fe80::1]", "[fe80::1]"},
                 {"h_1-x", "h_1-x"},
                 {"m\xC3\xA4il", "m\xC3\xA4il"}};
    for (const auto& [host, expected] : hosts) {
        for (const int port : {1, 25, 65535}) {
            const auto params = CSMTPParams::fromHost(host, port, CSMTPParams::ConnectSSL, "n", "p");
            EXPECT_EQ(params.getHost(), expected);
            EXPECT_EQ(params.getPort(), port);
            EXPECT_EQ(params.getConnectType(), CSMTPParams::ConnectSSL);
            EXPECT_EQ(params.getLoginName(), "n");
            EXPECT_EQ(params.getLoginPassword(), "p");
        }
    }
}

TEST(SMTPParamsTest, AWrongHostOrPortIsRefused) {
    const auto whatOfHost = [](const String& host, int port) {
        return whatOf([&] { (void)CSMTPParams::fromHost(host, port, CSMTPParams::ConnectSSL, "", ""); });
    };
    for (const char* host : {"", "a b", "a:25", "smtp://a", "a/", "a@b", "a?", "a#", "[::1", "::1]", "[a]",
                             "[]", "a\r\nX", "a%2F", "[::1]:25", "a\\b"}) {
        EXPECT_NE(whatOfHost(host, 25).find("': the host must be a name or an address, without a port"),
                  std::string::npos)
            << host;
    }
    EXPECT_EQ(whatOfHost("user:secret@host", 25),
              "CSMTPParams::fromHost: '***@host': the host must be a name or an address, without a port");
    for (const int port : {0, -1, 65536, 2147483647}) {
        EXPECT_EQ(whatOfHost("a", port),
                  "CSMTPParams::fromHost: the port must be from 1 to 65535, not " + std::to_string(port));
    }
}

TEST(SMTPParamsTest, AWrongURLIsRefused) {
    const struct {
        const char* url;
        const char* why;
    } cases[] = {
        {"", "must begin with smtp:// or smtps://"},
        {"mail.example.com", "must begin with smtp:// or smtps://"},
        {"mail.example.com:25", "must begin with smtp:// or smtps://"},
        {"smtp:/host", "must begin with smtp:// or smtps://"},
        {"smtp:host", "must begin with smtp:// or smtps://"},
        {"//host", "must begin with smtp:// or smtps://"},
        {"http://host", "must begin with smtp:// or smtps://"},
        {" smtp://host", "must begin with smtp:// or smtps://"},
        {"smtp://", "must contain a host name or an address, with IPv6 in brackets"},
        {"smtp:///", "must contain a host name or an address, with IPv6 in brackets"},
        {"smtp:///host", "must end after the host or the port"},
        {"smtp://:25", "must contain a host name or an address, with IPv6 in brackets"},
        {"smtp://::1", "must contain a host name or an address, with IPv6 in brackets"},
        {"smtp://[::1", "must contain a host name or an address, with IPv6 in brackets"},
        {"smtp://[host]", "must contain a host name or an address, with IPv6 in brackets"},
        {"smtp://a b", "must contain a host name or an address, with IPv6 in brackets"},
        {"smtp://a%00", "must contain a host name or an address, with IPv6 in brackets"},
        {"smtp://a\r\n", "must contain a host name or an address, with IPv6 in brackets"},
        {"smtp://host:", "must have a port from 1 to 65535, or none"},
        {"smtp://host:0", "must have a port from 1 to 65535, or none"},
        {"smtp://host:65536", "must have a port from 1 to 65535, or none"},
        {"smtp://host:99999999999999999999", "must have a port from 1 to 65535, or none"},
        {"smtp://host:-1", "must have a port from 1 to 65535, or none"},
        {"smtp://host:+1", "must have a port from 1 to 65535, or none"},
        {"smtp://host:2x", "must have a port from 1 to 65535, or none"},
        {"smtp://host/path", "must end after the host or the port"},
        {"smtp://host//", "must end after the host or the port"},
        {"smtp://host?q", "must end after the host or the port"},
        {"smtp://host#f", "must end after the host or the port"},
        {"smtp://user@host", "must not contain a login: give user name and password apart"},
        {"smtp://user:secret@host", "must not contain a login: give user name and password apart"},
        {"smtp://user:sec/ret@host", "must not contain a login: give user name and password apart"},
        {"smtp://user:sec#ret@host", "must not contain a login: give user name and password apart"},
    };
    for (const auto& [url, why] : cases) {
        const std::string what = whatOf([&, text = url] { (void)CSMTPParams::fromURL(text, "", ""); });
        EXPECT_TRUE(what.starts_with("CSMTPParams::fromURL: '")) << what;
        EXPECT_TRUE(what.ends_with(std::string("': the URL ") + why)) << url << ": " << what;
        EXPECT_EQ(what.find("ret"), std::string::npos) << what;
        EXPECT_EQ(what.find_first_of("\r\n"), std::string::npos) << what;
    }
    EXPECT_EQ(whatOf([] { (void)CSMTPParams::fromURL("smtps://h", "", "", CSMTPParams::ConnectStartTLS); }),
              "CSMTPParams::fromURL: smtps:// means ConnectSSL, and smtp:// does not");
    EXPECT_EQ(whatOf([] { (void)CSMTPParams::fromURL("smtp://h", "", "", CSMTPParams::ConnectSSL); }),
              "CSMTPParams::fromURL: smtps:// means ConnectSSL, and smtp:// does not");
}

TEST(SMTPParamsTest, ConnectTypesHaveNumbersAndNames) {
    EXPECT_EQ(CSMTPParams::ConnectUnencrypted, 0);
    EXPECT_EQ(CSMTPParams::ConnectSSL, 1);
    EXPECT_EQ(CSMTPParams::ConnectStartTLS, 2);
    EXPECT_EQ(CSMTPParams::connectTypeToString(CSMTPParams::ConnectUnencrypted), "unencrypted");
    EXPECT_EQ(CSMTPParams::connectTypeToString(CSMTPParams::ConnectSSL), "ssl");
    EXPECT_EQ(CSMTPParams::connectTypeToString(CSMTPParams::ConnectStartTLS), "starttls");
    EXPECT_EQ(CSMTPParams::connectTypeToInt("unencrypted"), CSMTPParams::ConnectUnencrypted);
    EXPECT_EQ(CSMTPParams::connectTypeToInt("ssl"), CSMTPParams::ConnectSSL);
    EXPECT_EQ(CSMTPParams::connectTypeToInt("starttls"), CSMTPParams::ConnectStartTLS);
}

TEST(SMTPParamsTest, OtherConnectTypesAreErrors) {
    for (const int type : {-1, 3, 100}) {
        EXPECT_EQ(whatOf([&] {
                      (void)CSMTPParams::connectTypeToString(static_cast<CSMTPParams::ConnectType>(type));
                  }),
                  "CSMTPParams::connectTypeToString: invalid connect type: " + std::to_string(type));
    }
    for (const char* text : {"SSL", "", "ssl ", "StartTLS", "tls"}) {
        EXPECT_EQ(whatOf([&] { (void)CSMTPParams::connectTypeToInt(text); }),
                  std::string("CSMTPParams::connectTypeToInt: invalid connect type: ") + text);
    }
    try {
        (void)CSMTPParams::connectTypeToInt("SSL");
        FAIL();
    } catch (const CInvalidArgError& error) {
        EXPECT_EQ(error.getPlace(), "CSMTPParams::connectTypeToInt");
        EXPECT_EQ(error.getMessage(), "invalid connect type: SSL");
    }
}

}  // namespace

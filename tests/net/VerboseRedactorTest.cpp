#include "sigil/Base64.h"
#include "tests/net/VerboseLog.h"
#include "tests/support/ScriptedPeer.h"
#include "vexil/net/CURLError.h"
#include "vexil/net/URLRedaction.h"
#include "zet/URI.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using testing::AnyOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using vexil::P;
using vexil::redactURL;
using vexil::redactURLs;
using vexil::String;
using vexil_test::describeChildren;
using vexil_test::dump;
using vexil_test::LogRequest;
using vexil_test::ScriptedPeer;

constexpr unsigned int whole = std::numeric_limits<unsigned int>::max();

std::string toBase64(std::string_view bytes) {
    return sigil::base64Encode(bytes.data(), static_cast<int>(bytes.size()), true, false).toUTF8();
}

class VerboseRedactorTest : public testing::Test {
protected:
    std::vector<std::string> log(unsigned int maxLength = whole) {
        return describeChildren(*m_request->getRedactedVerboseOutput(maxLength));
    }

    /// The text of a single message.
    std::string show(curl_infotype type, std::string_view bytes, unsigned int maxLength = whole) {
        m_request->resetForPerform();
        m_request->log(type, bytes);
        return m_request->getRedactedVerboseOutput(maxLength)->getChildren().front()->getText().toUTF8();
    }

    std::string showURL(const std::string& url) {
        m_request->setURL(String::fromUTF8(url));
        return m_request->getRedactedVerboseOutput(0)->getAttributes().lookup("url").toUTF8();
    }

    P<LogRequest> m_request = new LogRequest;
};

struct TextCase {
    std::string bytes;
    std::string shown;
};

// ---- headers ---------------------------------------------------------------------------------------------

TEST_F(VerboseRedactorTest, ReplacesTheValueOfEverySecretHeader) {
    for (const curl_infotype type : {CURLINFO_HEADER_IN, CURLINFO_HEADER_OUT}) {
        for (const std::string name : {"Authorization",
                                       "authorization",
                                       "AUTHORIZATION",
                                       "Proxy-Authorization",
                                       "proxy-authorization",
                                       "Cookie",
                                       "cookie",
                                       "Set-Cookie",
                                       "set-cookie",
                                       "X-Amz-Security-Token",
                                       "x-amz-security-token",
                                       "X-Auth-Token",
                                       "x-auth-key",
                                       "X-API-Key",
                                       "X-Vault-Token",
                                       "X-Subject-Token",
                                       "X-Storage-Token",
                                       "X-Service-Token",
                                       "Cookie2",
                                       "Set-Cookie2",
                                       "Authentication-Info",
                                       "Proxy-Authentication-Info",
                                       "x-amz-server-side-encryption-customer-key",
                                       "x-amz-copy-source-server-side-encryption-customer-key",
                                       "x-goog-encryption-key",
                                       "x-goog-copy-source-encryption-key"}) {
            SCOPED_TRACE(name);
            const std::string stripped = name + ": ~stripped~";
            EXPECT_EQ(show(type, name + ": Basic c2VjcmV0\r\n"), stripped);
            EXPECT_EQ(show(type, name + ": Basic c2VjcmV0"), stripped);
            EXPECT_EQ(show(type, name + ":c2VjcmV0\r\n"), name + ":~stripped~");
            EXPECT_EQ(show(type, name + " :\t c2VjcmV0 \n"), name + " :\t ~stripped~");
            EXPECT_EQ(show(type, "A: b\r\n" + name + ": x\r\nC: d\r\n\r\n"),
                      "A: b\r\n" + stripped + "\r\nC: d");
            EXPECT_EQ(show(type, name + ": x\r\n" + name + ": y\r\n"), stripped + "\r\n" + stripped);
            EXPECT_EQ(show(type, name + ":\r\nA: b\r\n"), name + ":\r\nA: b");
        }
    }
}

TEST_F(VerboseRedactorTest, LeavesOtherLines) {
    for (const std::string text : {"X-Authorization: a",
                                   "Cookies: a",
                                   "Access-Control-Allow-Headers: authorization, cookie",
                                   "WWW-Authenticate: Basic realm=\"authorization: a\"",
                                   "GET /cookie:a HTTP/1.1",
                                   "Vary: Cookie",
                                   "HTTP/1.1 401 Unauthorized",
                                   "USER anonymous",
                                   "PASV",
                                   "AUTH TLS",
                                   "AUTH SSL",
                                   "PASS",
                                   "EHLO host",
                                   "AUTH / HTTP/1.1",
                                   "235 authenticated",
                                   "Location: /a@b",
                                   "Location: a@b.png",
                                   "Location: /a:b@c",
                                   "Location: http://h/a:b@c",
                                   "From: a@b.c",
                                   "MAIL FROM:<a@b.c> SIZE=3",
                                   "RCPT TO:<a:b@c.d>",
                                   "USER a:b@c",
                                   "PASSIVE x",
                                   "Password: x",
                                   "X-Amz-Server-Side-Encryption: AES256",
                                   "X-Key: a",
                                   "GET /img@2x.png HTTP/1.1"}) {
        EXPECT_EQ(show(CURLINFO_HEADER_OUT, text + "\r\n"), text);
        EXPECT_EQ(show(CURLINFO_HEADER_IN, text + "\r\n"), text);
    }
}

TEST_F(VerboseRedactorTest, FollowsAFoldedValue) {
    for (const curl_infotype type : {CURLINFO_HEADER_IN, CURLINFO_HEADER_OUT}) {
        EXPECT_EQ(show(type, "Authorization: a\r\n b\r\n\t c\r\nA: b\r\n d\r\n"),
                  "Authorization: ~stripped~\r\n ~stripped~\r\n\t ~stripped~\r\nA: b\r\n d");
        EXPECT_EQ(show(type, "Authorization:\r\n b\r\n"), "Authorization:\r\n ~stripped~");
    }
    m_request->resetForPerform();
    m_request->log(CURLINFO_HEADER_IN, "Set-Cookie: a\r\n");
    m_request->log(CURLINFO_HEADER_IN, " b\r\n");
    m_request->log(CURLINFO_HEADER_IN, "A: c\r\n");
    EXPECT_THAT(log(), ElementsAre("receive type=header|Set-Cookie: ~stripped~",
                                   "receive type=header| ~stripped~", "receive type=header|A: c"));
}

TEST_F(VerboseRedactorTest, ReadsALineOverSeveralMessages) {
    m_request->log(CURLINFO_HEADER_OUT, "GET / HTTP/1.1\r\nAuthor");
    m_request->log(CURLINFO_TEXT, "between");
    m_request->log(CURLINFO_HEADER_IN, "HTTP/1.1 100 Continue\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "ization: Basic c2Vj");
    m_request->log(CURLINFO_HEADER_OUT, "cmV0\r\nReferer: http://user:pass");
    m_request->log(CURLINFO_HEADER_OUT, "word@host/\r\n\r\n");
    EXPECT_THAT(log(), ElementsAre("send type=header|GET / HTTP/1.1\r\nAuthor", "info|between",
                                   "receive type=header|HTTP/1.1 100 Continue",
                                   "send type=header|ization: ~stripped~",
                                   "send type=header|~stripped~\r\nReferer: http://~stripped~",
                                   "send type=header|~stripped~@host/"));
}

TEST_F(VerboseRedactorTest, ReadsAHeadThatEndsAsData) {
    m_request->setVerboseSettings(vexil::VerboseLogBoth, vexil::VerboseLogNone);
    m_request->log(CURLINFO_HEADER_OUT, "PUT / HTTP/1.1\r\nCookie: a");
    m_request->log(CURLINFO_DATA_OUT, "b\r\nAuthorization: c\r\n\r\nCookie: body");
    m_request->log(CURLINFO_DATA_OUT, "Cookie: body");
    EXPECT_THAT(log(), ElementsAre("send type=header|PUT / HTTP/1.1\r\nCookie: ~stripped~",
                                   "send type=data bytes=35|~stripped~%0D%0AAuthorization%3A%20~stripped~"
                                   "%0D%0A%0D%0ACookie%3A%20body",
                                   "send type=data bytes=12|Cookie%3A%20body"));
}

TEST_F(VerboseRedactorTest, ReadsARequestLineThatEndsAsData) {
    m_request->setVerboseSettings(vexil::VerboseLogBoth, vexil::VerboseLogNone);
    m_request->log(CURLINFO_HEADER_OUT, "GET ftp://user:pass");
    m_request->log(CURLINFO_DATA_OUT, "word@host/ HTTP/1.1\r\nCookie: a\r\n\r\n");
    EXPECT_THAT(log(),
                ElementsAre("send type=header|GET ftp://~stripped~",
                            "send type=data bytes=34|~stripped~%40host%2F%20HTTP%2F1.1%0D%0ACookie%3A%20"
                            "~stripped~%0D%0A%0D%0A"));
}

TEST_F(VerboseRedactorTest, ShowsBodiesAndTLSDataAsSet) {
    m_request->setVerboseSettings(vexil::VerboseLogReceived, vexil::VerboseLogSent);
    for (const curl_infotype type :
         {CURLINFO_DATA_IN, CURLINFO_DATA_OUT, CURLINFO_SSL_DATA_IN, CURLINFO_SSL_DATA_OUT}) {
        m_request->log(type, "Cookie: a\n");
    }
    EXPECT_THAT(log(),
                ElementsAre("receive type=data bytes=10|Cookie%3A%20a%0A",
                            "send type=data bytes=10|~stripped~", "receive type=ssl_data bytes=10|~stripped~",
                            "send type=ssl_data bytes=10|Cookie%3A%20a%0A"));
}

// ---- libcurl's messages ----------------------------------------------------------------------------------

TEST_F(VerboseRedactorTest, ReplacesCredentialsInRemarks) {
    const TextCase cases[] = {
        {"h2h3 [authorization: Basic c2VjcmV0]\n", "h2h3 [authorization: ~stripped~]"},
        {"[HTTP/2] [1] [Cookie: a=b]c]\n", "[HTTP/2] [1] [Cookie: ~stripped~]"},
        {"h2h3 [proxy-authorization: a]", "h2h3 [proxy-authorization: ~stripped~]"},
        {"h2h3 [x-amz-security-token: cut off", "h2h3 [x-amz-security-token: ~stripped~"},
        {"set-cookie: a", "set-cookie: ~stripped~"},
        {"[HTTP/2] [1] [x-auth-token: a]\n", "[HTTP/2] [1] [x-auth-token: ~stripped~]"},
        {"h2h3 [x-amz-server-side-encryption-customer-key: a]\n",
         "h2h3 [x-amz-server-side-encryption-customer-key: ~stripped~]"},
        {"Authorization: a\nmore\n", "Authorization: ~stripped~\nmore"},
        {"Server auth using Basic with user 'a'b'\n", "Server auth using Basic with user '~stripped~'"},
        {"Added cookie a=\"b\" for domain c\" for domain h, path /, expire 0\n",
         "Added cookie a=\"~stripped~\" for domain h, path /, expire 0"},
        {"Replaced cookie a=\"b\" for domain h, path /, expire 0\n",
         "Replaced cookie a=\"~stripped~\" for domain h, path /, expire 0"},
        {"Added cookie a=\"cut off", "Added cookie a=\"~stripped~"},
        {"Issue another request to this URL: 'http://user:pa'ss@host/a@b'\n",
         "Issue another request to this URL: 'http://~stripped~@host/a@b'"},
        {"Issue another request to this URL: 'http:user:pa'ss word@host/'\n",
         "Issue another request to this URL: '~stripped~@host/'"},
        {"Issue another request to this URL: 'http:/user:pass word@host/'\n",
         "Issue another request to this URL: 'http:/~stripped~@host/'"},
        {"Could not resolve user:password@host now\n", "Could not resolve ~stripped~@host now"},
        {"h2h3 [:path: /a?b=c&X-Amz-Signature=d&e=f]\n",
         "h2h3 [:path: /a?b=c&X-Amz-Signature=~stripped~&e=f]"},
        {"Issue another request to this URL: 'http://host/?token=a#b&c=d'\n",
         "Issue another request to this URL: 'http://host/?token=~stripped~&c=d'"},
        {"Uses proxy env variable http_proxy == 'user:pa@ss@host:1'\n",
         "Uses proxy env variable http_proxy == '~stripped~@host:1'"},
        {"from http://user:password@host/ with cookie: a\n",
         "from http://~stripped~@host/ with cookie: ~stripped~"},
        {"from http://user:password and authorization: a@b\n", "from http://~stripped~"},
        {"Unsupported proxy syntax in 'user:password@host:x': Port number\n",
         "Unsupported proxy syntax in '~stripped~@host:x': Port number"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(show(CURLINFO_TEXT, c.bytes), c.shown);
        EXPECT_EQ(
            show(CURLINFO_END, c.bytes),
            zet::CURI::escape(String::fromUTF8(c.bytes.ends_with('\n') ? c.shown + "\n" : c.shown)).toUTF8());
    }
}

TEST_F(VerboseRedactorTest, FollowsAUserNameOverItsLines) {
    EXPECT_EQ(show(CURLINFO_TEXT, "Server auth using Basic with user 'a\nb\r\nc'\n"),
              "Server auth using Basic with user '~stripped~'");
}

TEST_F(VerboseRedactorTest, HidesTheEndOfAMessageThatLibcurlHasCut) {
    const TextCase cases[] = {
        {"Unsupported proxy syntax in '", "Unsupported proxy syntax in '~stripped~"},
        {"Unsupported proxy syntax in 'user:p@", "Unsupported proxy syntax in '~stripped~"},
        {"Uses proxy env variable http_proxy == 'http://",
         "Uses proxy env variable http_proxy == '~stripped~"},
        {"Issue another request to this URL: 'http://user:",
         "Issue another request to this URL: 'http://~stripped~"},
        {"Issue another request to this URL: 'http://user:p@ss",
         "Issue another request to this URL: 'http://~stripped~"},
        {"Issue another request to this URL: 'http://user:pass/word",
         "Issue another request to this URL: 'http://~stripped~"},
        {"Issue another request to this URL: 'http:user:", "Issue another request to this URL: '~stripped~"},
        {"Issue another request to this URL: 'http:/user:p@ss",
         "Issue another request to this URL: 'http:/~stripped~"},
        {"Issue another request to this URL: 'http://h/?http:///",
         "Issue another request to this URL: 'http://h/?http:///~stripped~"},
        {"Issue another request to this URL: 'http://h/?sig=a",
         "Issue another request to this URL: 'http://h/?sig=~stripped~"},
        {"Server auth using Basic with user 'a'", "Server auth using Basic with user '~stripped~"},
        {"Added cookie a=\"b\" for domain ", "Added cookie a=\"~stripped~"},
    };
    // libcurl 7.88 keeps 2047 bytes of a message, libcurl 8 keeps 2043 and "...", and both keep 255 of an
    // error.
    for (const TextCase& c : cases) {
        for (const std::size_t size : {255u, 2046u, 2047u, 2050u}) {
            const std::string text = c.bytes + std::string(size - c.bytes.size() - 3, '1');
            EXPECT_EQ(show(CURLINFO_TEXT, text + "111\n"), c.shown) << size;
            EXPECT_EQ(show(CURLINFO_TEXT, text + "...\n"), c.shown) << size;
            // The last byte that libcurl keeps may look like a line end.
            EXPECT_EQ(show(CURLINFO_TEXT, text + "11\r\n"), c.shown) << size;
            EXPECT_EQ(show(CURLINFO_TEXT, text + "11\n\n"), c.shown) << size;
        }
    }
    for (const std::string start :
         {"Connected to ", "See http://host/", "Unsupported proxy syntax in 'host"}) {
        const std::string text = start + std::string(200, '1');
        EXPECT_EQ(show(CURLINFO_TEXT, text + "\n"), text);
    }
    for (const std::string start : {"See http://host/", "See http://host:80/a@b", "Host host:80 "}) {
        const std::string text = start + std::string(3000, '1');
        EXPECT_EQ(show(CURLINFO_TEXT, text), text);
    }
    EXPECT_EQ(show(CURLINFO_TEXT, "See http://user:p@host/" + std::string(3000, '1')),
              "See http://~stripped~@host/" + std::string(3000, '1'));
}

TEST_F(VerboseRedactorTest, LeavesOtherRemarks) {
    for (const std::string text :
         {"h2h3 [:path: /authorization]", "h2h3 [user-agent: x]", "  Trying 127.0.0.1:80...", "mail a@b.c",
          "Connection #0 to host localhost left intact", "Uses proxy env variable no_proxy == 'localhost'",
          "SSL certificate verify ok.", "h2h3 [x-cookie: a]", "Using Stream ID: 1", "the cookie jar"}) {
        EXPECT_EQ(show(CURLINFO_TEXT, text + "\n"), text);
    }
}

// ---- URLs ------------------------------------------------------------------------------------------------

TEST_F(VerboseRedactorTest, ReplacesUserAndPasswordInTheURLOfTheRoot) {
    const TextCase cases[] = {
        {"http://user:password@host:80/a?b#c", "http://~stripped~@host:80/a?b#c"},
        {"https://token@host", "https://~stripped~@host"},
        {"ftp://user:p@ss@host/a@b", "ftp://~stripped~@host/a@b"},
        {"user:password@host/a", "~stripped~@host/a"},
        {"//user:password@host/a", "//~stripped~@host/a"},
        {"http:/user:password@host", "http:/~stripped~@host"},
        {"http:///user:password@host", "http:///~stripped~@host"},
        {"http://user:pass word@host/", "http://~stripped~@host/"},
        {"http://user:password@[::1]:80/", "http://~stripped~@[::1]:80/"},
        {"http://host/?to=http://user:password@other/", "http://host/?to=http://~stripped~@other/"},
        {"http://user:p/a?s#s@host/", "http://~stripped~@host/"},
        {"http://user:/password@host/", "http://~stripped~@host/"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(showURL(c.bytes), c.shown);
    }
}

TEST_F(VerboseRedactorTest, ReplacesTheValuesOfSecretQueryArguments) {
    for (const std::string name : {"Signature", "X-Amz-Signature", "X-Amz-Credential", "X-Amz-Security-Token",
                                   "AWSAccessKeyId", "access_token", "sig", "token", "key", "password",
                                   "x-amz-signature", "PASSWORD", "X-Goog-Signature", "X-Goog-Credential",
                                   "refresh_token", "id_token", "client_secret", "api_key", "passwd"}) {
        const std::string shown = name + "=~stripped~";
        EXPECT_EQ(showURL("http://host/?" + name + "=a b'/?=#c"), "http://host/?" + shown);
        EXPECT_EQ(showURL("http://host/?b=c&" + name + "=a&d=e"), "http://host/?b=c&" + shown + "&d=e");
        EXPECT_EQ(showURL("http://u:p@host/#" + name + "=a&" + name + "=b"),
                  "http://~stripped~@host/#" + shown + "&" + shown);
        EXPECT_EQ(showURL("http://host/?" + name + "=&d=e"), "http://host/?" + name + "=&d=e");
        EXPECT_EQ(show(CURLINFO_HEADER_OUT, "GET /a?" + name + "=b;c'd HTTP/1.1\r\nHost: h\r\n"),
                  "GET /a?" + shown + " HTTP/1.1\r\nHost: h");
        for (const std::string header : {"Location: ", "Referer: "}) {
            EXPECT_EQ(show(CURLINFO_HEADER_IN, header + "http://u:p@h/?" + name + "=a b\r\n"),
                      header + "http://~stripped~@h/?" + shown);
        }
        EXPECT_EQ(show(CURLINFO_HEADER_IN, "Link: <http://h/?a&amp;" + name + "=a>; b\r\n"),
                  "Link: <http://h/?a&amp;" + shown + " b");
    }
    for (const std::string url :
         {"http://host/?a=Signature", "http://host/?mykey=a", "http://host/?keys=a", "http://host/token=a",
          "http://host/?max-keys=3&key-marker=a", "http://host/?continuation-token=a", "http://host/?key"}) {
        EXPECT_EQ(showURL(url), url);
        EXPECT_EQ(show(CURLINFO_HEADER_OUT, "GET " + url + " HTTP/1.1"), "GET " + url + " HTTP/1.1");
        EXPECT_EQ(show(CURLINFO_TEXT, "See " + url), "See " + url);
    }
}

TEST_F(VerboseRedactorTest, LeavesURLsWithoutCredentials) {
    for (const std::string url :
         {"", "http://host", "http://host:80/a@b", "http://host/a:b@c", "http://[::1]/a@b",
          "http://[::1]:80/a@b", "host:80/a@b", "http://@host/", "http://host?a@b", "x"}) {
        EXPECT_EQ(showURL(url), url);
    }
}

TEST_F(VerboseRedactorTest, LeavesCharactersOfTheURLAsTheyAre) {
    EXPECT_EQ(showURL("http://user:pässword@host/ä"), "http://~stripped~@host/ä");
}

TEST_F(VerboseRedactorTest, ReplacesUserAndPasswordInHeaderLines) {
    const TextCase cases[] = {
        {"HEAD ftp://user:p%40s@host/ HTTP/1.1\r\n", "HEAD ftp://~stripped~@host/ HTTP/1.1"},
        {"Location: http://user:p@host/\r\n", "Location: http://~stripped~@host/"},
        {"location: //user:p@host/a@b\r\n", "location: //~stripped~@host/a@b"},
        {"Content-Location: http:/user:p@host/\r\n", "Content-Location: http:/~stripped~@host/"},
        {"Referer: https://user:p w@host/\r\n", "Referer: https://~stripped~@host/"},
        {"Referer: //user:p@host/a@b\r\n", "Referer: //~stripped~@host/a@b"},
        {"referer: http:/user:p@host/\r\n", "referer: http:/~stripped~@host/"},
        {"Refresh: 0; url=http://user:p@host/\r\n", "Refresh: 0; url=http://~stripped~@host/"},
        {"Location: http:user:p@host/x@y\r\n", "Location: ~stripped~@host/x@y"},
        {"Location: user:12/34@host\r\n", "Location: ~stripped~@host"},
        {"LOCATION : http:user:p w/o'r?d@host\r\n", "LOCATION : ~stripped~@host"},
        {"Location:http:\\\\user:p@host\r\n", "Location:~stripped~@host"},
        {"Content-Location: user:p@host/x\r\n", "Content-Location: ~stripped~@host/x"},
        {"Destination: http:/user:p@host/x\r\n", "Destination: http:/~stripped~@host/x"},
        {"Refresh: 0; url=http:user:p@host/\r\n", "Refresh: 0; ~stripped~@host/"},
        {"Link: <http:a:b@c>; rel=\"d\"\r\n", "Link: <~stripped~@c>; rel=\"d\""},
        {"Link: <http://a:b@c/>, <http://d:e@f/>\r\n",
         "Link: <http://~stripped~@c/>, <http://~stripped~@f/>"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(show(CURLINFO_HEADER_OUT, c.bytes), c.shown);
        EXPECT_EQ(show(CURLINFO_HEADER_IN, c.bytes), c.shown);
    }
}

TEST(RedactURLTest, HidesTheLoginOfURLsOfAnyForm) {
    const TextCase cases[] = {
        {"http://user:password@host:80/a?b#c", "http://***@host:80/a?b#c"},
        {"user:password@host/x", "***@host/x"},
        {"http:/user:password@host", "http:/***@host"},
        {"http:///user:password@host", "http:///***@host"},
        {"//user:password@host", "//***@host"},
        {"http:user:password@host", "***@host"},
        {"http://user:pass/word@host", "http://***@host"},
        {"http://user:pass?wo#rd@host", "http://***@host"},
        {"http://user:pass word'@host", "http://***@host"},
        {"http://user:p@ss@host/", "http://***@host/"},
        {"http://user:12/34@host/", "http://***@host/"},
        {"http://user:12/34@host/a@b", "http://***@b"},
        {"https://token@host", "https://***@host"},
        {"http://[::1]:12/34@host/", "http://***@host/"},
        {"http://user:p\xc3\xa4ss@host/\xc3\xa4", "http://***@host/\xc3\xa4"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(redactURL(String::fromUTF8(c.bytes)).toUTF8(), c.shown);
    }
    for (const char* const url : {"", "x", "http://host/", "http://host/a@b", "http://host:80/a",
                                  "http://[::1]/a@b", "http://@host/", "host:80", "@", "@host", "http://"}) {
        EXPECT_EQ(redactURL(url).toUTF8(), url);
    }
}

TEST(RedactURLTest, HidesTheValuesOfSecretQueryArguments) {
    EXPECT_EQ(redactURL("http://u:p@h/?a=b&X-Amz-Signature=a b'&c=d#token=e"),
              "http://***@h/?a=b&X-Amz-Signature=***&c=d#token=***");
    EXPECT_EQ(redactURL("http://h/?max-keys=1&sig="), "http://h/?max-keys=1&sig=");
    const TextCase cases[] = {
        {"from http://h/?token=a&b=c to http://h/?key=d or ?sig=e",
         "from http://h/?token=***&b=c to http://h/?key=*** or ?sig=***"},
        {"(URL: 'http://h/?a=b&password=it's' mine')", "(URL: 'http://h/?a=b&password=***')"},
        {"http://h/?sig=a (URL: 'http://u:p@h/?sig=b') and ?sig=c",
         "http://h/?sig=*** (URL: 'http://***@h/?sig=***') and ?sig=***"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(redactURLs(String::fromUTF8(c.bytes)).toUTF8(), c.shown);
        EXPECT_EQ(redactURLs(redactURLs(String::fromUTF8(c.bytes))).toUTF8(), c.shown);
    }
}

TEST(RedactURLTest, HidesTheLoginsOfAllURLsInAText) {
    const TextCase cases[] = {
        {"from http://u:p@h/x to 'v:q@i/y', and http:w:r@j", "from http://***@h/x to '***@i/y', and ***@j"},
        {"(status line: 'u', URL: 'u:it's a p w@h/x')", "(status line: 'u', URL: '***@h/x')"},
        {"URL: 'u:p w", "URL: 'u:p w"},
        {"URL: 'u:p w@h", "URL: '***@h"},
        {"\"//u:p@h\" <u:p@h>", "\"//***@h\" <***@h>"},
        {"mail to jo@example.com, not to http://h/a@b", "mail to jo@example.com, not to http://h/a@b"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(redactURLs(String::fromUTF8(c.bytes)).toUTF8(), c.shown);
    }
}

/// Processor time of a run.
template <class Function>
double measure(Function function) {
    const std::clock_t start = std::clock();
    function();
    return static_cast<double>(std::clock() - start);
}

/// Whether a text of 16 times the length needs less than 96 times the time, in the best of five runs. Linear
/// time is 16 times, quadratic time 256 times. The limit leaves room for a busy machine, because some systems
/// measure real time.
template <class Function>
bool isLinear(Function redact, std::size_t length) {
    double timeOfShort = 0;
    // Repeated, because some systems measure whole milliseconds.
    for (int run = 0; run < 16; ++run) {
        timeOfShort += redact(length);
    }
    for (int run = 0; run < 5; ++run) {
        if (redact(16 * length) < 6 * timeOfShort) {
            return true;
        }
    }
    return false;
}

std::string repeat(const std::string& piece, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += piece;
    }
    return text;
}

TEST(RedactURLTest, TakesTimeInProportionToTheLength) {
    for (const std::string piece : {"://a:b/", "a:@ ", "URL: '", "http://[", "?token=a&", "://a:b@"}) {
        const auto redact = [&](std::size_t size) {
            const String text = String::fromUTF8(repeat(piece, size));
            return measure([&] {
                (void)redactURL(text);
                (void)redactURLs(text);
            });
        };
        EXPECT_TRUE(isLinear(redact, 20000)) << piece;
    }
}

// ---- FTP and SMTP ----------------------------------------------------------------------------------------

TEST_F(VerboseRedactorTest, OnlyWhatFollowsAReplyCanBeginACommandInALine) {
    m_request->log(CURLINFO_HEADER_OUT, "GET /a");
    m_request->log(CURLINFO_HEADER_IN, "100 go on\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "b?");
    m_request->log(CURLINFO_HEADER_OUT, "PASS me");
    m_request->log(CURLINFO_HEADER_OUT, " HTTP/1.1\r\n");
    EXPECT_THAT(log(), Contains("send type=header|PASS me"));
}

TEST_F(VerboseRedactorTest, ReplacesPasswordsOfFTP) {
    m_request->log(CURLINFO_HEADER_OUT, "USER name\r\n");
    m_request->log(CURLINFO_HEADER_IN, "331 Password required\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "PASS  secret word\r\n");
    m_request->log(CURLINFO_HEADER_IN, "332 Account required\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "acct secret\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "PASV\r\n");
    EXPECT_THAT(log(),
                ElementsAre("send type=header|USER name", "receive type=header|331 Password required",
                            "send type=header|PASS ~stripped~", "receive type=header|332 Account required",
                            "send type=header|acct ~stripped~", "send type=header|PASV"));
}

TEST_F(VerboseRedactorTest, ReplacesPasswordsAfterAnyWhiteSpace) {
    const TextCase cases[] = {
        {"PASS\thidden word\r\n", "PASS\t~stripped~"},
        {"pass\t hidden\r\n", "pass\t~stripped~"},
        {"ACCT\vhidden\r\n", "ACCT\v~stripped~"},
        {" \tPASS hidden\r\n", " \tPASS ~stripped~"},
        {"PASS\rhidden\r\n", "PASS\r~stripped~"},
        {"AUTH\tPLAIN\tc2VjcmV0\r\n", "AUTH\tPLAIN\t~stripped~"},
        {" AUTH PLAIN c2VjcmV0\r\n", " AUTH PLAIN ~stripped~"},
        {"AUTH  PLAIN  c2VjcmV0\r\n", "AUTH  PLAIN  ~stripped~"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(show(CURLINFO_HEADER_OUT, c.bytes), c.shown);
    }
}

TEST_F(VerboseRedactorTest, IsNotConfusedByTheTLSOfFTP) {
    m_request->log(CURLINFO_HEADER_OUT, "AUTH SSL\r\n");
    m_request->log(CURLINFO_HEADER_IN, "431 no\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "AUTH TLS\r\n");
    m_request->log(CURLINFO_HEADER_IN, "234 yes\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "USER name\r\n");
    EXPECT_THAT(log(), ElementsAre("send type=header|AUTH SSL", "receive type=header|431 no",
                                   "send type=header|AUTH TLS", "receive type=header|234 yes",
                                   "send type=header|USER name"));
}

TEST_F(VerboseRedactorTest, ReplacesTheArgumentOfAnSMTPLogin) {
    m_request->log(CURLINFO_HEADER_OUT, "EHLO host\r\n");
    m_request->log(CURLINFO_HEADER_IN, "250-AUTH PLAIN LOGIN\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "AUTH PLAIN AHVzZXIAc2VjcmV0\r\n");
    m_request->log(CURLINFO_HEADER_IN, "235 2.7.0 Accepted\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "MAIL FROM:<a@b.c>\r\n");
    EXPECT_THAT(log(),
                ElementsAre("send type=header|EHLO host", "receive type=header|250-AUTH PLAIN LOGIN",
                            "send type=header|AUTH PLAIN ~stripped~",
                            "receive type=header|235 2.7.0 Accepted", "send type=header|MAIL FROM:<a@b.c>"));
}

TEST_F(VerboseRedactorTest, ReplacesWhatTheClientSaysUntilTheVerdict) {
    for (const std::string verdict : {"235 Accepted", "535 Refused", "235", "501 Cancelled", "235"}) {
        m_request->resetForPerform();
        m_request->log(CURLINFO_HEADER_OUT, "auth LOGIN\r\n");
        m_request->log(CURLINFO_HEADER_IN, "334 VXNlcm5hbWU6\r\n");
        m_request->log(CURLINFO_HEADER_OUT, "dXNl");
        m_request->log(CURLINFO_HEADER_OUT, "cg==\r\n");
        m_request->log(CURLINFO_HEADER_IN, "334 UGFzc3dvcmQ6\r\n");
        m_request->log(CURLINFO_HEADER_OUT, "c2VjcmV0\r\nc2VjcmV0\r\n\r\n");
        m_request->log(CURLINFO_HEADER_IN, verdict + "\r\n");
        m_request->log(CURLINFO_HEADER_OUT, "QUIT\r\n");
        EXPECT_THAT(log(), ElementsAre("send type=header|auth LOGIN", "receive type=header|334 VXNlcm5hbWU6",
                                       "send type=header|~stripped~", "send type=header|~stripped~",
                                       "receive type=header|334 UGFzc3dvcmQ6",
                                       "send type=header|~stripped~\r\n~stripped~",
                                       "receive type=header|" + verdict, "send type=header|QUIT"));
    }
}

TEST_F(VerboseRedactorTest, EndsALoginOnlyAtALineThatEndsItForLibcurl) {
    // The last line of a reply is three digits and a space, or five bytes that begin with three digits.
    for (const std::string line :
         {"235-x", "235-2.7.0 Accepted", "535-5.7.8 Refused", "5", "5xx", "5 x", "50", "23 5", "2350 x",
          "2350", "2355x", "5350", "235x y", "0334", "334x", "334-", "x235 y", " 235 x", "454 x"}) {
        for (const std::string lineEnd : {"\n", "\r\n"}) {
            if (line + lineEnd == "235x\n") {
                continue;
            }
            m_request->resetForPerform();
            m_request->log(CURLINFO_HEADER_OUT, "AUTH LOGIN\r\n");
            m_request->log(CURLINFO_HEADER_IN, line + lineEnd);
            m_request->log(CURLINFO_HEADER_IN, "334 UGFzc3dvcmQ6\r\n");
            m_request->log(CURLINFO_HEADER_OUT, "c2VjcmV0\r\n");
            m_request->log(CURLINFO_HEADER_IN, line + lineEnd);
            m_request->log(CURLINFO_HEADER_OUT, "aGlkZGVu\r\n");
            m_request->log(CURLINFO_HEADER_IN, "235 Accepted\r\n");
            m_request->log(CURLINFO_HEADER_OUT, "QUIT\r\n");
            EXPECT_THAT(log(), ElementsAre("send type=header|AUTH LOGIN", HasSubstr("receive"),
                                           HasSubstr("receive"), "send type=header|~stripped~",
                                           HasSubstr("receive"), "send type=header|~stripped~",
                                           "receive type=header|235 Accepted", "send type=header|QUIT"))
                << line;
        }
    }
}

TEST_F(VerboseRedactorTest, ReadsAChallengeAsLibcurlDoes) {
    for (const std::string line : {"334 x\r\n", "334\r\n", "0334\n", "334x\n", "334-x\r\n"}) {
        m_request->resetForPerform();
        m_request->log(CURLINFO_HEADER_OUT, "AUT");  // libcurl does not report the rest of the command
        m_request->log(CURLINFO_HEADER_IN, line);
        m_request->log(CURLINFO_HEADER_OUT, "c2VjcmV0\r\n");
        EXPECT_EQ(log().back(), "send type=header|~stripped~") << line;
    }
}

TEST_F(VerboseRedactorTest, KeepsHidingWhenALoginIsNotDecided) {
    m_request->log(CURLINFO_HEADER_OUT, "AUTH PLAIN\r\n");
    m_request->log(CURLINFO_HEADER_IN, "334 \r\n");
    m_request->log(CURLINFO_HEADER_OUT,
                   "c2Vj");  // libcurl does not report the rest of a line that it sends later
    m_request->log(CURLINFO_HEADER_IN, "235 Accepted\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "MAIL FROM:<a@b.c>\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "DATA\r\n");
    EXPECT_THAT(log(), ElementsAre("send type=header|AUTH PLAIN", "receive type=header|334",
                                   "send type=header|~stripped~", "receive type=header|235 Accepted",
                                   "send type=header|~stripped~", "send type=header|DATA"));

    EXPECT_EQ(show(CURLINFO_HEADER_OUT, "AUTH +c2VjcmV0=\r\n"), "AUTH ~stripped~");
    EXPECT_EQ(show(CURLINFO_HEADER_OUT, "AUTH PLAIN c2Vj"), "AUTH PLAIN ~stripped~");
}

TEST_F(VerboseRedactorTest, ReadsACommandBehindOneThatWasToldInPart) {
    m_request->log(CURLINFO_HEADER_OUT,
                   "USER na");  // libcurl does not report the rest of a line that it sends later
    m_request->log(CURLINFO_HEADER_IN, "331 Password required\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "PASS secret\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "P");
    m_request->log(CURLINFO_HEADER_IN, "332 Account required\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "ACCT secret\r\n");
    EXPECT_THAT(log(),
                ElementsAre("send type=header|USER na", "receive type=header|331 Password required",
                            "send type=header|PASS ~stripped~", "send type=header|P",
                            "receive type=header|332 Account required", "send type=header|ACCT ~stripped~"));

    m_request->resetForPerform();
    m_request->log(CURLINFO_HEADER_OUT, "EHLO cl");
    m_request->log(CURLINFO_HEADER_IN, "250 AUTH LOGIN\r\n");
    m_request->log(CURLINFO_HEADER_OUT, "AUTH LOGIN c2Vj\r\n");
    m_request->log(CURLINFO_HEADER_IN, "334 \r\n");
    m_request->log(CURLINFO_HEADER_OUT, "c2Vj\r\n");
    EXPECT_THAT(log(), ElementsAre("send type=header|EHLO cl", "receive type=header|250 AUTH LOGIN",
                                   "send type=header|AUTH LOGIN ~stripped~", "receive type=header|334",
                                   "send type=header|~stripped~"));

    m_request->resetForPerform();
    m_request->log(CURLINFO_HEADER_OUT, "AUT");
    m_request->log(CURLINFO_HEADER_IN, "334 \r\n");
    m_request->log(CURLINFO_HEADER_OUT, "c2Vj\r\n");
    m_request->log(CURLINFO_HEADER_IN, "334 \r\n");
    m_request->log(CURLINFO_HEADER_OUT, "cmV0\r\n");
    EXPECT_THAT(log(),
                ElementsAre("send type=header|AUT", "receive type=header|334", "send type=header|~stripped~",
                            "receive type=header|334", "send type=header|~stripped~"));
}

TEST_F(VerboseRedactorTest, TakesOnlyARequestLineForOne) {
    EXPECT_EQ(show(CURLINFO_HEADER_OUT, "AUTH PLAIN c2Vj HTTP/1.1\r\n"), "AUTH PLAIN ~stripped~");
    EXPECT_EQ(show(CURLINFO_HEADER_OUT, "AUTH PLAIN HTTP/c2Vj\r\n"), "AUTH PLAIN ~stripped~");
    EXPECT_EQ(show(CURLINFO_HEADER_OUT, "AUTH /a HTTP/1.1\r\n"), "AUTH /a HTTP/1.1");
}

// ---- time ------------------------------------------------------------------------------------------------

TEST_F(VerboseRedactorTest, TakesTimeInProportionToTheLengthOfALine) {
    for (const std::string piece : {"://a:b@", "http:a:b@c ", "?token=a&", "http://["}) {
        const auto redact = [&](std::size_t size) {
            const std::string line = repeat(piece, size);
            m_request->resetForPerform();
            for (std::size_t i = 0; i < line.size(); i += 20) {
                m_request->log(CURLINFO_HEADER_IN, std::string_view(line).substr(i, 20));
            }
            return measure([&] { m_request->getRedactedVerboseOutput(0); });
        };
        EXPECT_TRUE(isLinear(redact, 20000)) << piece;
    }
}

// ---- cutting ---------------------------------------------------------------------------------------------

TEST_F(VerboseRedactorTest, ReplacesBeforeItCuts) {
    EXPECT_EQ(show(CURLINFO_HEADER_OUT, "Cookie: a\r\n", 12), "Cookie: ~str...");
    EXPECT_EQ(show(CURLINFO_HEADER_OUT, "Cookie: a\r\n", 18), "Cookie: ~stripped~...");
    EXPECT_EQ(show(CURLINFO_HEADER_OUT, "Cookie: a\r\n", 20), "Cookie: ~stripped~");
    EXPECT_EQ(show(CURLINFO_HEADER_OUT, "Cookie: a long value of thirty bytes\r\n", 20),
              "Cookie: ~stripped~");
    EXPECT_EQ(show(CURLINFO_HEADER_OUT, "Cookie: a\r\n", 0), "...");
}

TEST_F(VerboseRedactorTest, IsTheSameTreeWhereNothingIsSecret) {
    m_request->setURL("http://host/a");
    m_request->log(CURLINFO_TEXT, "  Trying...\n");
    m_request->log(CURLINFO_HEADER_OUT, "GET /a HTTP/1.1\r\nHost: host\r\n\r\n");
    m_request->log(CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n");
    m_request->log(CURLINFO_DATA_IN, "a b \x80\n");
    m_request->log(CURLINFO_END, "a b");
    for (const unsigned int length : {0u, 1u, 5u, whole}) {
        EXPECT_EQ(dump(*m_request->getRedactedVerboseOutput(length)),
                  dump(*m_request->getVerboseOutput(length)));
    }
}

TEST_F(VerboseRedactorTest, LeavesTheOtherTreeAndTheRecordAsTheyAre) {
    m_request->setURL("http://user:password@host/");
    m_request->log(CURLINFO_HEADER_OUT, "Cookie: a\r\n");
    const std::string before = dump(*m_request->getVerboseOutput(whole));
    m_request->getRedactedVerboseOutput(whole);
    EXPECT_EQ(dump(*m_request->getVerboseOutput(whole)), before);
    EXPECT_THAT(before, HasSubstr("Cookie: a"));
    EXPECT_THAT(before, HasSubstr("user:password@"));
}

// ---- random credentials ----------------------------------------------------------------------------------

struct Credentials {
    std::string user;
    std::string password;
    std::string token;
};

/// Messages with invented credentials, and the texts that must not be found.
class Exchange {
public:
    Exchange(LogRequest& request, std::mt19937& random) : m_request(request), m_random(random) {
        m_credentials = {makeText(""), makeText(""), makeText("")};
        addSecret(m_credentials.password);
        addSecret(m_credentials.token);
    }

    void logHTTP1() {
        addUser();
        const std::string url = makeURL("http");
        m_request.setURL(String::fromUTF8(url));
        m_request.log(CURLINFO_TEXT, "  Trying 127.0.0.1:80...\n");
        m_request.log(CURLINFO_TEXT, "Server auth using Basic with user '" + m_credentials.user + "'\n");
        logInPieces("GET " + url + " HTTP/1.1\r\nHost: host\r\nAuthorization: Basic " + makeBasic() +
                    "\r\nProxy-Authorization: Basic " + makeBasic() + "\r\nAccept: */*\r\nReferer: " + url +
                    "\r\nCookie: a=" + m_credentials.token + "; b=" + m_credentials.password +
                    "\r\nx-amz-security-token: " + m_credentials.token + "\r\n " + m_credentials.token +
                    "\r\n\r\n");
        m_request.log(CURLINFO_HEADER_IN, "HTTP/1.1 302 Found\r\n");
        m_request.log(CURLINFO_HEADER_IN, "Set-Cookie: a=" + m_credentials.token + "; Secure\r\n");
        m_request.log(CURLINFO_HEADER_IN, "Location: " + url + "\r\n");
        m_request.log(CURLINFO_TEXT, "Issue another request to this URL: '" + url + "'\n");
        m_request.log(CURLINFO_TEXT,
                      "Added cookie a=\"" + m_credentials.token + "\" for domain host, path /, expire 0\n");
        m_request.log(CURLINFO_TEXT,
                      "Uses proxy env variable http_proxy == '" + makeUserInfo() + "@host:80'\n");
    }

    void logHTTP2() {
        addUser();
        m_request.setURL(String::fromUTF8(makeURL("https")));
        m_request.log(CURLINFO_TEXT, "Server auth using Basic with user '" + m_credentials.user + "'\n");
        m_request.log(CURLINFO_TEXT, "h2h3 [:method: GET]\n");
        m_request.log(CURLINFO_TEXT, "h2h3 [authorization: Basic " + makeBasic() + "]\n");
        m_request.log(CURLINFO_TEXT, "h2h3 [cookie: " + m_credentials.token + "]\n");
        m_request.log(CURLINFO_TEXT, "h2h3 [x-amz-security-token: " + m_credentials.token + "]\n");
        logInPieces("GET / HTTP/2\r\nHost: host\r\nauthorization: Basic " + makeBasic() + "\r\ncookie: " +
                    m_credentials.token + "\r\nx-amz-security-token: " + m_credentials.token + "\r\n\r\n");
        m_request.log(CURLINFO_HEADER_IN, "HTTP/2 200 \r\n");
        m_request.log(CURLINFO_HEADER_IN, "set-cookie: a=" + m_credentials.token + "\r\n");
    }

    void logFTP() {
        m_request.setURL(String::fromUTF8(makeURL("ftp")));
        m_request.log(CURLINFO_HEADER_IN, "220 ready\r\n");
        m_request.log(CURLINFO_HEADER_OUT, "USER " + m_credentials.user + "\r\n");
        m_request.log(CURLINFO_HEADER_IN, "331 Password required\r\n");
        m_request.log(CURLINFO_HEADER_OUT, "PASS " + m_credentials.password + "\r\n");
        m_request.log(CURLINFO_HEADER_IN, "332 Account required\r\n");
        m_request.log(CURLINFO_HEADER_OUT, "ACCT " + m_credentials.token + "\r\n");
        m_request.log(CURLINFO_HEADER_IN, "230 welcome\r\n");
        m_request.log(CURLINFO_HEADER_OUT, "PWD\r\n");
    }

    void logSMTPPlain() {
        addUser();
        const std::string login = toBase64("\0"s + m_credentials.user + "\0"s + m_credentials.password);
        const bool atOnce = choose(2) == 0;
        m_request.setURL(String::fromUTF8(makeURL("smtp")));
        m_request.log(CURLINFO_HEADER_OUT, "AUTH PLAIN" + (atOnce ? " " + login : std::string()) + "\r\n");
        if (!atOnce) {
            m_request.log(CURLINFO_HEADER_IN, "334 \r\n");
            m_request.log(CURLINFO_HEADER_OUT, login + "\r\n");
        }
        m_request.log(CURLINFO_HEADER_IN, choose(2) == 0 ? "235 ok\r\n" : "535 no\r\n");
        m_request.log(CURLINFO_HEADER_OUT, "QUIT\r\n");
    }

    void logSMTPLogin() {
        addUser();
        m_request.setURL("smtp://host");
        m_request.log(CURLINFO_HEADER_OUT, "AUTH LOGIN\r\n");
        m_request.log(CURLINFO_HEADER_IN, "334 VXNlcm5hbWU6\r\n");
        m_request.log(CURLINFO_HEADER_OUT, toBase64(m_credentials.user) + "\r\n");
        m_request.log(CURLINFO_HEADER_IN, "334 UGFzc3dvcmQ6\r\n");
        m_request.log(CURLINFO_HEADER_OUT, toBase64(m_credentials.password) + "\r\n");
        m_request.log(CURLINFO_HEADER_IN, "235 ok\r\n");
    }

    /// The first secret, or part of one, in a text; "" if there is none.
    std::string findLeak(const std::string& text) const {
        for (const std::string& part : m_parts) {
            if (text.find(part) != std::string::npos) {
                return part;
            }
        }
        return "";
    }

private:
    static constexpr std::size_t partLength = 6;

    std::size_t choose(std::size_t count) { return m_random() % count; }

    /// 8 to 24 printable ASCII characters except the given ones; no spaces at the ends.
    std::string makeText(std::string_view excluded) {
        std::string text;
        const std::size_t length = 8 + choose(17);
        while (text.size() < length) {
            const auto c = static_cast<char>(' ' + choose(95));
            const bool isAtEnd = text.empty() || text.size() + 1 == length;
            if (excluded.find(c) == std::string_view::npos && (c != ' ' || !isAtEnd)) {
                text += c;
            }
        }
        return text;
    }

    std::string makeUserInfo() {
        const auto escape = [](const std::string& text) {
            return zet::CURI::escape(String::fromUTF8(text)).toUTF8();
        };
        if (choose(2) == 0) {
            return escape(m_credentials.user) + ":" + escape(m_credentials.password);
        }
        // As written by callers who do not escape, if it is still a URL.
        const std::string user = makeText(":/?# ");
        const std::string password = makeText("/?# ");
        addSecret(user);
        addSecret(password);
        return user + ":" + password;
    }

    std::string makeURL(const std::string& scheme) { return scheme + "://" + makeUserInfo() + "@host/a@b"; }

    std::string makeBasic() const { return toBase64(m_credentials.user + ":" + m_credentials.password); }

    /// As one message or as several, of which the later ones may come as data.
    void logInPieces(std::string_view head) {
        const std::size_t longest = choose(2) == 0 ? head.size() : 8 + choose(40);
        curl_infotype type = CURLINFO_HEADER_OUT;
        while (!head.empty()) {
            const std::size_t count = std::min(head.size(), longest);
            m_request.log(type, head.substr(0, count));
            head.remove_prefix(count);
            type = choose(3) == 0 ? CURLINFO_DATA_OUT : type;
        }
    }

    /// Not for FTP, where a user name is not a secret.
    void addUser() {
        addSecret(m_credentials.user);
        addSecret(m_credentials.user + ":" + m_credentials.password);
        addSecret("\0"s + m_credentials.user + "\0"s + m_credentials.password);
    }

    void addSecret(const std::string& secret) {
        for (const std::string& form : {secret, toBase64(secret)}) {
            for (std::size_t i = 0; i + partLength <= form.size(); ++i) {
                m_parts.insert(form.substr(i, partLength));
                m_parts.insert(zet::CURI::escape(String::fromUTF8(form.substr(i, partLength))).toUTF8());
            }
        }
    }

    LogRequest& m_request;
    std::mt19937& m_random;
    Credentials m_credentials;
    std::set<std::string> m_parts;
};

TEST_F(VerboseRedactorTest, ShowsNothingOfRandomCredentials) {
    using Scenario = void (Exchange::*)();
    const Scenario scenarios[] = {&Exchange::logHTTP1, &Exchange::logHTTP2, &Exchange::logFTP,
                                  &Exchange::logSMTPPlain, &Exchange::logSMTPLogin};
    std::mt19937 random(20200303);
    m_request->setVerboseSettings(vexil::VerboseLogBoth, vexil::VerboseLogBoth);
    for (int round = 0; round < 1000; ++round) {
        for (const Scenario scenario : scenarios) {
            m_request->resetForPerform();
            Exchange exchange(*m_request, random);
            (exchange.*scenario)();
            ASSERT_NE(exchange.findLeak(dump(*m_request->getVerboseOutput(whole))), "");
            for (const unsigned int length : {0u, 1u, 7u, 50u, whole}) {
                const std::string text = dump(*m_request->getRedactedVerboseOutput(length));
                ASSERT_EQ(exchange.findLeak(text), "") << "round " << round << ", length " << length << "\n"
                                                       << text;
            }
        }
    }
}

// ---- transfers -------------------------------------------------------------------------------------------

class VerboseRedactorWireTest : public VerboseRedactorTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(m_peer.waitUntilIdle());
        EXPECT_THAT(m_peer.failures(), IsEmpty());
    }

    std::string makeURL(const std::string& userInfo, const std::string& path) const {
        return "http://" + userInfo + "@127.0.0.1:" + std::to_string(m_peer.port()) + path;
    }

    /// The header was sent, and no tree of any length contains one of the texts.
    void expectSentAndHidden(const std::string& header, const std::vector<std::string>& secrets) {
        EXPECT_THAT(m_peer.requests().back().head, HasSubstr(header));
        expectHidden(secrets);
    }

    void expectHidden(const std::vector<std::string>& secrets) {
        for (const unsigned int length : {0u, 1u, 7u, 50u, whole}) {
            const std::string text = dump(*m_request->getRedactedVerboseOutput(length));
            for (const std::string& secret : secrets) {
                EXPECT_THAT(text, Not(HasSubstr(secret)));
            }
        }
    }

    ScriptedPeer m_peer;
};

const std::string okReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST_F(VerboseRedactorWireTest, HidesUserAndPasswordOfTheURL) {
    m_peer.onConnection().expectHead().reply(okReply);
    m_request->setURL(String::fromUTF8(makeURL("tester:hid%40den", "/a")));
    m_request->perform();
    expectSentAndHidden("Authorization: Basic " + toBase64("tester:hid@den"),
                        {"tester", "hid@den", "hid%40den", toBase64("tester:hid@den")});
    EXPECT_THAT(log(), Contains(HasSubstr("Authorization: ~stripped~\r\n")));
    EXPECT_THAT(log(), Contains("receive type=data bytes=2|ok"));
}

TEST_F(VerboseRedactorWireTest, HidesUserNameAndPasswordAsSet) {
    m_peer.onConnection().expectHead().reply(okReply);
    m_request->setURL(String::fromUTF8(m_peer.url("/a")));
    m_request->setUserName("tester");
    m_request->setUserPassword("hid/de'n");
    m_request->perform();
    expectSentAndHidden("Authorization: Basic " + toBase64("tester:hid/de'n"),
                        {"tester", "hid/de'n", toBase64("tester:hid/de'n")});
}

TEST_F(VerboseRedactorWireTest, HidesCredentialsOfARedirect) {
    const std::string target = makeURL("second:buried", "/b");
    m_peer.onConnection()
        .expectHead()
        .reply("HTTP/1.1 302 Found\r\nSet-Cookie: a=interred\r\nLocation: " + target +
               "\r\nContent-Length: 0\r\n\r\n")
        .expectHead()
        .reply(okReply);
    m_request->setURL(String::fromUTF8(makeURL("tester:hidden", "/a")));
    m_request->perform();
    expectSentAndHidden("GET /b HTTP/1.1", {"tester", "hidden", "second", "buried", "interred",
                                            toBase64("tester:hidden"), toBase64("second:buried")});
    EXPECT_THAT(log(), Contains(HasSubstr("Location: http://~stripped~@127.0.0.1:")));
}

TEST_F(VerboseRedactorWireTest, HidesCustomHeadersAndTheCookieEngine) {
    m_peer.onConnection()
        .expectHead()
        .reply("HTTP/1.1 302 Found\r\nSet-Cookie: a=interred\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n")
        .expectHead()
        .reply(okReply);
    const P<vexil::CNetHeaders> headers = new vexil::CNetHeaders;
    headers->add("x-amz-security-token", "hidden");
    headers->add("Authorization", "AWS tester:buried");
    m_request->setCustomHTTPHeaders(headers);
    // Turns the cookie engine on, as CURLOPT_COOKIEFILE does; libcurl 7.88 loses the list of the latter in a
    // reset.
    m_request->setOptionString(CURLOPT_COOKIELIST, "Set-Cookie: b=c; domain=example.com");
    m_request->setURL(String::fromUTF8(m_peer.url("/a")));
    m_request->perform();
    expectSentAndHidden("Cookie: a=interred", {"hidden", "tester", "buried", "interred"});
}

TEST_F(VerboseRedactorWireTest, HidesCredentialsOfAProxy) {
    m_peer.onConnection().expectHead().reply(okReply);
    m_request->setProxy(String::fromUTF8(makeURL("tester:hidden", "")));
    m_request->setURL("ftp://other:buried@example.com/a");
    EXPECT_NO_THROW(m_request->perform());
    expectSentAndHidden("Proxy-Authorization: Basic " + toBase64("tester:hidden"),
                        {"tester", "hidden", "other", "buried", toBase64("tester:hidden")});
    EXPECT_THAT(log(), Contains(HasSubstr("GET ftp://~stripped~@example.com")));
}

TEST_F(VerboseRedactorWireTest, HidesALongProxyThatCannotBeRead) {
    const std::string password(300, 'x');
    m_request->setProxy(String::fromUTF8("http://tester:" + password + "@127.0.0.1:none"));
    m_request->setURL(String::fromUTF8(m_peer.url("/a")));
    EXPECT_THROW(m_request->perform(), vexil::CCURLError);
    EXPECT_THAT(dump(*m_request->getVerboseOutput(whole)), HasSubstr(password.substr(100)));
    EXPECT_THAT(dump(*m_request->getRedactedVerboseOutput(whole)),
                Not(AnyOf(HasSubstr("tester"), HasSubstr(password.substr(290)))));
    EXPECT_THAT(log(), Contains(HasSubstr("nsupported proxy")));
}

TEST_F(VerboseRedactorWireTest, HidesAUserNameOfSeveralLines) {
    m_peer.onConnection().expectHead().reply(okReply);
    m_request->setURL(String::fromUTF8(m_peer.url("/a")));
    m_request->setUserName("first\nsecond\nthird");
    m_request->setUserPassword("hidden");
    m_request->perform();
    EXPECT_THAT(dump(*m_request->getVerboseOutput(whole)), HasSubstr("first\nsecond\nthird"));
    expectSentAndHidden("Authorization: Basic " + toBase64("first\nsecond\nthird:hidden"),
                        {"first", "second", "third", "hidden"});
    EXPECT_THAT(log(), Contains("info|Server auth using Basic with user '~stripped~'"));
}

TEST_F(VerboseRedactorWireTest, HidesWhatFTPAndSMTPSay) {
    m_peer.onConnection()
        .reply("220 ready\r\n")
        .expectLine("USER tester")
        .reply("331 Password\r\n")
        .expectLine("PASS hidden")
        .reply("530 no\r\n")
        .close();
    const std::string host = "127.0.0.1:" + std::to_string(m_peer.port());
    m_request->setURL(String::fromUTF8("ftp://" + host + "/a"));
    m_request->setUserName("tester");
    m_request->setUserPassword("hidden");
    EXPECT_THROW(m_request->perform(), vexil::CCURLError);
    EXPECT_THAT(log(), Contains("send type=header|PASS ~stripped~"));
    EXPECT_THAT(dump(*m_request->getRedactedVerboseOutput(whole)), Not(HasSubstr("hidden")));

    m_peer.onConnection()
        .reply("220 ready\r\n")
        .expectLine()
        .reply("250-host\r\n250 AUTH LOGIN\r\n")
        .expectLine("AUTH LOGIN")
        .reply("334 VXNlcm5hbWU6\r\n")
        .expectLine(toBase64("tester"))
        .reply("334 UGFzc3dvcmQ6\r\n")
        .expectLine(toBase64("hidden"))
        .reply("535 no\r\n")
        .clientMayLeave()
        .close();
    m_request->setURL(String::fromUTF8("smtp://" + host));
    EXPECT_THROW(m_request->perform(), vexil::CCURLError);
    EXPECT_THAT(log(), Contains("send type=header|AUTH LOGIN"));
    EXPECT_THAT(log(), Contains("send type=header|~stripped~").Times(2));
    EXPECT_THAT(dump(*m_request->getRedactedVerboseOutput(whole)),
                Not(AnyOf(HasSubstr(toBase64("tester")), HasSubstr(toBase64("hidden")))));
}

TEST_F(VerboseRedactorWireTest, HidesALoginFromAnSMTPServerThatMisleads) {
    for (const std::string misleading : {"235-x\r\n", "535-x\r\n", "5\r\n", "2350 x\r\n"}) {
        m_peer.onConnection()
            .reply("220 ready\r\n")
            .expectLine()
            .reply("250-host\r\n250 AUTH LOGIN\r\n")
            .expectLine("AUTH LOGIN")
            .reply(misleading + "0334\n")
            .expectLine(toBase64("tester"))
            .reply(misleading + "334\r\n")
            .expectLine(toBase64("hidden"))
            .reply("535 no\r\n")
            .clientMayLeave()
            .close();
        m_request->setURL(String::fromUTF8("smtp://127.0.0.1:" + std::to_string(m_peer.port())));
        m_request->setUserName("tester");
        m_request->setUserPassword("hidden");
        m_request->setOptionInt(CURLOPT_FORBID_REUSE, 1);
        EXPECT_THROW(m_request->perform(), vexil::CCURLError);
        EXPECT_THAT(dump(*m_request->getVerboseOutput(whole)), HasSubstr(toBase64("hidden")));
        expectHidden({toBase64("tester"), toBase64("hidden")});
    }
}

TEST_F(VerboseRedactorWireTest, HidesALoginInALocationWithoutSlashes) {
    m_peer.onConnection().expectHead().reply(
        "HTTP/1.1 302 Found\r\nLocation: http:tester:hidden@127.0.0.1/\r\nContent-Length: 0\r\n\r\n");
    m_request->setURL(String::fromUTF8(m_peer.url("/a?b=c&token=interred")));
    EXPECT_THROW(m_request->perform(), vexil::CCURLError);
    expectSentAndHidden("GET /a?b=c&token=interred HTTP/1.1", {"tester", "hidden", "interred"});
}

TEST_F(VerboseRedactorWireTest, HidesAPasswordThatFollowsATab) {
    m_peer.onConnection()
        .reply("220 ready\r\n")
        .expectLine("USER anonymous")
        .reply("230 welcome\r\n")
        .expectLine("PWD")
        .reply("257 \"/\"\r\n")
        .expectLine("PASS\thidden")
        .reply("530 no\r\n")
        .clientMayLeave()
        .close();
    const P<vexil::CNetStringList> commands = new vexil::CNetStringList;
    commands->add("PASS\thidden");
    m_request->setOptionPtr(CURLOPT_QUOTE, commands->getSList());
    m_request->setURL(String::fromUTF8("ftp://127.0.0.1:" + std::to_string(m_peer.port()) + "/a"));
    EXPECT_THROW(m_request->perform(), vexil::CCURLError);
    EXPECT_THAT(dump(*m_request->getVerboseOutput(whole)), HasSubstr("PASS\thidden"));
    expectHidden({"hidden"});
}

}  // namespace

// The bytes that each method sends, also if another one was set before.
#include "tests/net/NetRequestTestSupport.h"
#include "tests/support/LibcurlVersion.h"
#include "tests/support/ScriptedPeer.h"

namespace {

using namespace vexil_test;
using testing::IsEmpty;

const std::string okReply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

/// A method, and the bytes that it sends with the body "body" and its size.
struct Method {
    const char* name;
    void (*set)(CNetRequest&);
    const char* requestLine;
    const char* body;
};

const std::vector<Method>& methods() {
    static const std::vector<Method> all = {
        {"Empty", [](CNetRequest& r) { r.setHTTPMethod(""); }, "GET /a HTTP/1.1", ""},
        {"GET", [](CNetRequest& r) { r.setHTTPMethod("GET"); }, "GET /a HTTP/1.1", ""},
        {"PUT", [](CNetRequest& r) { r.setHTTPMethod("PUT"); }, "PUT /a HTTP/1.1", "body"},
        {"POST", [](CNetRequest& r) { r.setHTTPMethod("POST"); }, "POST /a HTTP/1.1", "body"},
        {"HEAD", [](CNetRequest& r) { r.setHTTPMethod("HEAD"); }, "HEAD /a HTTP/1.1", ""},
        {"DELETE", [](CNetRequest& r) { r.setHTTPMethod("DELETE"); }, "DELETE /a HTTP/1.1", ""},
        {"EmptyWithUpload",
         [](CNetRequest& r) {
             r.setHTTPMethod("");
             r.setUpload(true);
         },
         "PUT /a HTTP/1.1", "body"},
        {"GETWithUpload",
         [](CNetRequest& r) {
             r.setHTTPMethod("GET");
             r.setUpload(true);
         },
         "PUT /a HTTP/1.1", "body"},
        {"HEADWithUpload",
         [](CNetRequest& r) {
             r.setHTTPMethod("HEAD");
             r.setUpload(true);
         },
         "PUT /a HTTP/1.1", "body"},
        {"CustomWithUpload",
         [](CNetRequest& r) {
             r.setHTTPMethod("MKCOL");
             r.setUpload(true);
         },
         "MKCOL /a HTTP/1.1", "body"},
        {"PUTWithoutUpload",
         [](CNetRequest& r) {
             r.setHTTPMethod("PUT");
             r.setUpload(false);
         },
         "GET /a HTTP/1.1", ""},
    };
    return all;
}

void expectOnTheWire(const RecordedRequest& request, const Method& method) {
    EXPECT_EQ(request.requestLine(), method.requestLine);
    EXPECT_EQ(request.body, method.body);
    EXPECT_FALSE(request.header("Transfer-Encoding"));
    const std::string size = std::string(method.body).empty() ? "(none)" : "4";
    EXPECT_EQ(request.header("Content-Length").value_or("(none)"), size);
}

TEST(NetRequestMethodTest, EachMethodReplacesEachOther) {
    ScriptedPeer peer;
    peer.setDefaultReply(okReply);
    for (const Method& first : methods()) {
        for (const Method& second : methods()) {
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            peer.clearRecords();
            CNetRequest request;
            request.setProxy("");
            request.setURL(peer.url("/a").c_str());
            request.setSendDataAsUTF8("body");
            first.set(request);
            request.perform();
            second.set(request);
            request.perform();
            const auto requests = peer.requests();
            ASSERT_EQ(requests.size(), 2u);
            expectOnTheWire(requests[0], first);
            expectOnTheWire(requests[1], second);
        }
    }
    EXPECT_THAT(peer.failures(), IsEmpty());
}

TEST(NetRequestMethodTest, EachMethodReplacesEachOtherBeforeATransferToo) {
    ScriptedPeer peer;
    peer.setDefaultReply(okReply);
    CNetRequest request;
    request.setProxy("");
    request.setURL(peer.url("/a").c_str());
    request.setSendDataAsUTF8("body");
    for (const Method& first : methods()) {
        for (const Method& second : methods()) {
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            peer.clearRecords();
            first.set(request);
            second.set(request);
            request.perform();
            const auto requests = peer.requests();
            ASSERT_EQ(requests.size(), 1u);
            expectOnTheWire(requests[0], second);
        }
    }
}

/// The bytes of one request, with the peer's port replaced.
class NetRequestBytesTest : public testing::Test {
protected:
    NetRequestBytesTest() {
        peer.setDefaultReply(okReply);
        request.setProxy("");
        request.setURL(peer.url("/a").c_str());
    }

    std::string sent() {
        request.perform();
        const auto requests = peer.requests();
        EXPECT_EQ(requests.size(), 1u);
        peer.clearRecords();
        if (requests.empty()) {
            return {};
        }
        std::string raw = requests[0].raw;
        const std::string port = ":" + std::to_string(peer.port()) + "\r\n";
        const std::size_t found = raw.find(port);
        return found == std::string::npos ? raw : raw.replace(found, port.size(), ":PORT\r\n");
    }

    ScriptedPeer peer;
    CNetRequest request;
};

TEST_F(NetRequestBytesTest, OfAGet) {
    EXPECT_EQ(sent(), "GET /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\n\r\n");
}

TEST_F(NetRequestBytesTest, OfARangedGet) {
    request.setRange(100, -1);
    EXPECT_EQ(sent(), "GET /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nRange: bytes=100-\r\nAccept: */*\r\n\r\n");
    request.setRange(0, 10);
    EXPECT_EQ(sent(), "GET /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nRange: bytes=0-9\r\nAccept: */*\r\n\r\n");
}

TEST_F(NetRequestBytesTest, OfAHead) {
    request.setHTTPMethod("HEAD");
    EXPECT_EQ(sent(), "HEAD /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\n\r\n");
}

TEST_F(NetRequestBytesTest, OfADelete) {
    request.setHTTPMethod("DELETE");
    EXPECT_EQ(sent(), "DELETE /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\n\r\n");
}

TEST_F(NetRequestBytesTest, OfAPutOfKnownSize) {
    request.setHTTPMethod("PUT");
    request.setSendDataAsUTF8("gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ(sent(), "PUT /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\nContent-Length: 6\r\n" +
                          std::string(expectLineOfSmallPuts()) + "\r\ngr\xc3\xbc\xc3\x9f");
}

TEST_F(NetRequestBytesTest, OfAnEmptyPutWhichAsksForNothing) {
    request.setHTTPMethod("PUT");
    request.setSendDataSize(0);
    EXPECT_EQ(sent(), "PUT /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(NetRequestBytesTest, OfAPutOfUnknownSize) {
    request.setHTTPMethod("PUT");
    request.setSendDataSource(P<TestSource>(new TestSource("abc")));
    EXPECT_EQ(sent(),
              "PUT /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\nTransfer-Encoding: chunked\r\n"
              "Expect: 100-continue\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
}

TEST_F(NetRequestBytesTest, OfAPostWhoseSizeIsSetBefore) {
    request.setSendDataAsUTF8("a=b");
    request.setHTTPMethod("POST");
    EXPECT_EQ(sent(), "POST /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\nContent-Length: 3\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n\r\na=b");
}

TEST_F(NetRequestBytesTest, OfAPostWhoseSizeIsSetBehind) {
    request.setHTTPMethod("POST");
    request.setSendDataSource(P<TestSource>(new TestSource("a=b")));
    request.setSendDataSize(3);
    EXPECT_EQ(sent(), "POST /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\nContent-Length: 3\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n\r\na=b");
}

TEST_F(NetRequestBytesTest, OfAPostOfUnknownSize) {
    request.setHTTPMethod("POST");
    request.setSendDataSource(P<TestSource>(new TestSource("a=b")));
    EXPECT_EQ(sent(),
              "POST /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\nTransfer-Encoding: chunked\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n\r\n"
              "3\r\na=b\r\n0\r\n\r\n");
}

TEST_F(NetRequestBytesTest, OfCustomHeadersThatGrowBetweenTransfers) {
    const P<vexil::CNetHeaders> headers = new vexil::CNetHeaders;
    request.setCustomHTTPHeaders(headers);
    headers->add("X-A", "1");
    EXPECT_EQ(sent(), "GET /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\nX-A: 1\r\n\r\n");
    headers->add("X-B", "\xc3\xbc");
    EXPECT_EQ(sent(),
              "GET /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\nX-A: 1\r\nX-B: \xc3\xbc\r\n\r\n");
    request.setCustomHTTPHeaders(nullptr);
    EXPECT_EQ(sent(), "GET /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\n\r\n");
}

TEST_F(NetRequestBytesTest, OfALogin) {
    request.setUserName("Aladdin");
    request.setUserPassword("open sesame");
    EXPECT_EQ(sent(), "GET /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
                      "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nAccept: */*\r\n\r\n");
}

TEST_F(NetRequestBytesTest, OfTheSecondTransferAreThoseOfTheFirst) {
    request.setHTTPMethod("PUT");
    request.setSendDataAsUTF8("abc");
    const std::string first = sent();
    EXPECT_EQ(sent(), first);
    EXPECT_EQ(peer.connectionCount(), 1u) << "the connection is kept";
    request.reset();
    request.setProxy("");
    request.setURL(peer.url("/a").c_str());
    EXPECT_EQ(sent(), "GET /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\n\r\n");
    EXPECT_EQ(peer.connectionCount(), 1u) << "also past a reset";
}

}  // namespace

// Construction and settings of the client, the signature, and the effects of a preparation on a request.
// Nothing is sent.
#include "tests/s3/S3TestSupport.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace {

using namespace vexil_test;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

/// A request that the test sets up itself.
struct Prepared {
    explicit Prepared(const std::string& url) : headers(new CNetHeaders) {
        request.setURL(String::fromUTF8(url));
        request.setCustomHTTPHeaders(headers);
    }

    std::string stringToSign() { return CS3Client::getStringToSign(&request).toUTF8(); }

    CNetRequest request;
    P<CNetHeaders> headers;
};

// ---- check values ----------------------------------------------------------------------------------------

TEST(S3SignatureTest, HasThePublishedValueForAGet) {
    Prepared get("http://s3.amazonaws.com/johnsmith/photos/puppy.jpg");
    get.headers->add("Date", "Tue, 27 Mar 2007 19:36:42 +0000");
    EXPECT_EQ(get.stringToSign(), "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n/johnsmith/photos/puppy.jpg");
    TestClient client;
    EXPECT_EQ(client.getSignature(&get.request), "bWq2s1WEIj+Ydj0vQ697zp+IXMU=");
    client.signRequest(&get.request);
    EXPECT_THAT(headersOf(get.request),
                ElementsAre("Date: Tue, 27 Mar 2007 19:36:42 +0000",
                            "Authorization: AWS AKIAIOSFODNN7EXAMPLE:bWq2s1WEIj+Ydj0vQ697zp+IXMU="));
}

TEST(S3SignatureTest, HasThePublishedValueForAPut) {
    Prepared put("http://s3.amazonaws.com/johnsmith/photos/puppy.jpg");
    put.request.setHTTPMethod("PUT");
    put.headers->add("Content-Type", "image/jpeg");
    put.headers->add("Content-Length", "94328");
    put.headers->add("Date", "Tue, 27 Mar 2007 21:15:45 +0000");
    EXPECT_EQ(put.stringToSign(),
              "PUT\n\nimage/jpeg\nTue, 27 Mar 2007 21:15:45 +0000\n/johnsmith/photos/puppy.jpg");
    EXPECT_EQ(TestClient().getSignature(&put.request), "MyyxeRY7whkBe+bq8fHCL/2kKUg=");
}

TEST(S3SignatureTest, IsComputedOverUTF8WithTheSecretInUTF8) {
    Prepared get("http://host/b/k");
    get.headers->add("x-amz-meta-name", String::fromUTF8("Gr\xC3\xBC\xC3\x9F"
                                                         "e \xF0\x9F\x98\x80"));
    const std::string expected = "GET\n\n\n\nx-amz-meta-name:Gr\xC3\xBC\xC3\x9F"
                                 "e \xF0\x9F\x98\x80\n/b/k";
    EXPECT_EQ(get.stringToSign(), expected);
    const std::string secret = "gehe\xC3\xADm \xE2\x82\xAC";
    TestClient client("http://host", "key", secret);
    EXPECT_EQ(client.getSignature(&get.request).toUTF8(), signatureOf(expected, secret));
}

TEST(S3SignatureTest, TakesAnEmptySecret) {
    Prepared get("http://host/b/k");
    TestClient client("http://host", "key", "");
    EXPECT_EQ(client.getSignature(&get.request).toUTF8(), signatureOf("GET\n\n\n\n/b/k", ""));
}

// ---- string to sign --------------------------------------------------------------------------------------

TEST(S3StringToSignTest, HoldsMethodDateAndResource) {
    Prepared get("http://host/b/k");
    get.headers->add("Date", "now");
    EXPECT_EQ(get.stringToSign(), "GET\n\n\nnow\n/b/k");
}

TEST(S3StringToSignTest, IsMadeOfEmptyLinesWithoutHeaders) {
    CNetRequest request;
    request.setURL("http://host/b/k");
    request.setHTTPMethod("DELETE");
    EXPECT_EQ(CS3Client::getStringToSign(&request), "DELETE\n\n\n\n/b/k");
}

TEST(S3StringToSignTest, HoldsAllItsLinesInOrder) {
    Prepared put("https://host/b/k?acl");
    put.request.setHTTPMethod("PUT");
    put.headers->add("X-Amz-Meta-B", "2");
    put.headers->add("DATE", "now");
    put.headers->add("content-type", "text/plain");
    put.headers->add("CONTENT-MD5", "md5==");
    put.headers->add("x-amz-acl", "private");
    put.headers->add("Range", "bytes=0-1");
    EXPECT_EQ(put.stringToSign(), "PUT\nmd5==\ntext/plain\nnow\nx-amz-acl:private\nx-amz-meta-b:2\n/b/k?acl");
}

TEST(S3StringToSignTest, LeavesTheDateLineEmptyBesideAnAmzDate) {
    Prepared get("http://host/b/k");
    get.headers->add("Date", "now");
    get.headers->add("x-amz-date", "then");
    EXPECT_EQ(get.stringToSign(), "GET\n\n\n\nx-amz-date:then\n/b/k");
}

TEST(S3StringToSignTest, LeavesTheDateLineEmptyBesideAnEmptyAmzDate) {
    Prepared get("http://host/b/k");
    get.headers->add("Date", "now");
    get.headers->add("x-amz-date", "");
    EXPECT_EQ(get.stringToSign(), "GET\n\n\n\nx-amz-date:\n/b/k");
}

TEST(S3StringToSignTest, JoinsARepeatedHeader) {
    Prepared get("http://host/b/k");
    get.headers->add("x-amz-meta-a", "1");
    get.headers->add("X-AMZ-META-A", "2");
    EXPECT_EQ(get.stringToSign(), "GET\n\n\n\nx-amz-meta-a:1,2\n/b/k");
}

TEST(S3StringToSignTest, FailsForAURLWithoutAPath) {
    CNetRequest request;
    request.setURL("http://host");
    EXPECT_EQ(plainErrorOf([&] { CS3Client::getStringToSign(&request); }),
              "Invalid Amazon S3 query URL: 'http://host'.");
}

// ---- its parts -------------------------------------------------------------------------------------------

TEST(S3CanonicalizedAMZHeadersTest, AreSortedLinesWithoutABlank) {
    EXPECT_EQ(CS3Client::getCanonicalizedAMZHeaders({{"x-amz-b", "2"},
                                                     {"x-amz-a", "1"},
                                                     {"x-amz-a-a", "3"},
                                                     {"date", "now"},
                                                     {"x-am", "no"},
                                                     {"y-x-amz-", "no"},
                                                     {"x-amz-", "bare"}}),
              "x-amz-:bare\nx-amz-a:1\nx-amz-a-a:3\nx-amz-b:2\n");
}

TEST(S3CanonicalizedAMZHeadersTest, TakeThePrefixByItsCase) {
    EXPECT_EQ(CS3Client::getCanonicalizedAMZHeaders({{"X-Amz-a", "1"}}), "");
}

TEST(S3CanonicalizedAMZHeadersTest, AreEmptyWithoutSuchAHeader) {
    EXPECT_EQ(CS3Client::getCanonicalizedAMZHeaders({}), "");
    EXPECT_EQ(CS3Client::getCanonicalizedAMZHeaders({{"date", "now"}}), "");
}

TEST(S3CanonicalizedAMZHeadersTest, FoldValuesAndKeepTheirBlanks) {
    EXPECT_EQ(CS3Client::getCanonicalizedAMZHeaders({{"x-amz-meta-a", "one\n   two"},  //
                                                     {"x-amz-meta-b", "  a b  "}}),
              "x-amz-meta-a:one two\nx-amz-meta-b:  a b  \n");
}

std::string singleLine(const char* text) {
    String value = text;
    CS3Client::makeSingleLineHeaderValue(value);
    return value.toUTF8();
}

TEST(S3SingleLineHeaderValueTest, FoldsTheLineFeedAndWhatFollows) {
    EXPECT_EQ(singleLine("one\n   two"), "one two");
    EXPECT_EQ(singleLine("one \n two"), "one  two");
    EXPECT_EQ(singleLine("one\t\n two"), "one\t two");
    EXPECT_EQ(singleLine("one\r\n\ttwo"), "one\r two");
    EXPECT_EQ(singleLine("one\n\n\r\n two"), "one two");
    EXPECT_EQ(singleLine("a\nb\n c"), "a b c");
    EXPECT_EQ(singleLine("a\n b \t"), "a b \t");
    EXPECT_EQ(singleLine("a\n"), "a ");
    EXPECT_EQ(singleLine("\na"), " a");
    EXPECT_EQ(singleLine("\n"), " ");
    EXPECT_EQ(singleLine("a\rb"), "a\rb");
    EXPECT_EQ(singleLine(" a  b "), " a  b ");
    EXPECT_EQ(singleLine(""), "");
}

std::string resourceOf(const char* url) {
    return CS3Client::getCanonicalizedResource(url).toUTF8();
}

TEST(S3CanonicalizedResourceTest, IsThePathAsItStands) {
    EXPECT_EQ(resourceOf("http://host/bucket/key"), "/bucket/key");
    EXPECT_EQ(resourceOf("https://host:8080/"), "/");
    EXPECT_EQ(resourceOf("http://host/b/a%2Fb%20c"), "/b/a%2Fb%20c");
    EXPECT_EQ(resourceOf("http://host//b/../c"), "//b/../c");
    EXPECT_EQ(resourceOf("http://host/b/k#x"), "/b/k#x");
    EXPECT_EQ(resourceOf("x:///"), "/");
}

TEST(S3CanonicalizedResourceTest, KeepsABareSubresourceOnly) {
    EXPECT_EQ(resourceOf("http://host/bucket/key?acl"), "/bucket/key?acl");
    EXPECT_EQ(resourceOf("http://host/bucket/key?x"), "/bucket/key?x");
    EXPECT_EQ(resourceOf("http://host/bucket/key?"), "/bucket/key?");
    EXPECT_EQ(resourceOf("http://host/bucket/?prefix=a&max-keys=5"), "/bucket/");
    EXPECT_EQ(resourceOf("http://host/bucket/?prefix=a"), "/bucket/");
    EXPECT_EQ(resourceOf("http://host/bucket/?a&b"), "/bucket/");
    EXPECT_EQ(resourceOf("http://host/bucket/a=b&c?acl"), "/bucket/a=b&c?acl");
    EXPECT_EQ(resourceOf("http://host/bucket/a=b&c"), "/bucket/a=b&c");
}

TEST(S3CanonicalizedResourceTest, FailsWithoutSchemeOrPath) {
    EXPECT_EQ(plainErrorOf([] { resourceOf("host/bucket"); }), "Invalid Amazon S3 query URL: 'host/bucket'.");
    EXPECT_EQ(plainErrorOf([] { resourceOf("http://host"); }), "Invalid Amazon S3 query URL: 'http://host'.");
    EXPECT_EQ(plainErrorOf([] { resourceOf("http://host?a"); }),
              "Invalid Amazon S3 query URL: 'http://host?a'.");
    EXPECT_EQ(plainErrorOf([] { resourceOf(""); }), "Invalid Amazon S3 query URL: ''.");
}

TEST(S3HeaderFromMapTest, IsFoundByItsVeryName) {
    const HeaderMap headers = {{"date", "now"}};
    EXPECT_EQ(TestClient::getHeaderFromMap(headers, "date"), "now");
    EXPECT_EQ(TestClient::getHeaderFromMap(headers, "Date"), "");
}

// ---- signing a request -----------------------------------------------------------------------------------

TEST(S3SignRequestTest, MakesAListWhereThereIsNone) {
    CNetRequest request;
    request.setURL("http://host/b/k");
    TestClient().signRequest(&request);
    EXPECT_THAT(headersOf(request), ElementsAre(authorizationOf("GET\n\n\n\n/b/k")));
}

TEST(S3SignRequestTest, AddsToTheListThatIsThere) {
    Prepared get("http://host/b/k");
    get.headers->add("Date", "now");
    TestClient().signRequest(&get.request);
    EXPECT_EQ(get.request.getCustomHTTPHeaders().get(), get.headers.get());
    EXPECT_THAT(headersOf(get.request), ElementsAre("Date: now", authorizationOf("GET\n\n\nnow\n/b/k")));
}

TEST(S3SignRequestTest, LeavesARequestAloneThatCannotBeSigned) {
    CNetRequest request;
    request.setURL("http://host");
    TestClient client;
    EXPECT_EQ(plainErrorOf([&] { client.signRequest(&request); }),
              "Invalid Amazon S3 query URL: 'http://host'.");
    EXPECT_FALSE(request.getCustomHTTPHeaders());
}

// ---- beginning and end of a preparation ------------------------------------------------------------------

TEST(S3BeginPrepareRequestTest, ResetsTheRequestAndInstallsTheDate) {
    TestClient client;
    CNetRequest request;
    request.setHTTPMethod("PUT");
    request.setReceiveDataSink(nullptr);
    const P<CNetHeaders> headers = client.beginPrepareRequest(request, "http://host/b");
    EXPECT_EQ(request.getURL(), "http://host/b");
    EXPECT_EQ(request.getHTTPMethod(), "GET");
    EXPECT_TRUE(request.usesDefaultReceiveBuffer());
    EXPECT_FALSE(request.isVerboseEnabled());
    EXPECT_EQ(request.getCustomHTTPHeaders().get(), headers.get());
    EXPECT_THAT(headersOf(request), ElementsAre("Date: " + fixedDate));
}

TEST(S3BeginPrepareRequestTest, TakesTheTimeFromTheClock) {
    class Open : public CS3Client {
    public:
        using CS3Client::beginPrepareRequest;
        using CS3Client::CS3Client;
        using CS3Client::getCurrentTime;
    };
    const Open client("a", "b", true);
    const auto before = zet::CTime::now();
    const auto time = client.getCurrentTime();
    EXPECT_LE(before, time);
    EXPECT_LE(time, zet::CTime::now());
}

TEST(S3BeginPrepareRequestTest, MakesTheRequestVerboseOnDemand) {
    TestClient client;
    client.setPrintDebugInfo(true);
    CNetRequest request;
    client.beginPrepareRequest(request, "http://host/b");
    EXPECT_TRUE(request.isVerboseEnabled());
    client.setPrintDebugInfo(false);
    client.beginPrepareRequest(request, "http://host/b");
    EXPECT_FALSE(request.isVerboseEnabled());
}

TEST(S3FinishPrepareRequestTest, Signs) {
    TestClient client;
    CNetRequest request;
    client.beginPrepareRequest(request, "http://host/b")->add("x-amz-acl", "private");
    client.finishPrepareRequest(request);
    EXPECT_THAT(headersOf(request),
                ElementsAre("Date: " + fixedDate, "x-amz-acl: private",
                            authorizationOf("GET\n\n\n" + fixedDate + "\nx-amz-acl:private\n/b")));
}

// ---- life ------------------------------------------------------------------------------------------------

TEST(S3ClientTest, TalksToTheGlobalEndpointByDefault) {
    EXPECT_EQ(CS3Client("a", "b", true).getBaseURL(), "https://s3.amazonaws.com/");
    EXPECT_EQ(CS3Client("a", "b", false).getBaseURL(), "http://s3.amazonaws.com/");
}

TEST(S3ClientTest, TakesItsKeysByName) {
    const vexil::CS3Credentials credentials{.accessKeyId = String::fromUTF8(accessKey),
                                            .secretKey = String::fromUTF8(secretKey)};
    EXPECT_EQ(CS3Client(credentials).getBaseURL(), "https://s3.amazonaws.com/");
    EXPECT_EQ(CS3Client(credentials, false).getBaseURL(), "http://s3.amazonaws.com/");
    Prepared get("http://host/b/k");
    CS3Client(credentials).signRequest(&get.request);
    EXPECT_THAT(headersOf(get.request), ElementsAre(authorizationOf("GET\n\n\n\n/b/k")));
}

// A text for `secure` would be "true", whatever it says.
static_assert(std::is_constructible_v<CS3Client, const char*, const char*, bool>);
static_assert(std::is_constructible_v<CS3Client, String, String, int>);
static_assert(!std::is_constructible_v<CS3Client, const char*, const char*, const char*>);
static_assert(!std::is_constructible_v<CS3Client, const char (&)[2], const char (&)[2], const char (&)[2]>);
static_assert(!std::is_constructible_v<CS3Client, vexil::CS3Credentials, const char*>);
static_assert(!std::is_convertible_v<vexil::CS3Credentials, CS3Client>);

TEST(S3ClientTest, CopiesAndMovesItsSettings) {
    TestClient original("http://host:1");
    original.setPrintDebugInfo(true);
    CNetRequest request;
    const auto expectSame = [&request](TestClient& client) {
        client.preparePutObjectRequest(request, "b", "k", "abc", 3, "");
        EXPECT_EQ(request.getURL(), "http://host:1/b/k");
        EXPECT_TRUE(request.isVerboseEnabled());
        EXPECT_THAT(headersOf(request), ElementsAre("Date: " + fixedDate, "Content-MD5: " + md5Of("abc"),
                                                    StartsWith("Authorization: AWS " + accessKey + ":")));
        EXPECT_EQ(headersOf(request).back(),
                  authorizationOf("PUT\n" + md5Of("abc") + "\n\n" + fixedDate + "\n/b/k"))
            << "the secret key";
    };
    TestClient copy(original);
    expectSame(copy);
    TestClient assigned("http://other", "x", "y");
    assigned = copy;
    expectSame(assigned);
    TestClient moved(std::move(copy));
    expectSame(moved);
    TestClient moveAssigned("http://other", "x", "y");
    moveAssigned = std::move(moved);
    expectSame(moveAssigned);
    expectSame(original);
}

TEST(S3ClientTest, CopiesComputeIndependentlyOnTwoThreads) {
    const TestClient original;
    const auto prepareOften = [&original](std::string body, int& wrong) {
        TestClient client(original);
        CNetRequest request;
        const std::string expected = "Content-MD5: " + md5Of(body);
        for (int i = 0; i < 200; ++i) {
            client.preparePutObjectRequest(request, "b", "k", body.data(), static_cast<int>(body.size()), "");
            wrong += headersOf(request).at(1) != expected;
        }
    };
    int wrong[2] = {};
    std::thread other([&] { prepareOften(std::string(20000, 'a'), wrong[0]); });
    prepareOften(std::string(20000, 'b'), wrong[1]);
    other.join();
    EXPECT_THAT(wrong, ElementsAre(0, 0));
}

// ---- endpoint --------------------------------------------------------------------------------------------

TEST(S3BaseURLTest, EndsWithASlash) {
    TestClient client;
    for (const char* url : {"http://127.0.0.1:9000", "https://s3.example.com", "HTTPS://Host",
                            "http://[::1]:80", "http://host-1.x"}) {
        client.setBaseURL(url);
        EXPECT_EQ(client.getBaseURL().toUTF8(), std::string(url) + "/");
        client.setBaseURL(String(url) + "/");
        EXPECT_EQ(client.getBaseURL().toUTF8(), std::string(url) + "/");
    }
    CNetRequest request;
    client.setBaseURL("http://127.0.0.1:9000");
    EXPECT_EQ(client.getObjectURL(request, "b", "k"), "http://127.0.0.1:9000/b/k");
}

TEST(S3BaseURLTest, IsMadeFromHostAndPort) {
    TestClient client;
    client.setServer("127.0.0.1", 9000, false);
    EXPECT_EQ(client.getBaseURL(), "http://127.0.0.1:9000/");
    client.setServer("s3.example.com", 443);
    EXPECT_EQ(client.getBaseURL(), "https://s3.example.com:443/");
    client.setServer("::1", 80, false);
    EXPECT_EQ(client.getBaseURL(), "http://[::1]:80/");
    EXPECT_EQ(argErrorOf([&] { client.setServer("http://host", 80); }),
              "CS3Client::setServer: 'http://host': the host must be a name or an address, without a port");
    EXPECT_EQ(argErrorOf([&] { client.setServer("host", 65536); }),
              "CS3Client::setServer: the port must be from 1 to 65535, not 65536");
    EXPECT_EQ(client.getBaseURL(), "http://[::1]:80/");
}

struct BadURL {
    const char* url;
    const char* message;
};

class S3BadBaseURLTest : public testing::TestWithParam<BadURL> {};

TEST_P(S3BadBaseURLTest, IsRefused) {
    TestClient client("http://before");
    EXPECT_EQ(argErrorOf([&] { client.setBaseURL(GetParam().url); }),
              std::string("CS3Client::setBaseURL: ") + GetParam().message)
        << GetParam().url;
    EXPECT_EQ(client.getBaseURL(), "http://before/");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, S3BadBaseURLTest,
    testing::Values(BadURL{"", "base URL must begin with http:// or https://"},
                    BadURL{"host", "base URL must begin with http:// or https://"},
                    BadURL{"host:9000", "base URL must begin with http:// or https://"},
                    BadURL{"//host", "base URL must begin with http:// or https://"},
                    BadURL{"ftp://host", "base URL must begin with http:// or https://"},
                    BadURL{"http:/host", "base URL must begin with http:// or https://"},
                    BadURL{"http://", "base URL must contain a host"},
                    BadURL{"https:///", "base URL must contain a host"},
                    BadURL{"https:///bucket", "base URL must contain a host"},
                    BadURL{"http://:80", "base URL must contain a host"},
                    BadURL{"http://host/bucket", "base URL must not contain a path"},
                    BadURL{"http://host//", "base URL must not contain a path"},
                    BadURL{"http://host/.", "base URL must not contain a path"},
                    BadURL{"http://host?", "base URL must not contain a query"},
                    BadURL{"http://host/?a=b", "base URL must not contain a query"},
                    BadURL{"http://host#", "base URL must not contain a fragment"},
                    BadURL{"http://host/#a", "base URL must not contain a fragment"},
                    BadURL{"http://user:secret@host", "base URL must not contain a user name"},
                    BadURL{"http://user@host", "base URL must not contain a user name"},
                    BadURL{"http://host:port", "base URL contains an invalid port"},
                    BadURL{"http://host:65536", "base URL contains an invalid port"},
                    BadURL{"http://host:-1", "base URL contains an invalid port"},
                    BadURL{"http://ho st", "base URL must not contain spaces or control characters"},
                    BadURL{" http://host", "base URL must begin with http:// or https://"},
                    BadURL{"http://host ", "base URL must not contain spaces or control characters"},
                    BadURL{"http://host\r\nX: y", "base URL must not contain spaces or control characters"},
                    BadURL{"http://[::1", "base URL is malformed"}));

// ---- set-up hook -----------------------------------------------------------------------------------------

class RequestSetup : public virtual vexil::CBase, public vexil::INetRequestSetup {
public:
    explicit RequestSetup(std::function<void(CNetRequest&)> call) : m_call(std::move(call)) {}
    void setUp(CNetRequest& request) override { m_call(request); }

private:
    std::function<void(CNetRequest&)> m_call;
};

TEST(S3RequestSetupTest, ComesBehindTheCommonSettingsAndBeforeTheSignature) {
    TestClient client;
    client.setRequestSetup(new RequestSetup([](CNetRequest& request) {
        EXPECT_EQ(request.getURL(), "http://host/b/k");
        EXPECT_THAT(headersOf(request), ElementsAre("Date: " + fixedDate));
        EXPECT_EQ(request.getHTTPMethod(), "GET");
        request.setVerbose(true);
        request.getCustomHTTPHeaders()->add("x-amz-security-token", "t");
    }));
    CNetRequest request;
    client.prepareDeleteObjectRequest(request, "b", "k");
    EXPECT_TRUE(request.isVerboseEnabled());
    EXPECT_EQ(request.getHTTPMethod(), "DELETE");
    EXPECT_THAT(headersOf(request),
                ElementsAre("Date: " + fixedDate, "x-amz-security-token: t",
                            authorizationOf("DELETE\n\n\n" + fixedDate + "\nx-amz-security-token:t\n/b/k")));
}

TEST(S3RequestSetupTest, IsCalledInEveryPreparation) {
    int calls = 0;
    TestClient client;
    client.setRequestSetup(new RequestSetup([&calls](CNetRequest&) { ++calls; }));
    zet::CBufferStream stream;
    CNetRequest request;
    client.preparePutObjectRequest(request, "b", "k", "a", 1, "");
    client.preparePutObjectRequest(request, "b", "k", &stream, 0, "");
    client.prepareGetObjectRequest(request, "b", "k", 0, -1);
    client.prepareGetObjectRequest(request, "b", "k", 0, -1, &stream);
    client.prepareGetObjectHeadersRequest(request, "b", "k");
    client.prepareDeleteObjectRequest(request, "b", "k");
    client.prepareCopyObjectRequest(request, "b", "k", "l");
    client.prepareListObjectsRequest(request, "b", "", "", "", -1);
    EXPECT_EQ(calls, 8);
    client.setRequestSetup(nullptr);
    client.prepareDeleteObjectRequest(request, "b", "k");
    EXPECT_EQ(calls, 8);
}

TEST(S3RequestSetupTest, MayNotTouchWhatBelongsToTheOperation) {
    TestClient client;
    zet::CBufferStream stream;
    CNetRequest request;
    const auto errorOf = [&](std::function<void(CNetRequest&)> call) {
        client.setRequestSetup(new RequestSetup(std::move(call)));
        return argErrorOf([&] { client.prepareDeleteObjectRequest(request, "b", "k"); });
    };
    const std::string begin = "CS3Client::setRequestSetup: the set-up must not replace the ";
    EXPECT_EQ(errorOf([](CNetRequest& r) { r.setCustomHTTPHeaders(new CNetHeaders); }),
              begin + "header list");
    EXPECT_EQ(errorOf([](CNetRequest& r) { r.setCustomHTTPHeaders(nullptr); }), begin + "header list");
    EXPECT_EQ(errorOf([&](CNetRequest& r) { r.setReceiveDataStream(&stream); }), begin + "receive data sink");
    EXPECT_EQ(errorOf([](CNetRequest& r) { r.setReceiveDataSink(nullptr); }), begin + "receive data sink");
    EXPECT_EQ(errorOf([](CNetRequest& r) { r.setURL("http://other/"); }), begin + "URL");
    EXPECT_EQ(errorOf([](CNetRequest& r) { r.setHTTPMethod("POST"); }), begin + "method");
}

TEST(S3RequestSetupTest, EndsTheOperationWithWhatItThrows) {
    TestClient client;
    client.setRequestSetup(new RequestSetup([](CNetRequest&) { throw CError("no"); }));
    CNetRequest request;
    EXPECT_EQ(plainErrorOf([&] { client.getObject(request, "b", "k", 0, -1); }), "no");
}

TEST(S3SigningTest, RefusesAnAccessKeyThatWouldBeginAnotherHeader) {
    for (const std::string& key :
         {std::string("a\r\nX-Evil: 1"), std::string("a\n"), std::string("a\0", 2)}) {
        TestClient client("http://host", key);
        CNetRequest request;
        request.setURL("http://host/b");
        EXPECT_EQ(argErrorOf([&] { client.signRequest(&request); }),
                  "CS3Client::signRequest: access key id must not contain CR, LF or NUL");
        EXPECT_FALSE(request.getCustomHTTPHeaders());
    }
}

}  // namespace

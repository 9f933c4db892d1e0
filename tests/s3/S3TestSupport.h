/// \file
/// Shared by the tests of the S3 client.
#pragma once

#include "tests/support/Inspect.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrintText.h"
#include "vexil/net/CURLError.h"
#include "vexil/net/ErrorClassification.h"
#include "vexil/s3/S3Client.h"
#include "vexil/s3/S3Error.h"
#include "zet/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexil_test {

using vexil::CCURLError;
using vexil::CError;
using vexil::CInvalidArgError;
using vexil::CNetHeaders;
using vexil::CNetRequest;
using vexil::CS3Client;
using vexil::CS3Error;
using vexil::CS3ErrorResponse;
using vexil::int64;
using vexil::P;
using vexil::String;

using HeaderMap = vexil::TMap<String, String>;

inline const std::string accessKey = "AKIAIOSFODNN7EXAMPLE";
inline const std::string secretKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
inline const std::string fixedDate = "Tue, 03 Mar 2020 07:05:09 GMT";

inline std::string base64(std::string_view bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

/// The signature as the service computes it, independent of the tested code.
inline std::string signatureOf(std::string_view stringToSign, const std::string& secret = secretKey) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size(), hash, &length);
    return base64({reinterpret_cast<const char*>(hash), length});
}

inline std::string authorizationOf(std::string_view stringToSign) {
    return "Authorization: AWS " + accessKey + ":" + signatureOf(stringToSign);
}

inline std::string md5Of(std::string_view bytes) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), hash, &length, EVP_md5(), nullptr);
    return base64({reinterpret_cast<const char*>(hash), length});
}

/// A client with a fixed time that records its waits and does not sleep.
class TestClient : public CS3Client {
public:
    explicit TestClient(const std::string& baseURL = "http://host", const std::string& access = accessKey,
                        const std::string& secret = secretKey)
        : CS3Client(String::fromUTF8(access), String::fromUTF8(secret), false) {
        setBaseURL(String::fromUTF8(baseURL));
    }

    using CS3Client::beginPrepareRequest;
    using CS3Client::finishPrepareRequest;
    using CS3Client::getHeaderFromMap;

    std::vector<int> waits;

protected:
    zet::CTime getCurrentTime() const override { return zet::CTime::fromCTime(1583219109); }
    void waitBeforeRetry(int milliseconds) override { waits.push_back(milliseconds); }
};

/// The error that `call` throws, which must be exactly an `Error`. Any other outcome fails the test.
template <class Error, class Call>
std::optional<Error> thrownBy(Call call) {
    try {
        call();
        ADD_FAILURE() << "nothing was thrown";
    } catch (const Error& error) {
        EXPECT_STREQ(typeid(error).name(), typeid(Error).name());
        return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another error was thrown: " << typeid(error).name() << ", " << error.what();
    }
    return std::nullopt;
}

/// The message of a CError that is marked as transient.
template <class Call>
std::string transientErrorOf(Call call) {
    const auto error = thrownBy<CError>(call);
    if (!error) {
        return "(none)";
    }
    EXPECT_EQ(error->getDomain(), "");
    EXPECT_TRUE(vexil::isTransientError(*error));
    return error->getMessage().toUTF8();
}

/// The message of a plain CError: no domain, code -1, no properties, no inner error.
template <class Call>
std::string plainErrorOf(Call call) {
    const auto error = thrownBy<CError>(call);
    if (!error) {
        return "(none)";
    }
    EXPECT_EQ(error->getDomain(), "");
    EXPECT_EQ(error->getCode(), -1);
    EXPECT_TRUE(error->getProps().isEmpty());
    EXPECT_FALSE(error->getInnerError());
    return error->getMessage().toUTF8();
}

/// Function name and message of a CInvalidArgError, joined by ": ".
template <class Call>
std::string argErrorOf(Call call) {
    const auto error = thrownBy<CInvalidArgError>(call);
    return error ? (error->getPlace() + ": " + error->getMessage()).toUTF8() : "(none)";
}

/// The lines of a request's own headers.
inline std::vector<std::string> headersOf(const CNetRequest& request) {
    std::vector<std::string> lines;
    if (const P<CNetHeaders> headers = request.getCustomHTTPHeaders()) {
        for (const P<CNetHeaders::CIterator> header = headers->createIterator(); header->next();) {
            lines.push_back((header->getName() + ": " + header->getValue()).toUTF8());
        }
    }
    return lines;
}

/// A response of the service.
inline std::string reply(const std::string& status, const std::string& body,
                         const std::string& headers = "") {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

inline std::string errorDocument(const std::string& code, const std::string& message = "message") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" + message +
           "</Message><Resource>/b/k</Resource><RequestId>id</RequestId></Error>";
}

}  // namespace vexil_test

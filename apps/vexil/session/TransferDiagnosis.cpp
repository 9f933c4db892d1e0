#include "apps/vexil/session/TransferDiagnosis.h"

#include "apps/vexil/base/ErrorDiagnosis.h"
#include "apps/vexil/platform/Platform.h"
#include "vexil/net/CURLError.h"
#include "vexil/net/ErrorClassification.h"

#include <cerrno>

namespace vexil::app {

namespace {

constexpr int statusNotFound = 404;
constexpr int statusProxyLoginMissing = 407;

bool isCurlError(const CError& error, CURLcode code) {
    return error.getDomain() == "curl" && error.getCode() == code;
}

// A proxy refuses a tunnel before the server has responded at all. libcurl tells that in its message only.
bool isProxyLoginMissing(const CError& error, int status) {
    const String& message = error.getMessage();
    const bool isTunnelRefused =
        isCurlError(error, CURLE_RECV_ERROR) && message.find("CONNECT") != String::npos;
    return status == statusProxyLoginMissing || (isTunnelRefused && message.find(" 407") != String::npos);
}

bool isLoginRefused(const CError& error, int status) {
    return getKindOfHTTPStatus(status) == ErrorKind::Unauthenticated || isProxyLoginMissing(error, status) ||
           isCurlError(error, CURLE_LOGIN_DENIED);
}

bool isForbidden(int status) {
    return getKindOfHTTPStatus(status) == ErrorKind::PermissionDenied;
}

bool isMissing(const CError& error, int status) {
    return status == statusNotFound || dynamic_cast<const CMissingError*>(&error) ||
           isCurlError(error, CURLE_REMOTE_FILE_NOT_FOUND);
}

bool isRedirect(const CError& error) {
    const int code = CCURLError::getResponseCode(error.getProps());
    return CCURLError::getResponseCodeDomain(error.getProps()) == "http" && code >= 300 && code <= 399;
}

DiagnosisKind findKind(const CError& error, int status) {
    // libcurl's refusals of a value, such as of a URL, have a hint of their own.
    if (error.getDomain().isEmpty() && error.getKind() == ErrorKind::InvalidArgument) {
        return DiagnosisKind::Usage;
    }
    if (isMissing(error, status)) {
        return DiagnosisKind::Missing;
    }
    if (isLoginRefused(error, status)) {
        return DiagnosisKind::LoginRefused;
    }
    if (isForbidden(status)) {
        return DiagnosisKind::AccessDenied;
    }
    return isNetworkOrServiceDownError(error) ? DiagnosisKind::Unavailable : DiagnosisKind::Other;
}

String getHintForSystem(int64 code) {
    switch (code) {
    case ENOSPC:
        return "The disk is full. Make room and try again.";
    case EFBIG:
        return "A file must not become this large there (see ulimit -f).";
    case EACCES:
    case EPERM:
        return "Check the access rights of the file and its folder.";
    default:
        return String();
    }
}

String findHint(const CError& error, int status) {
    if (isProxyLoginMissing(error, status)) {
        return "The proxy requires a login: write it as http://USER:PASSWORD@HOST:PORT. "
               "Use https_proxy or http_proxy in the environment rather than --proxy, "
               "which other users of the computer can read.";
    }
    if (isLoginRefused(error, status) || isForbidden(status)) {
        return "The server requires other credentials for this.";
    }
    if (status == statusNotFound) {
        return "Check the name for typing errors.";
    }
    if (error.getDomain() == "curl" && !isRedirect(error)) {
        return getHintForCurl(error.getCode());
    }
    return error.getDomain() == "system" ? getHintForSystem(error.getCode()) : String();
}

}  // namespace

CErrorDiagnosis diagnoseTransfer(const CError& error) {
    const int status = getHTTPStatusCodeFromError(error);
    return {findKind(error, status), findHint(error, status)};
}

String getHintForCurl(int64 code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return "Give a complete URL, for example https://example.com/file.";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Check the proxy in --proxy or in the environment (http_proxy, https_proxy).";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Check the host name for typing errors, and the network connection.";
    case CURLE_COULDNT_CONNECT:
        return "No server responds there. Check host and port, and that the server runs.";
    case CURLE_OPERATION_TIMEDOUT:
        return "The server or the network is too slow, or hangs. "
               "Try again later, or allow more time with --timeout.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return String("The server's certificate is not trusted. "
                      "Give the certificate of its authority with --ca-bundle") +
               (hasCertificateStore() ? ", or trust those of Windows with --native-ca." : ".");
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return "The connection was lost. Try again.";
    default:
        return String();
    }
}

}  // namespace vexil::app

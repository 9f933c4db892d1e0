#include "apps/vexil/console/ErrorReport.h"

#include "apps/vexil/base/MissingError.h"
#include "apps/vexil/base/Text.h"
#include "apps/vexil/ftp/FTPReplies.h"
#include "apps/vexil/ftp/RefusedConnectionError.h"
#include "apps/vexil/mail/MailError.h"
#include "apps/vexil/platform/Platform.h"
#include "vexil/net/CURLError.h"
#include "vexil/net/ErrorClassification.h"
#include "vexil/net/NetRequest.h"
#include "vexil/net/URLRedaction.h"

#include <cerrno>
#include <utility>

namespace vexil::app {

namespace {

constexpr std::size_t labelWidth = 16;
constexpr int ftpNotLoggedIn = 530;
constexpr int ftpServiceNotAvailable = 421;
constexpr int statusProxyLoginMissing = 407;

struct CFactLabel {
    const char* property;
    const char* label;
};

// In this order. Properties without a label come after them under their own names.
constexpr CFactLabel labels[] = {
    {"recipient", "recipient"},
    {"s3-code", "S3 code"},
    {"s3-resource", "S3 resource"},
    {"s3-requestID", "S3 request id"},
    {"responseCode", "response code"},
    {"httpStatusLine", "status line"},
    {"serverMessage", "server message"},
    {"httpMethod", "method"},
    {"url", "URL"},
};

String makeFactLine(const String& label, const String& value) {
    String line = "  " + label + ":";
    while (line.length() < labelWidth + 2) {
        line += L' ';
    }
    return "\n" + line + " " + printable(value);
}

bool isLabelled(const String& property) {
    for (const CFactLabel& label : labels) {
        if (property == label.property) {
            return true;
        }
    }
    return false;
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

String getHintForFTPTransfer(int64 code) {
    switch (code) {
    case CURLE_USE_SSL_FAILED:
        return "The server offers no TLS on this port. Try --tls implicit, usually on port 990. "
               "With --tls none others on the network can read the password and all files.";
    case CURLE_SSL_CONNECT_ERROR:
        return "The server has ended the data connection before it was encrypted: "
               "it may refuse this file.";
    case CURLE_UPLOAD_FAILED:
        return "Check that the directory exists (put makes it with --parents), "
               "and that this user may write to it.";
    default:
        return getHintForCurl(code);
    }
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

}  // namespace

CErrorReport::CErrorReport(const std::exception& error)
    : m_error(error), m_known(dynamic_cast<const CError*>(&error)),
      m_mail(dynamic_cast<const CMailError*>(&error)) {
    if (m_known) {
        m_facts = m_known->getProps();
        m_status = getHTTPStatusCodeFromError(*m_known);
        m_s3Code = m_facts.lookup("s3-code");
        if (CCURLError::getResponseCodeDomain(m_facts) == "ftp") {
            m_ftpReply = CCURLError::getResponseCode(m_facts);
        }
    }
}

void CErrorReport::addRequest(const CNetRequest& request) {
    const auto add = [this](const char* name, const String& value) {
        m_facts.addCond(!m_facts.has(name) && !value.isEmpty(), name, value);
    };
    if (m_status > 0 || (m_known && m_known->getDomain() == "curl")) {
        add("httpStatusLine", request.getHTTPStatusLine());
        if (request.getResponseCodeDomain() == "http") {
            add("httpMethod", request.getHTTPMethod());
        }
        add("url", request.getURL());
    }
}

String CErrorReport::getMessage() const {
    return withoutLogins(m_error, m_known ? m_known->getMessage() : String::fromUTF8Lossy(m_error.what()));
}

String CErrorReport::withoutLogins(const std::exception& error, const String& message) const {
    String text = withoutProxyLogin(message);
    const String url = m_facts.lookup("url");
    text.replaceAll(url, redactURL(url));
    // The program's own messages contain names of files and objects, in which ":" and "@" have no meaning.
    return dynamic_cast<const CCURLError*>(&error) ? redactURLs(text) : text;
}

String CErrorReport::getText() const {
    String text = printable(getMessage());
    // For an error of the domain "http" the response code is the same as the code.
    const bool isTold = m_known && m_known->getDomain() == "http" && m_facts.has("responseCode");
    if (m_known && !m_known->getDomain().isEmpty() && m_known->getCode() != -1 && !isTold) {
        text += makeFactLine(m_known->getDomain() == "curl" ? String("libcurl code")
                                                            : m_known->getDomain() + " code",
                             String::fromInt(m_known->getCode()));
    }
    for (const auto& [property, label] : labels) {
        if (const String value = m_facts.lookup(property); !value.isEmpty()) {
            text += makeFactLine(label, property == std::string_view("url") ? redactURL(value) : value);
        }
    }
    for (const auto& [property, value] : m_facts.getEntries()) {
        if (!isLabelled(property) && property != "responseCodeDomain") {
            text += makeFactLine(property, value);
        }
    }
    if (m_known && m_known->getInnerError()) {
        const CError& cause = *m_known->getInnerError();
        text += makeFactLine("cause", withoutLogins(cause, cause.getMessage()));
    }
    if (const String hint = getHint(); !hint.isEmpty()) {
        text += makeFactLine("what you can do", hint);
    }
    return text;
}

String CErrorReport::getLine() const {
    const String message = printable(getMessage());
    if (const String reply = m_facts.lookup("serverMessage"); m_ftpReply > 0 && !reply.isEmpty()) {
        return message + "; the server says: " + printable(reply);
    }
    return m_s3Code.isEmpty() && m_status > 0 && message.find("response code") == String::npos
               ? message + " (status " + String::fromInt(m_status) + ")"
               : message;
}

ExitCode CErrorReport::getExitCode() const {
    if (dynamic_cast<const CInvalidArgError*>(&m_error)) {
        return ExitCode::Usage;
    }
    if (isMissing()) {
        return ExitCode::NotFound;
    }
    return isLoginRefused() || isAccessDenied() ? ExitCode::RefusedLogin : ExitCode::Failed;
}

bool CErrorReport::isMissing() const {
    return m_status == 404 || m_s3Code == "NoSuchKey" || m_s3Code == "NoSuchBucket" ||
           dynamic_cast<const CMissingError*>(&m_error) ||
           (m_known && m_known->getDomain() == "curl" && m_known->getCode() == CURLE_REMOTE_FILE_NOT_FOUND);
}

bool CErrorReport::isHopeless() const {
    return isConnectionRefused() || isNetworkOrServiceDownError(m_error) || m_s3Code == "NoSuchBucket" ||
           isLoginRefused();
}

bool CErrorReport::isRedirect() const {
    const int code = CCURLError::getResponseCode(m_facts);
    return CCURLError::getResponseCodeDomain(m_facts) == "http" && code >= 300 && code <= 399;
}

bool CErrorReport::isAccessDenied() const {
    return m_status == 403 || m_s3Code == "AccessDenied";
}

// A proxy refuses a tunnel before the server has answered anything.
bool CErrorReport::isProxyLoginMissing() const {
    const bool isTunnelRefused = m_known && m_known->getDomain() == "curl" &&
                                 m_known->getCode() == CURLE_RECV_ERROR &&
                                 m_known->getMessage().find("CONNECT") != String::npos;
    return m_status == statusProxyLoginMissing ||
           (isTunnelRefused && m_known->getMessage().find(" 407") != String::npos);
}

// It matters whether a login has worked before. At the first login there is only the text of the server.
bool CErrorReport::isConnectionRefused() const {
    if (dynamic_cast<const CRefusedConnectionError*>(&m_error) || m_ftpReply == ftpServiceNotAvailable) {
        return true;
    }
    const String reply = m_facts.lookup("serverMessage").toLower();
    return m_ftpReply == ftpNotLoggedIn &&
           (reply.find("too many") != String::npos || reply.find("maximum") != String::npos);
}

bool CErrorReport::isLoginRefused() const {
    if (m_mail) {
        return m_mail->isLoginRefused();
    }
    if (isConnectionRefused()) {
        return false;
    }
    return m_status == 401 || isProxyLoginMissing() || m_s3Code == "InvalidAccessKeyId" ||
           m_s3Code == "SignatureDoesNotMatch" || m_s3Code == "RequestTimeTooSkewed" ||
           (m_known && m_known->getDomain() == "curl" && m_known->getCode() == CURLE_LOGIN_DENIED) ||
           m_ftpReply == ftpNotLoggedIn;
}

String CErrorReport::getHintForFTP() const {
    if (isConnectionRefused()) {
        return getHintForRefusedConnection();
    }
    if (isLoginRefused()) {
        return "Check VEXIL_FTP_USER and VEXIL_FTP_PASSWORD, or the file of --credentials.";
    }
    const bool isTLSRefused = m_known->getDomain() == "curl" && m_known->getCode() == CURLE_USE_SSL_FAILED;
    if (m_ftpReply == 452 || m_ftpReply == 552) {
        return "There is no room left on the server, or this user has reached a quota. Make room there.";
    }
    if ((m_ftpReply == 500 || m_ftpReply == 502) && m_known->getDomain() == "curl" && !isTLSRefused) {
        return "The server does not know the command. "
               "Without MLST and MLSD (RFC 3659) "
               "only get, put, backup, mkdir, rm, rmdir and mv work with it.";
    }
    if (isMissing()) {
        return "List the directory with: vexil ftp ls DIRECTORY";
    }
    if (m_known->getCode() == CURLE_SSL_CONNECT_ERROR && !isBrokenDataHandshake(*m_known)) {
        return String();
    }
    return m_known->getDomain() == "curl" ? getHintForFTPTransfer(m_known->getCode()) : String();
}

String CErrorReport::getHintForRefusedConnection() {
    return "The server accepts no further connection for now. "
           "Try again later, with fewer --jobs, or end other programs that use it.";
}

String CErrorReport::getHintForMail() const {
    // A refusal is enough; libcurl's code would point to a lost connection.
    const bool isRefused = m_facts.has("responseCode");
    return isRefused || !m_mail->getAdvice().isEmpty() ? m_mail->getAdvice()
                                                       : getHintForCurl(m_mail->getCode());
}

String CErrorReport::getHint() const {
    if (m_s3Code == "RequestTimeTooSkewed") {
        return "Set this computer's clock: it differs too much from the server's.";
    }
    if (m_s3Code == "NoSuchBucket") {
        return "Check the bucket's name, or make it with: vexil s3 mb BUCKET";
    }
    if (m_s3Code == "NoSuchKey") {
        return "List the bucket with: vexil s3 ls BUCKET";
    }
    if (m_s3Code == "InvalidAccessKeyId" || m_s3Code == "SignatureDoesNotMatch") {
        return "Check VEXIL_S3_ACCESS_KEY and VEXIL_S3_SECRET_KEY, or the file of --credentials.";
    }
    if (m_s3Code == "AccessDenied") {
        return "The owner of these keys is not allowed to do that. "
               "Check the keys, and the rights on the bucket.";
    }
    if (m_s3Code == "PermanentRedirect" || m_s3Code == "TemporaryRedirect") {
        return "The bucket is in another region: give that region's server with --endpoint.";
    }
    if (m_mail) {
        return getHintForMail();
    }
    if (m_ftpReply > 0 || isConnectionRefused()) {
        return getHintForFTP();
    }
    if (isProxyLoginMissing()) {
        return "The proxy requires a login: write it as http://USER:PASSWORD@HOST:PORT. "
               "Use https_proxy or http_proxy in the environment rather than --proxy, "
               "which other users of the computer can read.";
    }
    if (isLoginRefused() || isAccessDenied()) {
        return "The server requires other credentials for this.";
    }
    if (m_status == 404) {
        return "Check the name for typing errors.";
    }
    if (m_known && m_known->getDomain() == "curl" && !isRedirect()) {
        return getHintForCurl(m_known->getCode());
    }
    if (m_known && m_known->getDomain() == "system") {
        return getHintForSystem(m_known->getCode());
    }
    return String();
}

}  // namespace vexil::app

// The engine for many transfers against servers whose replies come in pieces, early, late or not at all: the
// results are those of the automatic engine, and no transfer waits for the engine's look at all transfers.
#include "tests/async/AsyncTestSupport.h"
#include "tests/async/SlowRelay.h"
#include "tests/async/WithheldLooks.h"
#include "tests/mail/SMTPPeer.h"
#include "tests/support/ScriptedPeer.h"

#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using namespace vexil_test;
using testing::IsEmpty;
using vexil::AsyncEngine;
using vexil::CAsyncNetRequestManager;
using vexil::CNetStringList;

constexpr std::size_t nowhere = std::numeric_limits<std::size_t>::max();

/// What happens to the replies of a server.
struct Fault {
    enum class Kind {
        None,
        Pause,           ///< the server waits
        PauseTransfers,  ///< and meanwhile the transfers are paused
        Close,
    };
    Kind kind = Kind::None;
    std::size_t at = nowhere;  ///< how many bytes of all replies come before it
};

/// The script of a connection whose replies a fault interrupts.
class FaultyScript {
public:
    FaultyScript(ConnectionScript script, const Fault& fault) : m_script(std::move(script)), m_fault(fault) {
        m_script.clientMayLeave();
    }

    FaultyScript& request() {
        return step([&] { m_script.expectRequest(); });
    }
    FaultyScript& head() {
        return step([&] { m_script.expectHead(); });
    }
    FaultyScript& bytes(std::size_t count) {
        return step([&] { m_script.expectBytes(count); });
    }
    FaultyScript& line() {
        return step([&] { m_script.expectLine(); });
    }
    FaultyScript& pause() {
        return step([&] { m_script.pause(); });
    }
    FaultyScript& close() {
        step([&] { m_script.close(); });
        m_hasEnded = true;
        return *this;
    }
    FaultyScript& readUntilClose() {
        return step([&] { m_script.readUntilClose(); });
    }
    FaultyScript& reply(const std::string& text) {
        const std::size_t end = m_sent + text.size();
        if (m_fault.kind != Fault::Kind::None && m_sent <= m_fault.at && m_fault.at < end && !m_hasEnded) {
            const std::size_t size = m_fault.at - m_sent;
            step([&] { m_script.reply(text.substr(0, size)); });
            pause();
            if (m_fault.kind == Fault::Kind::Close) {
                close();
            } else {
                step([&] { m_script.reply(text.substr(size)); });
            }
        } else {
            step([&] { m_script.reply(text); });
        }
        m_sent = end;
        return *this;
    }
    /// Waits for a command and replies to it.
    FaultyScript& exchange(const std::string& text) { return line().reply(text + "\r\n"); }

    std::size_t sent() const { return m_sent; }

private:
    template <class Step>
    FaultyScript& step(const Step& step) {
        if (!m_hasEnded) {
            step();
        }
        return *this;
    }

    ConnectionScript m_script;
    const Fault m_fault;
    std::size_t m_sent = 0;
    bool m_hasEnded = false;
};

/// The servers of one run.
struct Servers {
    ScriptedPeer control;
    ScriptedPeer data;

    // With leading zeros: their lengths are the same in each run.
    std::string dataPort() const { return padded(data.port(), 5); }
    std::string dataAddress() const {
        return "127,0,0,1," + padded(data.port() / 256, 3) + "," + padded(data.port() % 256, 3);
    }
    static std::string padded(int number, std::size_t size) {
        const std::string digits = std::to_string(number);
        return std::string(size - digits.size(), '0') + digits;
    }
};

/// A dialogue, and the transfers that have it, one after the other.
struct Scenario {
    std::string name;
    std::function<void(Servers&, FaultyScript&)> play;
    std::function<void(Servers&, CNetRequest&, int number)> prepare;
    int count = 1;
    /// Faults before this many bytes of the replies are those of another scenario.
    std::size_t firstFault = 0;
    std::string result = "ok";  ///< without a fault
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

// ---- HTTP

void get(Servers& servers, CNetRequest& request, int number) {
    request.setURL(String::fromUTF8(servers.control.url("/" + std::to_string(number))));
}

void put(Servers& servers, CNetRequest& request, int) {
    request.setURL(String::fromUTF8(servers.control.url("/put")));
    request.setUpload(true);
    request.setSendDataAsUTF8("some bytes");
}

const std::string found = answerOf("HTTP/1.1 200 OK", "hello");

const std::vector<Scenario> httpScenarios = {
    {"Get", [](Servers&, FaultyScript& s) { s.request().reply(found); }, get},
    {"GetKept", [](Servers&, FaultyScript& s) { s.request().reply(found).request().reply(found); }, get, 2},
    {"Chunked",
     [](Servers&, FaultyScript& s) {
         s.request().reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "5\r\nhello\r\n3;x=y\r\n, y\r\n0\r\nAfter: all\r\n\r\n");
     },
     get},
    {"UntilClose",
     [](Servers&, FaultyScript& s) { s.request().reply("HTTP/1.1 200 OK\r\n\r\nhello").close(); }, get},
    {"Put",
     [](Servers&, FaultyScript& s) {
         s.head().reply("HTTP/1.1 100 Continue\r\n\r\n").bytes(10).reply(answerOf("HTTP/1.1 200 OK", ""));
     },
     put},
    {"PutRefused",
     [](Servers&, FaultyScript& s) { s.head().reply(answerOf("HTTP/1.1 403 Forbidden", "no")); }, put, 1, 0,
     "curl 22"},
    {"Redirect",
     [](Servers&, FaultyScript& s) {
         s.request()
             .reply("HTTP/1.1 302 Found\r\nLocation: /there\r\nContent-Length: 3\r\n\r\nyes")
             .request()
             .reply(found);
     },
     get},
    {"Login",
     [](Servers&, FaultyScript& s) {
         s.request()
             .reply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", "
                    "qop=\"auth\"\r\nContent-Length: 2\r\n\r\nno")
             .request()
             .reply(found);
     },
     [](Servers& servers, CNetRequest& request, int number) {
         get(servers, request, number);
         request.setUserName("tester");
         request.setUserPassword("secret");
         request.setHTTPAuthMethods(CURLAUTH_DIGEST);
     }},
};

// ---- FTP

/// The replies to the login. Their size is that of "220-Ready" to "are" with the line ends.
FaultyScript& logIn(FaultyScript& s) {
    return s.reply("220-Ready\r\n220 for you\r\n")
        .exchange("331 Password")
        .exchange("230 In")
        .exchange("257 \"/\" is where you are");
}

constexpr std::size_t loginSize = 72;

std::string extended(const Servers& servers) {
    return "229 Passive (|||" + servers.dataPort() + "|)";
}

/// One for all runs.
const std::string closedDataPort = Servers::padded(ScriptedPeer::closedPort(), 5);

void download(Servers& servers, CNetRequest& request, int number) {
    request.setURL(
        String::fromUTF8("ftp://tester:secret@127.0.0.1:" + std::to_string(servers.control.port()) + "/file" +
                         std::to_string(number)));
}

void upload(Servers& servers, CNetRequest& request, int number) {
    download(servers, request, number);
    request.setUpload(true);
    request.setSendDataAsUTF8("some bytes");
}

/// The script of a data connection that sends a file.
void sendFile(Servers& servers, bool isLate = false) {
    ConnectionScript script = servers.data.onConnection().clientMayLeave();
    if (isLate) {
        script.pause();
    }
    script.reply("the file").close();
}

void receiveFile(Servers& servers, bool isLate = false) {
    ConnectionScript script = servers.data.onConnection().clientMayLeave();
    if (isLate) {
        script.pause();
    }
    script.readUntilClose();
}

FaultyScript& beginDownload(Servers& servers, FaultyScript& s) {
    return logIn(s).exchange(extended(servers)).exchange("200 Binary").exchange("213 8");
}

const std::vector<Scenario> ftpScenarios = {
    {"Download",
     [](Servers& servers, FaultyScript& s) {
         sendFile(servers);
         beginDownload(servers, s).exchange("150 Here").reply("226 Sent\r\n").exchange("221 Bye");
     },
     download},
    {"DownloadDataLate",
     [](Servers& servers, FaultyScript& s) {
         sendFile(servers, true);
         beginDownload(servers, s).exchange("150 Here").reply("226 Sent\r\n").exchange("221 Bye");
     },
     download, 1, loginSize},
    {"DownloadRepliesTogether",
     [](Servers& servers, FaultyScript& s) {
         sendFile(servers);
         beginDownload(servers, s).exchange("150 Here\r\n226 Sent").exchange("221 Bye");
     },
     download, 1, loginSize},
    {"DownloadRepliesTogetherDataLate",
     [](Servers& servers, FaultyScript& s) {
         sendFile(servers, true);
         beginDownload(servers, s).exchange("150 Here\r\n226 Sent").exchange("221 Bye");
     },
     download, 1, loginSize},
    {"DownloadTwice",
     [](Servers& servers, FaultyScript& s) {
         sendFile(servers);
         sendFile(servers);
         beginDownload(servers, s)
             .exchange("150 Here")
             .reply("226 Sent\r\n")
             .exchange(extended(servers))
             .exchange("213 8")
             .exchange("150 Here")
             .reply("226 Sent\r\n")
             .exchange("221 Bye");
     },
     download, 2, loginSize},
    {"DownloadByOldPassiveMode",
     [](Servers& servers, FaultyScript& s) {
         sendFile(servers);
         logIn(s)
             .exchange("500 What?")
             .exchange("227 Passive (" + servers.dataAddress() + ")")
             .exchange("200 Binary")
             .exchange("213 8")
             .exchange("150 Here")
             .reply("226 Sent\r\n")
             .exchange("221 Bye");
     },
     download, 1, loginSize},
    {"DownloadDataRefused",
     [](Servers& servers, FaultyScript& s) {
         sendFile(servers);
         logIn(s)
             .exchange("229 Passive (|||" + closedDataPort + "|)")
             .exchange("227 Passive (" + servers.dataAddress() + ")")
             .exchange("200 Binary")
             .exchange("213 8")
             .exchange("150 Here")
             .reply("226 Sent\r\n")
             .exchange("221 Bye");
     },
     download, 1, loginSize},
    {"DownloadMissing",
     [](Servers& servers, FaultyScript& s) {
         servers.data.onConnection().clientMayLeave().waitForClose();
         logIn(s)
             .exchange(extended(servers))
             .exchange("200 Binary")
             .exchange("550 No")
             .exchange("550 No")
             .exchange("221 Bye");
     },
     download, 1, loginSize, "curl 78"},
    {"List",
     [](Servers& servers, FaultyScript& s) {
         sendFile(servers);
         logIn(s)
             .exchange(extended(servers))
             .exchange("200 Text")
             .exchange("150 Here")
             .reply("226 Sent\r\n")
             .exchange("221 Bye");
     },
     [](Servers& servers, CNetRequest& request, int) {
         request.setURL(String::fromUTF8(
             "ftp://tester:secret@127.0.0.1:" + std::to_string(servers.control.port()) + "/"));
     },
     1, loginSize},
    {"Upload",
     [](Servers& servers, FaultyScript& s) {
         receiveFile(servers);
         logIn(s)
             .exchange(extended(servers))
             .exchange("200 Binary")
             .exchange("150 Send")
             .reply("226 Stored\r\n")
             .exchange("221 Bye");
     },
     upload, 1, loginSize},
    {"UploadDataLate",
     [](Servers& servers, FaultyScript& s) {
         receiveFile(servers, true);
         logIn(s)
             .exchange(extended(servers))
             .exchange("200 Binary")
             .exchange("150 Send")
             .reply("226 Stored\r\n")
             .exchange("221 Bye");
     },
     upload, 1, loginSize},
    {"UploadWithCommands",
     [](Servers& servers, FaultyScript& s) {
         receiveFile(servers);
         logIn(s)
             .exchange(extended(servers))
             .exchange("200 Binary")
             .exchange("250 Before")
             .exchange("150 Send")
             .reply("226 Stored\r\n")
             .exchange("250 After")
             .exchange("221 Bye");
     },
     [](Servers& servers, CNetRequest& request, int number) {
         upload(servers, request, number);
         const P<CNetStringList> before = new CNetStringList;
         before->add("RNFR x");
         request.setFTPCustomPreCommands(before);
         const P<CNetStringList> after = new CNetStringList;
         after->add("DELE x");
         request.setFTPCustomPostCommands(after);
     },
     1, loginSize},
};

// ---- SMTP

const std::vector<Scenario> smtpScenarios = {
    {"Mail",
     [](Servers&, FaultyScript& s) {
         s.reply("220-Ready\r\n220 for you\r\n")
             .exchange("250-Hello\r\n250-8BITMIME\r\n250 SIZE")
             .exchange("250 From")
             .exchange("250 To")
             .exchange("354 Go")
             .line()
             .exchange("250 Taken")
             .exchange("221 Bye");
     },
     [](Servers& servers, CNetRequest& request, int) {
         const P<CNetStringList> recipients = new CNetStringList;
         recipients->add("b@x");
         request.setURL(String::fromUTF8("smtp://127.0.0.1:" + std::to_string(servers.control.port())));
         request.setUpload(true);
         request.setOptionString(CURLOPT_MAIL_FROM, "a@x");
         request.setMailRecipients(recipients);
         request.setSendDataAsUTF8("text\r\n");
     }},
};

// ---- a run

void passTime(CAsyncNetRequestManager& manager, int passes) {
    for (int i = 0; i < passes; ++i) {
        manager.waitForEvents(1);
        manager.handleEvents(nullptr);
    }
}

/// The error or "ok", the status, the reply lines and the body.
std::string resultOf(OpenRequest& request) {
    std::string text = "ok";
    try {
        request.checkAsyncResult();
    } catch (const CError& error) {
        text = error.getDomain().toUTF8() + " " + std::to_string(error.getCode());
    }
    text += ", " + std::to_string(request.getResponseCode()) + ", ";
    for (const std::string& line : linesOf(request.getResponseInfo())) {
        text += line;
    }
    return text + bodyOf(request);
}

void prepareForEngine(CNetRequest& request) {
    request.setProxy("");
    // Otherwise libcurl itself looks at each transfer once a second.
    request.setLowSpeedLimit(0, zet::CTimeSpan());
}

/// Lets the servers continue while libcurl waits for them itself: after a file of FTP it waits for the last
/// reply, whatever the engine.
class Helper {
public:
    explicit Helper(Servers& servers) : m_servers(servers), m_thread([this] { run(); }) {}
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() {
        {
            const std::lock_guard lock(m_mutex);
            m_hasEnded = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    /// The driver has not stopped within libcurl.
    void notePass() {
        const std::lock_guard lock(m_mutex);
        ++m_passes;
    }

private:
    void run() {
        using namespace std::chrono_literals;
        std::unique_lock lock(m_mutex);
        int before = -1;
        while (!m_changed.wait_for(lock, 10ms, [this] { return m_hasEnded; })) {
            if (m_passes == before && m_servers.control.waitUntilPaused(1, 0ms)) {
                m_servers.control.release();
            }
            before = m_passes;
        }
    }

    Servers& m_servers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_passes = 0;
    bool m_hasEnded = false;
    std::thread m_thread;  // last: it uses the others
};

/// Drives one transfer to its end. Each time the servers wait, the transfer first does all that it can.
void runOne(CAsyncNetRequestManager& manager, OpenRequest& request, Servers& servers, Helper& helper,
            bool pausesTransfers, const std::string& what) {
    using namespace std::chrono_literals;
    manager.addRequest(&request);
    auto limit = std::chrono::steady_clock::now() + 5s;
    bool isLate = false;
    while (!request.isAsyncDone()) {
        if (std::chrono::steady_clock::now() > limit && !std::exchange(isLate, true)) {
            // On a busy machine the helper and this thread may count one pause for two. It is not for the
            // engine: a server that does not wait is not changed by this.
            servers.control.release();
            servers.data.release();
            limit += 20s;
        }
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << what << ": nothing continues the transfer";
            manager.removeRequest(&request);
            return;
        }
        passTime(manager, 1);
        helper.notePass();
        for (ScriptedPeer* const peer : {&servers.control, &servers.data}) {
            if (peer->waitUntilPaused(1, 0ms)) {
                passTime(manager, 2);
                manager.setPaused(pausesTransfers);
                passTime(manager, pausesTransfers ? 2 : 0);
                peer->release();
                passTime(manager, pausesTransfers ? 2 : 0);
                manager.setPaused(false);
                break;
            }
        }
    }
}

/// \param total [out] how many bytes the server sends without a fault
std::string run(const Scenario& scenario, AsyncEngine engine, const Fault& fault,
                std::size_t* total = nullptr) {
    const std::string what = scenario.name + ", " + std::to_string(fault.at);
    Servers servers;
    FaultyScript script(servers.control.onConnection(), fault);
    scenario.play(servers, script);
    if (total) {
        *total = script.sent();
    }
    if (fault.kind != Fault::Kind::None) {
        // libcurl may connect once more.
        for (int i = 0; i < 5; ++i) {
            servers.control.onConnection().clientMayLeave().close();
        }
    }
    std::string results;
    {
        Helper helper(servers);
        CAsyncNetRequestManager manager;
        manager.setEngine(engine);
        const WithheldLooks looks;
        for (int i = 0; i < scenario.count; ++i) {
            const P<OpenRequest> request = new OpenRequest;
            prepareForEngine(*request);
            scenario.prepare(servers, *request, i);
            runOne(manager, *request, servers, helper, fault.kind == Fault::Kind::PauseTransfers, what);
            results += resultOf(*request) + "\n";
        }
    }
    // The ports differ from run to run.
    for (const std::string& port : {servers.dataPort(), servers.dataAddress()}) {
        for (std::size_t at = results.find(port); at != std::string::npos; at = results.find(port)) {
            results.replace(at, port.size(), "PORT");
        }
    }
    return results;
}

class AsyncEngineSweepTest : public testing::TestWithParam<Scenario> {
protected:
    void sweep(Fault::Kind kind) {
        std::size_t total = 0;
        const std::string whole = run(GetParam(), AsyncEngine::Automatic, {}, &total);
        EXPECT_EQ(whole.substr(0, whole.find(',')), GetParam().result);
        EXPECT_EQ(run(GetParam(), AsyncEngine::Sockets, {}), whole);
        // Each byte would take a minute.
        const std::size_t step = kind != Fault::Kind::Pause ? 6 : GetParam().firstFault > 0 ? 3 : 1;
        for (std::size_t at = GetParam().firstFault; at < total && !HasFailure(); at += step) {
            const Fault fault{kind, at};
            if (kind == Fault::Kind::PauseTransfers) {
                EXPECT_TRUE(isTheSameWithAPause(whole, fault)) << at << " of " << total;
                continue;
            }
            const std::string expected =
                kind == Fault::Kind::Pause ? whole : run(GetParam(), AsyncEngine::Automatic, fault);
            EXPECT_EQ(run(GetParam(), AsyncEngine::Sockets, fault), expected) << at << " of " << total;
        }
    }
    /// libcurl drops replies that come during a pause if the transfer fails. Whether they come before it is a
    /// matter of time, also with the default engine.
    static bool isTheSameWithAPause(const std::string& whole, const Fault& fault) {
        std::string expected;
        std::string result;
        for (int attempt = 0; attempt < 3; ++attempt) {
            expected = run(GetParam(), AsyncEngine::Automatic, fault);
            result = run(GetParam(), AsyncEngine::Sockets, fault);
            if (result == expected || result == whole) {
                return true;
            }
        }
        ADD_FAILURE() << result << "instead of\n" << expected;
        return false;
    }
};

TEST_P(AsyncEngineSweepTest, RepliesInTwoPiecesMakeNoDifference) {
    sweep(Fault::Kind::Pause);
}

TEST_P(AsyncEngineSweepTest, APauseOfTheTransfersMakesNoDifference) {
    sweep(Fault::Kind::PauseTransfers);
}

TEST_P(AsyncEngineSweepTest, AConnectionThatEndsMakesNoDifference) {
    sweep(Fault::Kind::Close);
}

std::string nameOfScenario(const testing::TestParamInfo<Scenario>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(HTTP, AsyncEngineSweepTest, testing::ValuesIn(httpScenarios), nameOfScenario);
INSTANTIATE_TEST_SUITE_P(FTP, AsyncEngineSweepTest, testing::ValuesIn(ftpScenarios), nameOfScenario);
INSTANTIATE_TEST_SUITE_P(SMTP, AsyncEngineSweepTest, testing::ValuesIn(smtpScenarios), nameOfScenario);

// ---- TLS

struct Encrypted {
    std::string scheme;
    SMTPPeer::Security security;
};

constexpr auto implicit = SMTPPeer::Security::Implicit;
const Encrypted encrypted[] = {
    {"smtp", SMTPPeer::Security::None}, {"smtps", implicit}, {"ftps", implicit}, {"https", implicit}};

/// A peer that has only one line for each line of the client.
void teach(SMTPPeer& peer, const std::string& scheme) {
    if (scheme == "ftps") {
        peer.setReply("USER", "331 password?\r\n");
        peer.setReply("PASS", "230-welcome\r\n230 here\r\n");
        peer.setReply("PWD", "257 \"/\"\r\n");
    } else if (scheme == "https") {
        for (const char* const silent : {"", "Host:", "User-Agent:", "Accept:"}) {
            peer.setReply(silent, "");
        }
        peer.setReply("GET", answerOf("HTTP/1.1 200 OK", std::string(20000, 'b')));
    }
}

/// \param cut  after how many bytes of its replies the server closes the connection
/// \param replyBytes [out] how many it has sent; may be null
std::string runEncrypted(const Encrypted& kind, AsyncEngine engine, std::size_t cut = SMTPPeer::unlimited,
                         std::size_t* replyBytes = nullptr) {
    SMTPPeer peer(kind.security, {"STARTTLS"});
    teach(peer, kind.scheme);
    peer.cutAfter(cut);
    const SlowRelay relay(static_cast<std::uint16_t>(peer.port()));
    const int port = cut == SMTPPeer::unlimited ? relay.port() : peer.port();
    const P<OpenRequest> request = new OpenRequest;
    prepareForEngine(*request);
    request->setURL(String::fromUTF8(kind.scheme + "://127.0.0.1:" + std::to_string(port) + "/"));
    request->setFTPUseSSL(CURLUSESSL_ALL);
    request->setSSLVerifyPeer(false);
    request->setOptionInt(CURLOPT_SSL_VERIFYHOST, 0);
    if (kind.scheme.starts_with("smtp")) {
        const P<CNetStringList> recipients = new CNetStringList;
        recipients->add("b@x");
        request->setUpload(true);
        request->setOptionString(CURLOPT_MAIL_FROM, "a@x");
        request->setMailRecipients(recipients);
        request->setSendDataAsUTF8("text\r\n");
    } else if (kind.scheme == "ftps") {
        request->setOptionInt(CURLOPT_NOBODY, 1);
    }
    CAsyncNetRequestManager manager;
    manager.setEngine(engine);
    const WithheldLooks looks;
    manager.addRequest(request);
    EXPECT_TRUE(driveUntil(manager, [&] { return request->isAsyncDone(); })) << kind.scheme << ", " << cut;
    if (replyBytes) {
        *replyBytes = peer.replyBytes(0);
    }
    return resultOf(*request);
}

TEST(AsyncEngineTLSSweepTest, BytesThatComeOneByOneMakeNoDifference) {
    for (const Encrypted& kind : encrypted) {
        const std::string expected = runEncrypted(kind, AsyncEngine::Automatic);
        EXPECT_EQ(expected.substr(0, 3), "ok,") << kind.scheme << ": " << expected;
        EXPECT_EQ(runEncrypted(kind, AsyncEngine::Sockets), expected) << kind.scheme;
    }
}

/// Without the code and the status: they depend on whether the end comes together with the beginning of a
/// reply, and as a reset if the server has not read all.
std::string whatCame(const std::string& result) {
    const std::string lines = result.substr(result.find(", ", result.find(", ") + 2));
    return (result.starts_with("ok,") ? "ok" : "failed") + lines;
}

TEST(AsyncEngineTLSSweepTest, AConnectionThatEndsMakesNoDifference) {
    for (const Encrypted& kind : encrypted) {
        std::size_t total = 0;
        (void)runEncrypted(kind, AsyncEngine::Automatic, SMTPPeer::unlimited, &total);
        for (std::size_t cut = 0; cut < total && !testing::Test::HasFailure(); cut += 1 + total / 15) {
            EXPECT_EQ(whatCame(runEncrypted(kind, AsyncEngine::Sockets, cut)),
                      whatCame(runEncrypted(kind, AsyncEngine::Automatic, cut)))
                << kind.scheme << ", " << cut << " of " << total;
        }
    }
}

// ---- many transfers

TEST(AsyncEngineOrderTest, EndsAreToldInTheOrderOfTheirReplies) {
    const std::vector<int> order = {3, 0, 4, 1, 2};
    for (const AsyncEngine engine : {AsyncEngine::Automatic, AsyncEngine::Sockets}) {
        Servers servers;
        CAsyncNetRequestManager manager;
        manager.setEngine(engine);
        servers.control.setDefaultReply(found);
        std::vector<P<OpenRequest>> requests;
        for (std::size_t i = 0; i < order.size(); ++i) {
            servers.control.onConnection().expectRequest().pause(std::to_string(i)).reply(found);
            requests.push_back(makeRequest(servers.control.url()));
            manager.addRequest(requests.back());
            // One after the other: each connection has its own script.
            ASSERT_TRUE(driveUntil(manager, [&] { return servers.control.requests().size() == i + 1; }));
        }
        vexil::TArray<P<CNetRequest>> finished;
        for (const int next : order) {
            const std::size_t before = finished.size();
            servers.control.release(std::to_string(next));
            while (finished.size() == before) {
                manager.waitForEvents(-1);
                manager.handleEvents(&finished);
            }
            EXPECT_EQ(finished.back().get(), requests[static_cast<std::size_t>(next)].get());
        }
    }
}

}  // namespace

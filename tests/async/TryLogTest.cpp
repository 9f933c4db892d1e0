// The record of all tries, and the metrics, of a queue.
#include "vexil/net/TryLog.h"

#include "tests/support/ScriptedPeer.h"
#include "vexil/async/TransferPolicy.h"
#include "vexil/async/TransferQueue.h"
#include "vexil/net/CURLError.h"
#include "vexil/net/ErrorClassification.h"
#include "vexil/net/TransferMetrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexil {

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using vexil_test::RecordedRequest;
using vexil_test::ScriptedPeer;

const std::string good = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngood";
const std::string busy = "HTTP/1.1 503 Busy\r\nContent-Length: 8\r\n\r\nToo\r\nbig";
const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

/// Keeps what it is told.
class CRecordedJob : public virtual CBase, public ITransferJob, private ITransfer {
public:
    explicit CRecordedJob(const std::string& url) : m_url(url) {}
    ~CRecordedJob() override = default;

    ITransfer& getTransfer() override { return *this; }
    void onSuccess(CNetRequest&) override {
        events.emplace_back("success");
        if (throwsAtSuccess) {
            throw CError("The job is ill.");
        }
    }
    void onFailure(const CError& failure) override {
        events.emplace_back("failure");
        error = failure.clone();
    }
    void onTries(const CTryLog& log) override {
        events.emplace_back("tries");
        tries = log;
    }

    std::function<void(CNetRequest&)> onPrepare = [](CNetRequest&) {};
    bool throwsAtSuccess = false;
    int furtherRequests = 0;
    int otherWays = 0;
    std::vector<std::string> events;
    CTryLog tries;
    P<CError> error;

private:
    void prepare(CNetRequest& request) override {
        request.setProxy("");
        request.setURL(String::fromUTF8(m_url));
        onPrepare(request);
    }
    void checkResponse(CNetRequest&) override {}
    bool isComplete() const override { return m_requests++ >= furtherRequests; }
    bool canFallBack(CNetRequest&, const CError&) override { return otherWays-- > 0; }

    std::string m_url;
    mutable int m_requests = 0;
};

class TryLogTest : public testing::Test {
protected:
    /// The first requests get this response, all others the good one.
    void failFirst(int count, const std::string& response) {
        m_peer.setDefaultReply([this, count, response](const RecordedRequest&) {
            return ++m_requests <= count ? response : good;
        });
    }
    P<CRecordedJob> run(const P<CRecordedJob>& job, bool records = true,
                        ITransferMetrics* metrics = nullptr) {
        CTransferQueue queue(m_policy, 1);
        queue.setRecordsTries(records);
        queue.setMetrics(metrics);
        queue.start(job);
        queue.finish();
        return job;
    }
    P<CRecordedJob> makeJob() const { return make<CRecordedJob>(m_peer.url("/file")); }

    ScriptedPeer m_peer;
    int m_requests = 0;
    const P<CTransferPolicy> m_policy =
        new CTransferPolicy({.maxRetries = 2, .randomShare = 0, .pauseFactor = 0.01});
};

TEST_F(TryLogTest, TellsAllTriesAfterASuccess) {
    failFirst(2, busy);
    const zet::CTime before = zet::CTime::now();
    const P<CRecordedJob> job = run(makeJob());
    const zet::CTime after = zet::CTime::now();
    EXPECT_THAT(job->events, ElementsAre("tries", "success"));
    const auto& tries = job->tries.getTries();
    ASSERT_EQ(tries.size(), 3u);
    zet::CTime last = before;
    for (int i = 0; i < 3; ++i) {
        const CTryRecord& record = tries[static_cast<std::size_t>(i)];
        EXPECT_EQ(record.number, i + 1);
        EXPECT_EQ(record.hasFailed, i < 2);
        EXPECT_EQ(record.curlCode, i < 2 ? CURLE_HTTP_RETURNED_ERROR : CURLE_OK);
        EXPECT_EQ(record.status, i < 2 ? 503 : 200);
        EXPECT_EQ(record.message, i < 2 ? "Too  big" : "");
        EXPECT_EQ(record.pause, (std::vector{2ms, 4ms, 0ms})[static_cast<std::size_t>(i)]);
        EXPECT_GE(record.start, last);
        EXPECT_GT(record.duration, 0us);
        EXPECT_LT(record.duration, 10s);
        last = record.start;
    }
    EXPECT_LE(last, after);
    EXPECT_EQ(tries[2].downloadedBytes, 4);
}

TEST_F(TryLogTest, IsAttachedToTheErrorOfItsType) {
    m_peer.setDefaultReply(busy);
    const P<CRecordedJob> job = run(makeJob());
    EXPECT_THAT(job->events, ElementsAre("tries", "failure"));
    ASSERT_TRUE(job->error);
    EXPECT_NE(dynamic_cast<const CCURLError*>(job->error.get()), nullptr);
    EXPECT_EQ(job->error->getKind(), ErrorKind::Unavailable);
    EXPECT_THAT(job->error->what(), HasSubstr("503"));
    const CTryLog tries = CTryLog::fromError(*job->error);
    ASSERT_EQ(tries.getTries().size(), 3u);
    EXPECT_EQ(tries.toText(), job->tries.toText());
    EXPECT_EQ(tries.getTries()[0].pause, 2ms);
    EXPECT_EQ(tries.getTries()[2].start, job->tries.getTries()[2].start);
    EXPECT_EQ(tries.getTries()[2].duration, job->tries.getTries()[2].duration);
    EXPECT_TRUE(tries.getTries()[2].hasFailed);
    // Other properties stay before it.
    const auto& entries = job->error->getProps().getEntries();
    EXPECT_EQ(entries.back().first, "tries");
    EXPECT_EQ(entries.front().first, "responseCodeDomain");
}

TEST_F(TryLogTest, IsNotKeptByDefault) {
    m_peer.setDefaultReply(busy);
    const P<CRecordedJob> job = run(makeJob(), false);
    EXPECT_THAT(job->events, ElementsAre("failure"));
    EXPECT_FALSE(job->error->getProps().has("tries"));
    EXPECT_THAT(CTryLog::fromError(*job->error).getTries(), IsEmpty());
}

TEST_F(TryLogTest, HasAllRequestsOfATransfer) {
    m_peer.setDefaultReply([this](const RecordedRequest&) { return ++m_requests == 2 ? missing : good; });
    const P<CRecordedJob> job = makeJob();
    job->furtherRequests = 1;
    job->otherWays = 1;
    run(job);
    EXPECT_THAT(job->events, ElementsAre("tries", "success"));
    std::vector<int> statuses;
    for (const CTryRecord& record : job->tries.getTries()) {
        statuses.push_back(record.status);
    }
    EXPECT_THAT(statuses, ElementsAre(200, 404, 200));
}

TEST_F(TryLogTest, IsToldOnceIfTheJobFailsAfterItsTransfer) {
    m_peer.setDefaultReply(good);
    const P<CRecordedJob> job = makeJob();
    job->throwsAtSuccess = true;
    run(job);
    EXPECT_THAT(job->events, ElementsAre("tries", "success", "failure"));
    EXPECT_EQ(CTryLog::fromError(*job->error).getTries().size(), 1u);
}

TEST_F(TryLogTest, TellsBreaksAfterAnInterimResponseAndInsideASuccess) {
    m_peer.onConnection().expectHead().reply("HTTP/1.1 100 Continue\r\n\r\n").expectBytes(1000).reset();
    m_peer.onConnection().expectRequest().replyCut(good, good.size() - 2).close();
    m_peer.setDefaultReply(good);
    const P<CRecordedJob> job = makeJob();
    const std::string body(4 << 20, 'x');
    job->onPrepare = [&body](CNetRequest& request) {
        request.setHTTPMethod("PUT");
        request.setSendDataAsUTF8(String::fromUTF8(body));
    };
    run(job);
    EXPECT_THAT(job->events, ElementsAre("tries", "success"));
    const auto& tries = job->tries.getTries();
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_EQ(tries[0].status, 100);
    EXPECT_THAT(tries[0].curlCode, testing::AnyOf(CURLE_SEND_ERROR, CURLE_RECV_ERROR));
    EXPECT_GT(tries[0].uploadedBytes, 0);
    EXPECT_EQ(tries[1].status, 200);
    EXPECT_EQ(tries[1].curlCode, CURLE_PARTIAL_FILE);
    EXPECT_EQ(tries[1].downloadedBytes, 2);
    EXPECT_FALSE(tries[2].hasFailed);
}

TEST_F(TryLogTest, HasNoSecrets) {
    const std::string echo = "GET http://kim:pass1@host/x?X-Amz-Signature=pass2 failed\r\n"
                             "Authorization: Basic pass3";
    m_peer.setDefaultReply("HTTP/1.1 400 Bad\r\nContent-Length: " + std::to_string(echo.size()) + "\r\n\r\n" +
                           echo);
    const P<CRecordedJob> job = make<CRecordedJob>(m_peer.url("/file?X-Amz-Signature=pass4"));
    job->onPrepare = [](CNetRequest& request) {
        request.setUserName("kim");
        request.setUserPassword("pass5");
    };
    run(job);
    const std::string text = job->tries.toText().toUTF8();
    EXPECT_THAT(text, HasSubstr("GET http://***@host/x?X-Amz-Signature=*** failed"));
    EXPECT_THAT(text, Not(HasSubstr("pass")));
    // Nothing is received here: the message is that of the error, with the URL.
    const std::string closed = "127.0.0.1:" + std::to_string(ScriptedPeer::closedPort());
    const P<CRecordedJob> lost = make<CRecordedJob>("http://kim:pass6@" + closed + "/?X-Amz-Signature=pass7");
    run(lost);
    EXPECT_THAT(lost->tries.toText().toUTF8(), HasSubstr(" curl=7 status=0 "));
    EXPECT_THAT(lost->tries.toText().toUTF8(), Not(HasSubstr("pass")));
}

TEST(TryLogTextTest, ForeignTextsAreNotRead) {
    const auto read = [](const char* text) {
        CProps props;
        props.add("tries", String::fromUTF8(text));
        return CTryLog::fromError(CError("m", "", -1, props)).getTries().size();
    };
    const std::string line =
        "1 failed 2026-11-23T09:00:00.000001Z us=5 sent=1 received=2 curl=28 status=0 pause_ms=7 message=a b";
    EXPECT_EQ(read(line.c_str()), 1u);
    EXPECT_EQ(read((line + "\n" + line).c_str()), 2u);
    for (const char* const text : {"", "3", "1 failed", "1 failed 2026-11-23T09:00:00.000001Z us=5"}) {
        EXPECT_EQ(read(text), 0u) << text;
    }
    EXPECT_EQ(read((line + "\nx").c_str()), 0u);
    std::string noDate = line;
    noDate.replace(9, 10, "2026-13-23");
    EXPECT_EQ(read(noDate.c_str()), 0u);
}

TEST(TryLogTextTest, OnlyTheLastTriesAreKept) {
    CNetRequest request;
    CTryLog log;
    log.setPause(1ms);
    EXPECT_THAT(log.toText(), String());
    for (int i = 0; i < CTryLog::maxTries + 5; ++i) {
        log.begin();
        const CError error(String::fromUTF8(std::string(600, 'x')));
        log.end(request, &error);
    }
    ASSERT_EQ(log.getTries().size(), static_cast<std::size_t>(CTryLog::maxTries));
    EXPECT_EQ(log.getTries().front().number, 6);
    EXPECT_EQ(log.getTries().front().message.length(), 500u);
    EXPECT_EQ(log.getTries().front().curlCode, 0);
    CTryLog copy = log;
    EXPECT_EQ(copy.getTries().back().number, CTryLog::maxTries + 5);
    copy = CTryLog();
    EXPECT_THAT(copy.getTries(), IsEmpty());
}

// ---- metrics ---------------------------------------------------------------------------------------------

TEST_F(TryLogTest, MetricsCountRequestsRetriesBytesAndErrors) {
    const P<CTransferMetrics> metrics = new CTransferMetrics;
    failFirst(2, busy);
    run(makeJob(), false, metrics);
    m_peer.setDefaultReply(missing);
    const P<CRecordedJob> job = makeJob();
    job->onPrepare = [](CNetRequest& request) {
        request.setHTTPMethod("PUT");
        request.setSendDataAsUTF8("12345");
    };
    run(job, true, metrics);
    EXPECT_EQ(metrics->getRequestCount(), 4);
    EXPECT_EQ(metrics->getRetryCount(), 2);
    EXPECT_EQ(metrics->getErrorCount(), 3);
    EXPECT_EQ(metrics->getErrorCount(ErrorKind::Unavailable), 2);
    EXPECT_EQ(metrics->getErrorCount(ErrorKind::NotFound), 1);
    EXPECT_EQ(metrics->getErrorCount(ErrorKind::Network), 0);
    EXPECT_EQ(metrics->getUploadedByteCount(), 5);
    EXPECT_EQ(metrics->getDownloadedByteCount(), 2 * 8 + 4);
}

TEST(TransferMetricsTest, UnknownKindsAreOthers) {
    const P<CTransferMetrics> metrics = new CTransferMetrics;
    metrics->onError(static_cast<ErrorKind>(1000));
    metrics->onError(static_cast<ErrorKind>(-1));
    metrics->onError(ErrorKind::InvalidData);
    EXPECT_EQ(metrics->getErrorCount(ErrorKind::Other), 2);
    EXPECT_EQ(metrics->getErrorCount(ErrorKind::InvalidData), 1);
    EXPECT_EQ(metrics->getErrorCount(), 3);
}

// ---- a budget for several queues -------------------------------------------------------------------------

TEST_F(TryLogTest, QueuesShareABudgetOfRetries) {
    m_peer.setDefaultReply(busy);
    const P<CRetryBudget> budget = new CRetryBudget(3, 0.5);
    const auto runAnother = [&] {
        m_peer.clearRecords();
        CTransferQueue queue(new CTransferPolicy({.maxRetries = 2, .pauseFactor = 0, .budget = budget}), 1);
        queue.start(makeJob());
        return m_peer.requests().size();
    };
    EXPECT_EQ(runAnother(), 3u);
    EXPECT_EQ(runAnother(), 2u);
    EXPECT_EQ(runAnother(), 1u);
    m_peer.setDefaultReply(good);
    EXPECT_EQ(runAnother(), 1u);
    EXPECT_EQ(runAnother(), 1u);
    EXPECT_EQ(budget->getLeft(), 1);
    m_peer.setDefaultReply(busy);
    EXPECT_EQ(runAnother(), 2u);
}

TEST_F(TryLogTest, TheCallerDecidesWhichErrorsAreTemporary) {
    m_peer.setDefaultReply(missing);
    CTransferQueue queue(
        new CTransferPolicy(
            {.maxRetries = 2,
             .pauseFactor = 0,
             .isTemporary = [](const CError& error) { return error.getKind() == ErrorKind::NotFound; }}),
        1);
    queue.start(makeJob());
    EXPECT_EQ(m_peer.requests().size(), 3u);
    m_peer.clearRecords();
    m_peer.setDefaultReply(busy);
    queue.start(makeJob());
    EXPECT_EQ(m_peer.requests().size(), 1u);
}

}  // namespace

}  // namespace vexil

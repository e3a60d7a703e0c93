// The record store on a real SQLite file in a temporary folder and on a real PostgreSQL server:
// the same cases against both, then what only one of them has (a file path, a server URL).
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <map>
#include <thread>
#include <unistd.h>

#include "provision/record_store.h"
#include "provision/record_store_location.h"
#include "record_store_test_plan.h"
#include "support/postgres_cluster.h"
#include "support/qt_printers.h"
#include "support/temp_folder.h"

using namespace r7730;
using namespace r7730::provision;
using r7730::testing::NumberedPlan;
using r7730::testing::TPostgresCluster;
using r7730::testing::TPostgresDatabase;

namespace {

const QByteArray kPlan = "9f2c4e1ab07d3c58e6f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7";
const QByteArray kOtherPlan = "0000000000000000000000000000000000000000000000000000000000000001";

enum class TBackend { Sqlite, Postgres };

void PrintTo(TBackend backend, std::ostream* out)
{
    *out << (backend == TBackend::Sqlite ? "SQLite" : "PostgreSQL");
}

TAttempt Claimant(const QByteArray& plan, const QString& station = "station-a", qint64 processId = 4242,
                  const QString& mac = {})
{
    TAttempt attempt;
    attempt.planSha256 = plan;
    attempt.station = station;
    attempt.processId = processId;
    attempt.operatorName = "kim";
    attempt.port = "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0";
    attempt.mac = mac;
    attempt.started = QDateTime::currentDateTime();
    return attempt;
}

TAttempt Ended(const TAttempt& claimant, const TClaim& claim, TAttemptResult result)
{
    TAttempt ended = claimant;
    ended.id = claim.attemptId;
    ended.planRow = claim.planRow;
    ended.result = result;
    ended.ended = QDateTime::currentDateTime();
    return ended;
}

// "2024-05-02T14:03:07.250+09:00"
QDateTime Seoul(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), QTimeZone(9 * 3600));
}

// What a take-back returns once it has taken something back: a closed connection's server
// process ends a moment after its client, and its locks with it.
std::vector<TTakenBack> TakeBackWithin(TRecordStore& store, const QByteArray& plan, const std::function<bool(qint64)>& alive,
                                       int timeoutSeconds)
{
    std::vector<TTakenBack> takenBack;
    for (int tries = 0; tries < 100 && takenBack.empty(); ++tries) {
        if (tries > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        takenBack = store.ReclaimAbandoned(plan, "station-a", alive, timeoutSeconds);
    }
    return takenBack;
}

// Each row 1..rows counted exactly once.
void ExpectEachRowOnce(const std::map<int, int>& counts, int rows)
{
    std::map<int, int> once;
    for (int row = 1; row <= rows; ++row)
        once[row] = 1;
    EXPECT_EQ(counts, once);
}

class RecordStore : public ::testing::TestWithParam<TBackend> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        if (GetParam() == TBackend::Postgres) {
            database_ = std::make_unique<TPostgresDatabase>();
            ASSERT_TRUE(database_->Ready()) << database_->Error().toStdString();
            url_ = database_->Url();
        }
    }

    // SQLite: provision.sqlite in the working folder, as when no store is named.
    std::unique_ptr<TRecordStore> Open() { return TRecordStore::Open(url_, folder_.path()); }

    // The database's own client: what another program reading the store sees.
    QString Query(const QString& sql)
    {
        QProcess client;
        if (GetParam() == TBackend::Sqlite)
            client.start("sqlite3", {folder_.filePath("provision.sqlite"), sql});
        else
            client.start(TPostgresCluster::Shared().Tool("psql"),
                         TPostgresCluster::Shared().ClientArguments() << "-d" << database_->Name() << "-At" << "-c" << sql);
        client.waitForFinished();
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed() + QString::fromUtf8(client.readAllStandardError());
    }

    QString ClaimerUrl() const { return url_; }

    QTemporaryDir folder_;
    std::unique_ptr<TPostgresDatabase> database_;
    QString url_;
};

std::string BackendName(const ::testing::TestParamInfo<TBackend>& info)
{
    return info.param == TBackend::Sqlite ? "SQLite" : "PostgreSQL";
}

INSTANTIATE_TEST_SUITE_P(, RecordStore, ::testing::Values(TBackend::Sqlite, TBackend::Postgres), BackendName);

TEST_P(RecordStore, ClaimsTakeTheLowestFreeRowAndOnlyAPassUsesItUp)
{
    const auto store = Open();
    store->RegisterPlan(NumberedPlan(kPlan, 3));
    store->RegisterPlan(NumberedPlan(kPlan, 5)); // the same SHA-256 again changes nothing
    store->RegisterPlan(NumberedPlan(kOtherPlan, 1));

    const TAttempt claimant = Claimant(kPlan);
    std::vector<TClaim> claims;
    while (const std::optional<TClaim> claim = store->ClaimNext(claimant))
        claims.push_back(*claim);
    ASSERT_EQ(claims.size(), 3u);
    EXPECT_EQ(claims[0].planRow, 1);
    EXPECT_EQ(claims[1].planRow, 2);
    EXPECT_EQ(claims[2].planRow, 3);
    EXPECT_EQ(store->Progress(kPlan).claimed, 3);

    store->Finish(Ended(claimant, claims[0], TAttemptResult::Pass));
    store->Finish(Ended(claimant, claims[1], TAttemptResult::Fail));
    store->Finish(Ended(claimant, claims[2], TAttemptResult::Interrupted));
    const TPlanProgress progress = store->Progress(kPlan);
    EXPECT_EQ(progress.rows, 3);
    EXPECT_EQ(progress.passed, 1);
    EXPECT_EQ(progress.claimed, 0);
    EXPECT_EQ(progress.Unclaimed(), 2);

    EXPECT_EQ(store->ClaimNext(claimant)->planRow, 2);
    EXPECT_EQ(store->ClaimNext(claimant)->planRow, 3);
    EXPECT_EQ(store->ClaimNext(claimant), std::nullopt);
    EXPECT_EQ(store->Progress(kOtherPlan).Unclaimed(), 1);
    EXPECT_EQ(store->Progress("unknown").rows, 0);
}

TEST_P(RecordStore, AMacClaimsOnlyItsOwnFreeRow)
{
    const auto store = Open();
    store->RegisterPlan(NumberedPlan(kPlan, 3, {"00:1A:2B:3C:4D:01", "00:1A:2B:3C:4D:02"}));

    const TAttempt second = Claimant(kPlan, "station-a", 4242, "00:1a:2b:3c:4d:02");
    const std::optional<TClaim> claim = store->ClaimMac(second);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->planRow, 2);
    EXPECT_EQ(store->ClaimMac(second), std::nullopt); // held by the claim
    EXPECT_EQ(store->ClaimMac(Claimant(kPlan, "station-a", 4242, "00:1A:2B:3C:4D:99")), std::nullopt);
    EXPECT_EQ(store->ClaimMac(Claimant(kPlan)), std::nullopt) << "row 3 has no MAC; a unit without one is no match";

    EXPECT_FALSE(store->Passed(kPlan, "00:1A:2B:3C:4D:02"));
    store->Finish(Ended(second, *claim, TAttemptResult::Pass));
    EXPECT_TRUE(store->Passed(kPlan, "00:1A:2B:3C:4D:02"));
    EXPECT_TRUE(store->Passed(kPlan, "00:1a:2b:3c:4d:02"));
    EXPECT_FALSE(store->Passed(kOtherPlan, "00:1A:2B:3C:4D:02"));
    EXPECT_FALSE(store->Passed(kPlan, ""));
    EXPECT_EQ(store->ClaimMac(second), std::nullopt);

    const std::vector<TAttempt> attempts = store->Attempts(kPlan);
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].label, "unit-002") << "the claim records the row's label";
    EXPECT_EQ(attempts[0].mac, "00:1a:2b:3c:4d:02") << "and the MAC as the unit gave it";
}

TEST_P(RecordStore, AnAttemptIsClosedExactlyOnce)
{
    const auto store = Open();
    store->RegisterPlan(NumberedPlan(kPlan, 2));
    const TAttempt claimant = Claimant(kPlan);
    const TClaim first = *store->ClaimNext(claimant);
    const TClaim second = *store->ClaimNext(claimant);

    store->Finish(Ended(claimant, first, TAttemptResult::Fail));
    struct TCase {
        TAttempt attempt;
        QString refusal;
    };
    TAttempt unknown = Ended(claimant, first, TAttemptResult::Pass);
    unknown.id = 999;
    for (const TCase& c : std::vector<TCase>{
             {Ended(claimant, first, TAttemptResult::Pass), "Attempt 1 has ended already (FAIL); it is not recorded again."},
             {Ended(claimant, second, TAttemptResult::InProgress), "Attempt 2 cannot finish IN PROGRESS."},
             {unknown, "has no attempt 999 to finish."},
         }) {
        try {
            store->Finish(c.attempt);
            ADD_FAILURE() << "no refusal: " << c.refusal.toStdString();
        } catch (const EStoreError& error) {
            EXPECT_TRUE(error.Text().endsWith(c.refusal)) << error.what();
        }
    }
    EXPECT_EQ(store->Progress(kPlan).claimed, 1);
    EXPECT_EQ(store->Attempts(kPlan)[0].result, TAttemptResult::Fail);

}

// A claim taken back from a holder that is gone still takes that holder's outcome: a PASS uses
// the row up (the unit holds its values), anything else is kept as FAIL with why.
TEST_P(RecordStore, ATakenBackAttemptTakesItsHoldersLateOutcome)
{
    struct TCase {
        TAttemptResult late;
        TAttemptResult recorded;
        QString rowState;
    };
    for (const TCase& c : std::vector<TCase>{
             {TAttemptResult::Pass, TAttemptResult::Pass, "passed"},
             {TAttemptResult::Fail, TAttemptResult::Fail, "reserved"},
         }) {
        const QByteArray plan = c.late == TAttemptResult::Pass ? kPlan : kOtherPlan;
        const auto store = Open();
        store->RegisterPlan(NumberedPlan(plan, 1));
        const TAttempt claimant = Claimant(plan, "station-a", 4242, "00:1A:2B:3C:4D:05");
        TClaim claim;
        {
            const auto holder = Open(); // its connection goes with it, as a killed station's does
            claim = *holder->ClaimNext(claimant);
            holder->MarkWriting(claim.attemptId);
        }
        ASSERT_EQ(TakeBackWithin(*store, plan, [](qint64) { return false; }, 0).size(), 1u);
        EXPECT_EQ(store->Holds(plan).size(), 1u) << "reserved for the unit that may hold its values";
        EXPECT_EQ(store->ClaimNext(Claimant(plan, "station-a", 1, "00:1A:2B:3C:4D:06")), std::nullopt);

        TAttempt late = Ended(claimant, claim, c.late);
        late.error = c.late == TAttemptResult::Pass ? QString() : QStringLiteral("wan: the port went away");
        store->Finish(late);
        const TAttempt recorded = store->Attempts(plan)[0];
        EXPECT_EQ(recorded.result, c.recorded);
        EXPECT_EQ(Query(QStringLiteral("SELECT state FROM plan_rows WHERE plan = '%1'").arg(QString::fromLatin1(plan))),
                  c.rowState);
        if (c.late != TAttemptResult::Pass) {
            EXPECT_EQ(recorded.error, "wan: the port went away (Taken back: " +
                                          QString(GetParam() == TBackend::Sqlite
                                                      ? "process 4242 on station-a is no longer running.)"
                                                      : "the connection of process 4242 on station-a to the store is gone.)"));
        }
        try {
            store->Finish(late);
            ADD_FAILURE() << "finished twice";
        } catch (const EStoreRefusal& refusal) {
            EXPECT_TRUE(refusal.Text().contains("has ended already")) << refusal.what();
        }
    }
}

// What a unit may hold decides where its row goes: written and not passed, the row waits for
// that unit; failed on two units, it waits for the engineer; a release frees it, recorded.
TEST_P(RecordStore, RowsAUnitMayHoldAreReservedAndRowsFailingTwiceAreHeld)
{
    const auto store = Open();
    store->RegisterPlan(NumberedPlan(kPlan, 3));
    const QString unitA = "00:1A:2B:3C:4D:0A", unitB = "00:1A:2B:3C:4D:0B", unitC = "00:1A:2B:3C:4D:0C";
    const auto attempt = [&](const QString& mac, bool write, TAttemptResult result) {
        const TAttempt claimant = Claimant(kPlan, "station-a", 4242, mac);
        const std::optional<TClaim> claim = store->ClaimNext(claimant);
        if (!claim)
            return 0;
        if (write)
            store->MarkWriting(claim->attemptId);
        store->Finish(Ended(claimant, *claim, result));
        return claim->planRow;
    };
    struct TStep {
        QString mac;
        bool write;
        TAttemptResult result;
        int row; // the row it got; 0: none
    };
    for (const TStep& step : std::vector<TStep>{
             {unitA, true, TAttemptResult::Fail, 1},         // row 1 reserved for A
             {unitB, false, TAttemptResult::Fail, 2},        // nothing written: row 2 free again
             {unitC, false, TAttemptResult::Fail, 2},        // row 2 failed on B and C: held
             {unitB, false, TAttemptResult::Interrupted, 3}, // row 3 free again
             {unitA, true, TAttemptResult::Interrupted, 1},  // A gets its own row back, keeps it reserved
             {unitB, true, TAttemptResult::Pass, 3},
             {unitC, false, TAttemptResult::Fail, 0},
         })
        EXPECT_EQ(attempt(step.mac, step.write, step.result), step.row) << step.mac.toStdString();

    std::vector<TRowHold> holds = store->Holds(kPlan);
    ASSERT_EQ(holds.size(), 2u);
    EXPECT_EQ(holds[0].kind, TRowHold::TKind::Reserved);
    EXPECT_EQ(holds[0].label, "unit-001");
    EXPECT_EQ(holds[0].mac, unitA);
    EXPECT_EQ(holds[1].kind, TRowHold::TKind::Held);
    EXPECT_EQ(holds[1].label, "unit-002");
    const TPlanProgress progress = store->Progress(kPlan);
    EXPECT_EQ(progress.reserved, 1);
    EXPECT_EQ(progress.held, 1);
    EXPECT_EQ(progress.Free(), 0);

    EXPECT_TRUE(store->Release("no-such-label", "kim").empty());
    const std::vector<TRowHold> released = store->Release("unit-002", "kim on line-2");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].planRow, 2);
    EXPECT_EQ(Query("SELECT plan_row || ' ' || state_before || ' ' || released_by FROM releases"), "2 held kim on line-2");
    EXPECT_EQ(attempt(unitC, true, TAttemptResult::Fail), 2) << "the FAILs before the release no longer count";
    EXPECT_EQ(store->Holds(kPlan).size(), 2u);
    EXPECT_EQ(store->Holds(kPlan)[1].kind, TRowHold::TKind::Reserved);

    // A write after the claim was taken back is refused: nothing may go to the unit.
    store->Release("unit-001", "kim");
    const TClaim gone = *store->ClaimNext(Claimant(kPlan, "station-a", 999, unitA));
    store->ReclaimAbandoned(kPlan, "station-a", [](qint64) { return false; }, 0);
    if (GetParam() == TBackend::Sqlite) {
        EXPECT_THROW(store->MarkWriting(gone.attemptId), EStoreRefusal);
    }
}

// A unit, a label or an IP that passed before is not given out again by accident.
TEST_P(RecordStore, WhatPassedInAnotherPlanIsFoundAndAnEarlierVersionsRowsAreNotGivenOutAgain)
{
    const auto store = Open();
    TPlan first = NumberedPlan(kPlan, 2);
    first.path = "/line/plan.csv";
    TPlan edited = NumberedPlan(kOtherPlan, 3);
    edited.path = "/line/plan.csv";
    edited.rows[1].label = "unit-102"; // row 2 renamed, its IP kept
    TPlan other = NumberedPlan("0000000000000000000000000000000000000000000000000000000000000002", 1);
    other.path = "/line/other.csv";
    for (const TPlan& plan : {first, edited, other})
        store->RegisterPlan(plan);
    const TAttempt claimant = Claimant(kPlan, "station-a", 4242, "00:1A:2B:3C:4D:01");
    const TClaim claim = *store->ClaimNext(claimant);
    store->Finish(Ended(claimant, claim, TAttemptResult::Pass));
    const TClaim claimed = *store->ClaimNext(Claimant(kPlan)); // row 2 in progress

    EXPECT_EQ(store->PassedAnywhere("00:1a:2b:3c:4d:01"), "unit-001 of /line/plan.csv");
    EXPECT_EQ(store->PassedAnywhere("00:1A:2B:3C:4D:02"), std::nullopt);

    QStringList overlaps;
    for (const TPlanOverlap& overlap : store->Overlaps(edited))
        overlaps << QStringLiteral("%1 %2 %3:%4 %5").arg(overlap.row).arg(overlap.what, overlap.otherPath).arg(overlap.otherRow).arg(overlap.samePath);
    EXPECT_EQ(overlaps, QStringList{"1 label unit-001 /line/plan.csv:1 1"});
    overlaps.clear();
    for (const TPlanOverlap& overlap : store->Overlaps(other))
        overlaps << QStringLiteral("%1 %2 %3").arg(overlap.row).arg(overlap.what).arg(overlap.samePath);
    EXPECT_EQ(overlaps, QStringList{"1 label unit-001 0"});

    // The edited version skips row 1 (passed) and row 2 (its IP is being given out).
    EXPECT_EQ(store->ClaimNext(Claimant(kOtherPlan))->planRow, 3);
    EXPECT_EQ(store->ClaimNext(Claimant(kOtherPlan)), std::nullopt);
    store->Finish(Ended(Claimant(kPlan), claimed, TAttemptResult::Pass));
    store->SetReissue(true);
    EXPECT_EQ(store->ClaimNext(Claimant(kOtherPlan))->planRow, 1);
}

// A claim goes back only when its holder is gone: on PostgreSQL with its connection, at once,
// and never by age; on SQLite with its process or the boot it ran in, or by age on another PC.
TEST_P(RecordStore, AGoneHoldersClaimIsTakenBackAndALiveOnesNeverIs)
{
    const auto store = Open();
    store->RegisterPlan(NumberedPlan(kPlan, 2));
    TAttempt old = Claimant(kPlan, "station-a", ::getpid());
    old.started = Seoul(2020, 1, 2, 3, 4, 5, 678);
    const auto live = Open();
    ASSERT_TRUE(live->ClaimNext(old));
    {
        const auto killed = Open();
        ASSERT_TRUE(killed->ClaimNext(Claimant(kPlan, "station-a", 2'000'000'000)));
    }
    const auto alive = [](qint64 processId) { return processId == ::getpid(); };
    const std::vector<TTakenBack> takenBack = TakeBackWithin(*store, kPlan, alive, 60);
    ASSERT_EQ(takenBack.size(), 1u);
    EXPECT_EQ(takenBack[0].planRow, 2);
    EXPECT_EQ(takenBack[0].why, GetParam() == TBackend::Sqlite
                                    ? "Taken back: process 2000000000 on station-a is no longer running."
                                    : "Taken back: the connection of process 2000000000 on station-a to the store is gone.");
    EXPECT_FALSE(takenBack[0].reserved) << "nothing was written to its unit";
    EXPECT_EQ(store->Progress(kPlan).claimed, 1) << "the live claim stays, however old";
}
TEST_P(RecordStore, ClaimsOfDeadProcessesAndOldClaimsAreTakenBack)
{
    if (GetParam() == TBackend::Postgres)
        GTEST_SKIP() << "PostgreSQL knows a claim's holder by its connection, not its process or age";
    const auto store = Open();
    store->RegisterPlan(NumberedPlan(kPlan, 5));
    TAttempt old = Claimant(kPlan, "station-b", 300);
    old.started = Seoul(2020, 1, 2, 3, 4, 5, 678);
    struct TCase {
        TAttempt claimant;
        TAttemptResult result;
        QString error;
    };
    const std::vector<TCase> cases = {
        {Claimant(kPlan, "station-a", 100), TAttemptResult::Interrupted,
         "Taken back: process 100 on station-a is no longer running."},
        {Claimant(kPlan, "station-a", 200), TAttemptResult::InProgress, ""},
        {Claimant(kPlan, "station-b", 100), TAttemptResult::InProgress, ""}, // another PC's process 100
        {old, TAttemptResult::Interrupted,
         "Taken back: claimed at 2020-01-02T03:04:05.678+09:00 and still open after more than 3600 s."},
    };
    for (const TCase& c : cases)
        ASSERT_TRUE(store->ClaimNext(c.claimant));

    const auto alive = [](qint64 processId) { return processId != 100; };
    EXPECT_EQ(store->ReclaimAbandoned(kOtherPlan, "station-a", alive, 3600).size(), 0u);
    EXPECT_EQ(store->ReclaimAbandoned(kPlan, "station-a", alive, 3600).size(), 2u);
    EXPECT_EQ(store->ReclaimAbandoned(kPlan, "station-a", alive, 3600).size(), 0u);

    const std::vector<TAttempt> attempts = store->Attempts(kPlan);
    ASSERT_EQ(attempts.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(attempts[i].result, cases[i].result) << i;
        EXPECT_EQ(attempts[i].error, cases[i].error) << i;
        EXPECT_EQ(attempts[i].ended.isValid(), cases[i].result != TAttemptResult::InProgress) << i;
    }
    EXPECT_EQ(store->Progress(kPlan).claimed, 2);
    EXPECT_EQ(store->ClaimNext(Claimant(kPlan))->planRow, 1);
    EXPECT_EQ(store->ClaimNext(Claimant(kPlan))->planRow, 4);
    EXPECT_EQ(store->ClaimNext(Claimant(kPlan))->planRow, 5);
}

TEST_P(RecordStore, AttemptsReadBackAsTheyWereRecorded)
{
    const auto store = Open();
    store->RegisterPlan(NumberedPlan(kPlan, 2, {"00:1A:2B:3C:4D:01"}));

    TAttempt claimant = Claimant(kPlan, "라인-2", 31337, "00:1A:2B:3C:4D:01");
    claimant.started = Seoul(2024, 5, 2, 14, 3, 7, 250);
    claimant.model = "R7730";
    claimant.firmwareBefore = "1.03";
    const TClaim claim = *store->ClaimMac(claimant);

    TAttempt finished = Ended(claimant, claim, TAttemptResult::Fail);
    finished.ended = QDateTime(QDate(2024, 5, 2), QTime(5, 3, 9, 1), QTimeZone::utc());
    finished.firmwareAfter = "1.04";
    finished.fields = {
        {TSection::Wan, "ip", "192.168.1.1", "192.168.1.1", false, false},
        {TSection::AccessPoint, "password", "set, 8 characters", "", false, true},
        {TSection::Serial, "baud", "115200", "9600", true, false},
    };
    finished.differs = {"baud"};
    finished.steps = {{"read status", 0.25}, {"serial", 1.5}};
    finished.error = "baud: 9600 읽힘, 115200 보냄";
    store->Finish(finished);

    TAttempt refused = Claimant(kPlan, "라인-2", 31337, "00:1A:2B:3C:4D:77");
    refused.result = TAttemptResult::Refused;
    refused.error = "MAC not in the plan";
    refused.operatorName = "";
    const qint64 refusedId = store->RecordUnclaimed(refused);
    EXPECT_GT(refusedId, claim.attemptId);
    const TClaim open = *store->ClaimNext(Claimant(kPlan));

    const auto reopened = Open(); // another store object reads what this one wrote
    const std::vector<TAttempt> attempts = reopened->Attempts();
    ASSERT_EQ(attempts.size(), 3u);
    const TAttempt& a = attempts[0];
    EXPECT_EQ(a.id, claim.attemptId);
    EXPECT_EQ(a.planSha256, kPlan);
    EXPECT_EQ(a.planRow, 1);
    EXPECT_EQ(a.label, "unit-001");
    EXPECT_EQ(a.started, finished.started);
    EXPECT_EQ(a.started.offsetFromUtc(), 9 * 3600);
    EXPECT_EQ(a.started.time().msec(), 250);
    EXPECT_EQ(a.ended, finished.ended);
    EXPECT_EQ(a.station, "라인-2");
    EXPECT_EQ(a.processId, 31337);
    EXPECT_EQ(a.operatorName, "kim");
    EXPECT_EQ(a.port, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    EXPECT_EQ(a.model, "R7730");
    EXPECT_EQ(a.mac, "00:1A:2B:3C:4D:01");
    EXPECT_EQ(a.firmwareBefore, "1.03");
    EXPECT_EQ(a.firmwareAfter, "1.04");
    EXPECT_EQ(a.result, TAttemptResult::Fail);
    EXPECT_EQ(a.differs, QStringList{"baud"});
    EXPECT_EQ(a.error, "baud: 9600 읽힘, 115200 보냄");
    const auto texts = [](const std::vector<TFieldRecord>& fields) {
        QStringList texts;
        for (const TFieldRecord& f : fields)
            texts << QStringLiteral("%1 %2=%3/%4 %5%6")
                         .arg(SectionName(f.section), f.key, f.sent, f.readBack)
                         .arg(f.differs)
                         .arg(f.unverified);
        return texts;
    };
    EXPECT_EQ(texts(a.fields), QStringList({"wan ip=192.168.1.1/192.168.1.1 00", "ap password=set, 8 characters/ 01",
                                            "serial baud=115200/9600 10"}));
    ASSERT_EQ(a.steps.size(), 2u);
    EXPECT_EQ(a.steps[1].step, "serial");
    EXPECT_EQ(a.steps[1].seconds, 1.5);

    EXPECT_EQ(attempts[1].id, refusedId);
    EXPECT_EQ(attempts[1].planRow, 0);
    EXPECT_EQ(attempts[1].result, TAttemptResult::Refused);
    EXPECT_EQ(attempts[1].operatorName, "");
    EXPECT_TRUE(attempts[1].ended.isValid());
    EXPECT_EQ(attempts[2].id, open.attemptId);
    EXPECT_EQ(attempts[2].result, TAttemptResult::InProgress);
    EXPECT_FALSE(attempts[2].ended.isValid());
    EXPECT_TRUE(reopened->Attempts(kOtherPlan).empty());

    // What any other client of the database reads.
    EXPECT_EQ(Query(QStringLiteral("SELECT started FROM attempts WHERE id = %1").arg(claim.attemptId)),
              "2024-05-02T14:03:07.250+09:00");
    EXPECT_EQ(Query(QStringLiteral("SELECT steps FROM attempts WHERE id = %1").arg(claim.attemptId)),
              R"([{"seconds":0.25,"step":"read status"},{"seconds":1.5,"step":"serial"}])");
}

TEST_P(RecordStore, AStoreOfANewerVersionIsLeftAlone)
{
    Open();
    Query("UPDATE schema_version SET version = 3");
    try {
        Open();
        FAIL() << "opened";
    } catch (const EStoreError& error) {
        EXPECT_TRUE(error.Text().endsWith(" has tables of version 3, made by a newer program; this one knows version 2 "
                                          "and leaves the store alone."))
            << error.what();
    }
}

// A store of the first version, as its program left it: its plan, a PASS, a claim in progress.
TEST_P(RecordStore, AStoreOfTheFirstVersionIsBroughtUpToDateWithItsRecordsKept)
{
    const QString id = GetParam() == TBackend::Sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                                      : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    const QString plan = QString::fromLatin1(kPlan);
    const QString made = Query(
        "CREATE TABLE schema_version (version INTEGER NOT NULL);"
        "INSERT INTO schema_version VALUES (1);"
        "CREATE TABLE plans (sha256 TEXT PRIMARY KEY, path TEXT NOT NULL, encoding TEXT NOT NULL, columns TEXT NOT NULL,"
        " registered_at TEXT NOT NULL);"
        "CREATE TABLE plan_rows (plan TEXT NOT NULL REFERENCES plans (sha256), number INTEGER NOT NULL, label TEXT NOT NULL,"
        " mac TEXT NOT NULL, state TEXT NOT NULL CHECK (state IN ('free', 'claimed', 'passed')), attempt BIGINT,"
        " PRIMARY KEY (plan, number));"
        "CREATE INDEX plan_rows_by_state ON plan_rows (plan, state, number);"
        "CREATE TABLE attempts (id " + id + ", plan TEXT NOT NULL REFERENCES plans (sha256), plan_row INTEGER,"
        " label TEXT NOT NULL, started TEXT NOT NULL, ended TEXT, station TEXT NOT NULL, process_id BIGINT NOT NULL,"
        " operator TEXT NOT NULL, port TEXT NOT NULL, model TEXT NOT NULL, mac TEXT NOT NULL,"
        " firmware_before TEXT NOT NULL, firmware_after TEXT NOT NULL, result TEXT NOT NULL, differs TEXT NOT NULL,"
        " error TEXT NOT NULL, fields TEXT NOT NULL, steps TEXT NOT NULL);"
        "CREATE INDEX attempts_by_plan ON attempts (plan, id);"
        "INSERT INTO plans VALUES ('" + plan + "', '/line/plan.csv', 'UTF-8', '[]', '2025-01-02T03:04:05.000Z');"
        "INSERT INTO plan_rows VALUES ('" + plan + "', 1, 'unit-001', '', 'passed', 1), ('" + plan + "', 2, 'unit-002', '',"
        " 'claimed', 2), ('" + plan + "', 3, 'unit-003', '', 'free', NULL);"
        "INSERT INTO attempts (plan, plan_row, label, started, ended, station, process_id, operator, port, model, mac,"
        " firmware_before, firmware_after, result, differs, error, fields, steps) VALUES"
        " ('" + plan + "', 1, 'unit-001', '2025-01-02T03:05:00.000Z', '2025-01-02T03:05:09.000Z', 'station-a', 1, 'kim',"
        " '/dev/ttyUSB0', 'R7730LX', '00:1A:2B:3C:4D:01', '1.03', '1.03', 'PASS', '[]', '', '[]', '[]'),"
        " ('" + plan + "', 2, 'unit-002', '2025-01-02T03:06:00.000Z', NULL, 'station-a', 2000000000, 'kim',"
        " '/dev/ttyUSB0', 'R7730LX', '00:1A:2B:3C:4D:02', '1.03', '', 'IN PROGRESS', '[]', '', '[]', '[]');");
    ASSERT_FALSE(made.contains("ERROR") || made.contains("Error")) << made.toStdString();

    const auto store = Open();
    EXPECT_EQ(Query("SELECT version FROM schema_version"), "2");
    const TPlanProgress progress = store->Progress(kPlan);
    EXPECT_EQ(progress.rows, 3);
    EXPECT_EQ(progress.passed, 1);
    EXPECT_EQ(progress.claimed, 1);
    ASSERT_EQ(store->Attempts(kPlan).size(), 2u);
    EXPECT_EQ(store->Attempts(kPlan)[0].result, TAttemptResult::Pass);
    EXPECT_EQ(store->PassedAnywhere("00:1a:2b:3c:4d:01"), "unit-001 of /line/plan.csv");
    // The old claim has no lock and no boot behind it: its holder is gone.
    EXPECT_EQ(TakeBackWithin(*store, kPlan, [](qint64) { return false; }, 0).size(), 1u);
    EXPECT_EQ(store->ClaimNext(Claimant(kPlan))->planRow, 2);
}

// Claimants in their own threads, each with its own store object, on one store.
TEST_P(RecordStore, ThreadsClaimingAtOnceGetEveryRowOnce)
{
    Open()->RegisterPlan(NumberedPlan(kPlan, 40));
    std::vector<std::vector<int>> rows(4);
    std::vector<std::string> errors(rows.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < rows.size(); ++t)
        threads.emplace_back([&, t] {
            try {
                const auto store = Open();
                const TAttempt claimant = Claimant(kPlan, "station-a", 1000 + static_cast<qint64>(t));
                while (const std::optional<TClaim> claim = store->ClaimNext(claimant)) {
                    // Every third goes back, to be claimed again: claims meet finishes.
                    store->Finish(Ended(claimant, *claim, claim->attemptId % 3 ? TAttemptResult::Pass : TAttemptResult::Fail));
                    if (claim->attemptId % 3)
                        rows[t].push_back(claim->planRow);
                }
            } catch (const EStoreError& error) {
                errors[t] = error.what();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::map<int, int> passes;
    for (std::size_t t = 0; t < rows.size(); ++t) {
        EXPECT_EQ(errors[t], "") << t;
        for (int row : rows[t])
            ++passes[row];
    }
    ExpectEachRowOnce(passes, 40);
    EXPECT_EQ(Open()->Progress(kPlan).passed, 40);
}

// Processes that make a new store at once, register the same plan and claim it empty.
TEST_P(RecordStore, ProcessesClaimingAtOnceGetEveryRowOnce)
{
    constexpr int kRows = 60;
    std::vector<std::unique_ptr<QProcess>> claimers;
    for (int p = 0; p < 3; ++p) {
        claimers.push_back(std::make_unique<QProcess>());
        claimers.back()->start(R7730_RECORD_STORE_CLAIMER, {url_, folder_.path(), QString::fromLatin1(kPlan),
                                                            QString::number(kRows), QStringLiteral("station-%1").arg(p)});
    }
    std::map<int, int> claims;
    for (const auto& claimer : claimers) {
        ASSERT_TRUE(claimer->waitForFinished(60000));
        EXPECT_EQ(claimer->exitCode(), 0) << claimer->readAllStandardError().toStdString();
        for (const QByteArray& line : claimer->readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                ++claims[line.toInt()];
    }
    ExpectEachRowOnce(claims, kRows);
    const std::vector<TAttempt> attempts = Open()->Attempts(kPlan);
    EXPECT_EQ(attempts.size(), static_cast<std::size_t>(kRows));
    EXPECT_TRUE(std::all_of(attempts.begin(), attempts.end(), [](const TAttempt& a) { return a.result == TAttemptResult::Pass; }));
}

TEST(RecordStoreFile, APathThatIsNoRegularFileIsRefusedBeforeOpening)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link("/dev/null", folder.filePath("to-null")));
    ASSERT_TRUE(QFile::link(folder.filePath("gone.sqlite"), folder.filePath("to-nothing")));
    ASSERT_TRUE(r7730::testing::WriteWholeFile(folder.filePath("store.sqlite"), "")); // SQLite takes an empty file
    ASSERT_TRUE(QFile::link(folder.filePath("store.sqlite"), folder.filePath("to-store")));
    struct TCase {
        QString url;
        QString refusal; // empty: opens
    };
    for (const TCase& c : std::vector<TCase>{
             {"folder", "The record store folder is a folder, not a SQLite file."},
             {"/dev/null", "The record store /dev/null is a character device, not a SQLite file."},
             {"to-null", "The record store to-null is a link to a character device, not a SQLite file."},
             {"to-nothing", "The record store to-nothing is a link to nothing, not a SQLite file."},
             {"missing/store.sqlite", "Cannot open the record store missing/store.sqlite: "},
             {"to-store", ""},
         }) {
        try {
            const auto store = TRecordStore::Open(c.url, folder.path());
            EXPECT_EQ(c.refusal, "") << c.url.toStdString();
            EXPECT_EQ(store->Description(), c.url + " (SQLite)");
        } catch (const EStoreError& error) {
            EXPECT_FALSE(c.refusal.isEmpty()) << error.what();
            EXPECT_TRUE(error.Text().startsWith(c.refusal)) << error.what();
        }
    }
    // Through the link the file it leads to holds the store, in WAL mode; the link stays.
    EXPECT_TRUE(QFileInfo(folder.filePath("to-store")).isSymLink());
    QProcess client;
    client.start("sqlite3", {folder.filePath("store.sqlite"), "PRAGMA journal_mode"});
    client.waitForFinished();
    EXPECT_EQ(QString::fromUtf8(client.readAllStandardOutput()), "wal\n");

    const auto store = TRecordStore::Open("", folder.path());
    EXPECT_EQ(store->Description(), "provision.sqlite (SQLite)");
    EXPECT_EQ(store->DefaultReportFolder(), folder.filePath("reports"));
    EXPECT_TRUE(QFileInfo(folder.filePath("provision.sqlite")).isFile());
}

TEST(RecordStoreUrl, AUrlNamesItsServerAndNeverShowsItsPassword)
{
    struct TCase {
        QString url;
        QString host;
        int port;
        QString user;
        QString password;
        QString database;
        QString shown;
        QStringList options;
    };
    for (const TCase& c : std::vector<TCase>{
             {"postgresql://%2Ftmp%2Fpg/provision", "/tmp/pg", -1, "", "", "provision",
              "postgresql://%2Ftmp%2Fpg/provision", {"connect_timeout=10"}},
             {"postgresql:///provision?host=/tmp/pg", "/tmp/pg", -1, "", "", "provision",
              "postgresql:///provision?host=/tmp/pg", {"connect_timeout=10"}},
             {"postgres://line:s3cret@db.example:5433/provision?sslmode=require", "db.example", 5433, "line", "s3cret",
              "provision", "postgres://line@db.example:5433/provision?sslmode=require", {"sslmode=require", "connect_timeout=10"}},
             {"postgresql://line@[::1]:5433/p?password=s3cret&connect_timeout=3", "::1", 5433, "line", "s3cret", "p",
              "postgresql://line@[::1]:5433/p?connect_timeout=3", {"connect_timeout=3"}},
         }) {
        const TStoreLocation location = StoreLocation(c.url, "/work");
        EXPECT_EQ(location.kind, TStoreKind::Postgres) << c.url.toStdString();
        EXPECT_EQ(location.host, c.host) << c.url.toStdString();
        EXPECT_EQ(location.port, c.port) << c.url.toStdString();
        EXPECT_EQ(location.user, c.user) << c.url.toStdString();
        EXPECT_EQ(location.password, c.password) << c.url.toStdString();
        EXPECT_EQ(location.database, c.database) << c.url.toStdString();
        EXPECT_EQ(location.shown, c.shown) << c.url.toStdString();
        EXPECT_EQ(location.options, c.options) << c.url.toStdString();
        EXPECT_EQ(location.reportFolder, "/work/reports");
    }

    for (const auto& [url, refusal] : std::vector<std::pair<QString, QString>>{
             {"postgresql://db.example:99999/p", "The record store postgresql://db.example:99999/p names no usable port: \"99999\"."},
             {"mysql://line:s3cret@db.example/p", "The record store mysql://db.example/p is of a kind this program does not "
                                                  "know: give a SQLite file's path or a postgresql:// URL."},
             // No server at that socket: the driver's words, the URL, and no password.
             {"postgresql://line:s3cret@%2Fnonexistent%2Fpg/provision",
              "Cannot open the record store postgresql://line@%2Fnonexistent%2Fpg/provision: "},
         }) {
        try {
            TRecordStore::Open(url, "/work");
            ADD_FAILURE() << "opened " << url.toStdString();
        } catch (const EStoreError& error) {
            EXPECT_TRUE(error.Text().startsWith(refusal)) << error.what();
            EXPECT_FALSE(error.Text().contains("s3cret")) << error.what();
            if (url.contains("nonexistent")) {
                EXPECT_TRUE(error.Text().contains("/nonexistent/pg/.s.PGSQL.5432")) << error.what();
            }
        }
    }
}

} // namespace

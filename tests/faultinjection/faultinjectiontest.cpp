// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Fault injection: seeded random sequences of calls on every kind of channel, from the main
// thread and from workers, against the reference server while it drops connections, dies,
// restarts, sends garbage, stalls, stops reading, and while receivers and channels are destroyed
// under running calls. After each sequence the whole history is checked: every call that got a
// task identifier ended exactly once, every result belongs to the call it reached, nothing came
// after a final result, the library holds no record of the calls, and the heap is back near
// where it started.
//
//     faultinjectiontest                      the default seeds (see --help)
//     faultinjectiontest --seed 17            replays one sequence (a failure names its seed)
//     faultinjectiontest --seeds 200 --first 1000
//     faultinjectiontest --disable kill,stall --faults-only drop,garbage

#include "callhistory.h"
#include "faultreceiver.h"
#include "faultschedule.h"
#include "heapusage.h"
#include "sequencerunner.h"

#include "refserverprocess.h"
#include "toviclientmgr.h"
#include "tovitestmain.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

struct RunOptions {
    quint64 firstSeed = 1;
    int seeds = 24;
    QSet<Fault> enabled;
    bool verbose = false;
};

RunOptions &options()
{
    static RunOptions o;
    return o;
}

/// How far the heap may stand above its level before a sequence once it is over: room for
/// allocator slack and caches, far below what one large request held on to would leave.
constexpr qint64 kHeapSlackBytes = 32 * 1024 * 1024;

QtMessageHandler s_previousHandler = nullptr;

/// The library's own lines (a dropped connection, a refused peer) are expected by the hundred
/// here; they are shown with --verbose only.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QLatin1String category(context.category ? context.category : "default");
    const bool library =
        category == QLatin1String("tovisdk") || category == QLatin1String("toviclient") || category.startsWith(QLatin1String("lumolite"));
    if (library && !options().verbose)
        return;
    s_previousHandler(type, context, message);
}

} // namespace

class FaultInjectionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sequences_data();
    void sequences();
    void cleanupTestCase();

private:
    /// Runs a schedule to its end and checks it; the failure, described, or empty.
    QString runAndCheck(const Schedule &schedule);

    RefServerProcess m_server;
    /// The previous sequence, kept alive so that a result arriving after its end is seen.
    struct Finished {
        std::unique_ptr<SequenceRunner> runner;
        std::vector<std::unique_ptr<FaultReceiver>> receivers;
        QVector<int> deliveryCounts;
    };
    Finished m_previous;
};

void FaultInjectionTest::initTestCase()
{
    s_previousHandler = qInstallMessageHandler(quietHandler);
    // The reporting stand-in would otherwise hold thousands of events and blur the heap figures.
    KCoreApplication::instance()->getDcInfo()->setRetainedEventLimit(0);
    // A call that finds no server must fail, not start one: the sequence decides when it runs.
    KCoreApplication::instance()->cloudSvrProxy()->setServerProgram(QStringLiteral("/nonexistent/tovi-assistant-server"));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.exportEndpoint();

    QStringList faults;
    for (Fault f : FaultNames::all()) {
        if (options().enabled.contains(f))
            faults.append(FaultNames::name(f));
    }
    std::printf("faultinjectiontest: seeds %llu..%llu, faults: %s\n", options().firstSeed,
                options().firstSeed + quint64(options().seeds) - 1, qPrintable(faults.join(QLatin1Char(','))));
    std::fflush(stdout);
}

void FaultInjectionTest::sequences_data()
{
    QTest::addColumn<quint64>("seed");
    for (int i = 0; i < options().seeds; ++i) {
        const quint64 seed = options().firstSeed + quint64(i);
        QTest::addRow("seed %llu", seed) << seed;
    }
}

void FaultInjectionTest::sequences()
{
    QFETCH(quint64, seed);
    const QString failure = runAndCheck(makeSchedule(seed, options().enabled));
    if (!failure.isEmpty())
        QFAIL(qPrintable(failure));
}

void FaultInjectionTest::cleanupTestCase()
{
    m_previous = Finished();
    m_server.stop();
}

QString FaultInjectionTest::runAndCheck(const Schedule &schedule)
{
    ToviClientMgr *mgr = ToviClientMgr::instance();
    const qint64 heapBefore = heapBytesInUse();
    auto runner = std::make_unique<SequenceRunner>(schedule, m_server);
    const auto libraryIdle = [mgr]() { return mgr->taskCount() == 0 && mgr->pendingCount() == 0; };
    QStringList problems;

    runner->start();
    if (!QTest::qWaitFor([&]() { return runner->isFinished(); }, 120000))
        problems.append(QStringLiteral("the steps did not finish"));
    runner->restoreServer();
    if (!QTest::qWaitFor([&]() { return runner->threadsFinished(); }, 20000))
        problems.append(QStringLiteral("a worker thread did not finish its calls"));
    // Stalls end within seconds and a dead connection ends its calls: 30 s is plenty.
    if (!QTest::qWaitFor([&]() { return runner->history().settled() && libraryIdle(); }, 30000)) {
        // Named before the channels go: destroying one lets its calls off their final result.
        for (const QString &call : runner->history().unsettled())
            problems.append(call + QStringLiteral(": has not ended within 30 s"));
        problems.append(
            QStringLiteral("the library held %1 tasks and %2 waiting calls after 30 s").arg(mgr->taskCount()).arg(mgr->pendingCount()));
    }
    runner->destroyChannels();
    // Results a channel queued to its receivers before it went still arrive: let them, so that
    // only what comes later counts as late.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor(libraryIdle, 10000))
        problems.append(QStringLiteral("with every channel destroyed the library still holds %1 tasks and %2 waiting calls")
                            .arg(mgr->taskCount())
                            .arg(mgr->pendingCount()));
    problems += runner->problems();
    problems += runner->history().violations();

    if (m_previous.runner) {
        const QVector<CallRecord *> previous = m_previous.runner->history().records();
        for (int i = 0; i < previous.size() && i < m_previous.deliveryCounts.size(); ++i) {
            const CallRecord *r = previous.at(i);
            if (r->deliveries.size() == m_previous.deliveryCounts.at(i))
                continue;
            const tovi::ToviIpcResult &late = r->deliveries.constLast().result;
            problems.append(
                QStringLiteral("previous sequence's %1: %2 more results after every call had ended, the last: state %3 %4")
                    .arg(r->describe())
                    .arg(r->deliveries.size() - m_previous.deliveryCounts.at(i))
                    .arg(late.state)
                    .arg(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(late.resultMap)).toJson(QJsonDocument::Compact))
                             .left(300)));
        }
    }
    m_previous = Finished();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_previous.deliveryCounts = runner->history().deliveryCounts();
    m_previous.receivers = runner->takeReceivers();
    m_previous.runner = std::move(runner);

    const qint64 heapAfter = heapBytesInUse();
    if (heapAfter - heapBefore > kHeapSlackBytes)
        problems.append(QStringLiteral("the heap holds %1 KB more than before the sequence").arg((heapAfter - heapBefore) / 1024));

    if (problems.isEmpty())
        return QString();
    const int shown = qMin(problems.size(), 25);
    return QStringLiteral("seed %1: %2 problems\n  %3%4\nschedule:\n%5\nreplay: faultinjectiontest --seed %1")
        .arg(schedule.seed)
        .arg(problems.size())
        .arg(problems.mid(0, shown).join(QStringLiteral("\n  ")), shown < problems.size() ? QStringLiteral("\n  ...") : QString(),
             schedule.describe());
}

namespace {

const char kUsage[] = R"(Usage: faultinjectiontest [OPTIONS] [QtTest options]

  --seed N           run the one sequence of seed N (replays a failure)
  --seeds N          run N sequences (default 24; environment TOVI_FAULT_SEEDS)
  --first N          seed of the first sequence (default 1; environment TOVI_FAULT_FIRST_SEED)
  --disable A,B      leave these faults out (also environment TOVI_FAULTS_DISABLED)
  --only A,B         only these faults
  --verbose          show the library's log lines
  --list-faults      the fault names
)";

QSet<Fault> parseFaults(const QString &list, bool *ok)
{
    QSet<Fault> out;
    *ok = true;
    for (const QString &name : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Fault f;
        if (FaultNames::parse(name.trimmed(), &f)) {
            out.insert(f);
        } else {
            std::fprintf(stderr, "faultinjectiontest: unknown fault \"%s\" (see --list-faults)\n", qPrintable(name));
            *ok = false;
        }
    }
    return out;
}

/// Takes the options above out of argv; what is left goes to QtTest. False on a usage error.
bool parseOptions(int &argc, char **argv, bool *exitNow)
{
    RunOptions &o = options();
    for (Fault f : FaultNames::all())
        o.enabled.insert(f);
    if (qEnvironmentVariableIsSet("TOVI_FAULT_SEEDS"))
        o.seeds = qEnvironmentVariableIntValue("TOVI_FAULT_SEEDS");
    if (qEnvironmentVariableIsSet("TOVI_FAULT_FIRST_SEED"))
        o.firstSeed = quint64(qEnvironmentVariableIntValue("TOVI_FAULT_FIRST_SEED"));
    bool envOk = true;
    o.enabled.subtract(parseFaults(qEnvironmentVariable("TOVI_FAULTS_DISABLED"), &envOk));
    if (!envOk)
        return false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::puts("\nQtTest options follow (-help for all).");
            argv[kept++] = argv[i];
        } else if (arg == "--list-faults") {
            for (Fault f : FaultNames::all())
                std::printf("%s\n", qPrintable(FaultNames::name(f)));
            *exitNow = true;
            return true;
        } else if (arg == "--seed" && hasValue) {
            o.firstSeed = QByteArray(argv[++i]).toULongLong(&ok);
            o.seeds = 1;
        } else if (arg == "--seeds" && hasValue) {
            o.seeds = QByteArray(argv[++i]).toInt(&ok);
        } else if (arg == "--first" && hasValue) {
            o.firstSeed = QByteArray(argv[++i]).toULongLong(&ok);
        } else if (arg == "--disable" && hasValue) {
            o.enabled.subtract(parseFaults(QString::fromLocal8Bit(argv[++i]), &ok));
        } else if (arg == "--only" && hasValue) {
            o.enabled = parseFaults(QString::fromLocal8Bit(argv[++i]), &ok);
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else {
            argv[kept++] = argv[i];
        }
        if (!ok) {
            std::fprintf(stderr, "faultinjectiontest: bad value for %s\n", arg.constData());
            return false;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return o.seeds >= 0;
}

} // namespace

int main(int argc, char *argv[])
{
    bool exitNow = false;
    if (!parseOptions(argc, argv, &exitNow)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (exitNow)
        return 0;
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("TOVI_ASSISTANT_SERVER"))
        qputenv("TOVI_ASSISTANT_SERVER", "/nonexistent/tovi-assistant-server");
    KCoreApplication app(argc, argv);
    FaultInjectionTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "faultinjectiontest.moc"

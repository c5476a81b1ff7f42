#include "FakeBoard.h"
#include "LedCommand.h"
#include "LoopbackOnlyNetwork.h"
#include "PacketFilter.h"
#include "SilentNameServer.h"
#include "StatusTexts.h"
#include "WindowDriving.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

using namespace std::chrono_literals;

namespace {

// A name with two addresses: ::1 first, as the system sorts them.
const QString twoAddressName = QStringLiteral("board.test");

// Binds a file of the contents over the system's file at the path. The
// mount keeps the file when its name goes.
bool bindOver(const char *path, const QByteArray &contents)
{
    QTemporaryFile file;
    if (!file.open() || file.write(contents) < 0 || !file.flush())
        return false;
    return ::mount(QFile::encodeName(file.fileName()).constData(), path, nullptr, MS_BIND, nullptr)
        == 0;
}

// Moves this process into a mount namespace of its own in which the
// resolver asks only 127.0.0.1, so that no lookup leaves the test's
// loopback-only network, and knows twoAddressName. Call it before any
// thread starts. Returns why it could not, or an empty string.
QString enterOwnResolver()
{
    if (!inLoopbackOnlyNetwork())
        return whyNoLoopbackOnlyNetwork();
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || !bindOver("/etc/resolv.conf", "nameserver 127.0.0.1\n")
        || !bindOver("/etc/hosts",
            "127.0.0.1 localhost\n::1 " + twoAddressName.toLatin1() + "\n127.0.0.1 "
                + twoAddressName.toLatin1() + "\n"))
        return QStringLiteral("no private mount namespace with a resolver of the test's own here "
                              "(in a chroot whose root is no mount point, for one): %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// The process's threads, but for those of Qt's thread pool, which come and
// go on their own.
qsizetype threads()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    qsizetype count = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() != "Thread (pooled)")
            ++count;
    }
    return count;
}

qsizetype entriesIn(const char *folder)
{
    return QDir(QString::fromLatin1(folder))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
        .size();
}

int setting(const char *name, int fallback)
{
    bool valid = false;
    const int value = qEnvironmentVariableIntValue(name, &valid);
    return valid && value > 0 ? value : fallback;
}

} // namespace

// The name lookups of the window's link, with a name server that never
// answers.
class TestLookups : public QObject {
    Q_OBJECT

public:
    explicit TestLookups(QString noOwnResolver) : noOwnResolver_(std::move(noOwnResolver)) { }

private slots:
    void clicksShareOneLookup();
    void silentAddressOfANameCostsAMoment();

private:
    QString noOwnResolver_;
};

// However often "Connection" is clicked, one lookup runs: its thread, its
// wake-up channel and the resolver's socket. They are counted from after a
// first click at a board's address written as digits, which starts the
// link's own thread and wake-up channel and needs no lookup. 40 clicks
// 50 ms apart by default; KORVANE_LOOKUP_CLICKS=200 KORVANE_LOOKUP_GAP_MS=150
// as a user who keeps clicking for half a minute.
void TestLookups::clicksShareOneLookup()
{
    if (!noOwnResolver_.isEmpty())
        QSKIP(qPrintable(noOwnResolver_));
    SilentNameServer nameServer;
    QVERIFY(nameServer.listening());
    WindowFixture window;
    QVERIFY(window.open());
    const int clicks = setting("KORVANE_LOOKUP_CLICKS", 40);
    const int gapMs = setting("KORVANE_LOOKUP_GAP_MS", 50);
    const FakeBoard refusing(FakeBoard::Behaviour::Refuses);
    clickConnection(window.get(), QStringLiteral("127.0.0.1"), refusing.port());
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(window.get()), status::failed, 10000);
    // Qt paints a window that is shown on threads of a pool of its own,
    // each with a descriptor, which come and go; hidden, it paints nothing.
    window->hide();

    const qsizetype threadsBefore = threads();
    const qsizetype descriptorsBefore = entriesIn("/proc/self/fd");
    qsizetype mostThreads = 0;
    qsizetype mostDescriptors = 0;
    for (int click = 0; click < clicks; ++click) {
        clickConnection(window.get(), QStringLiteral("board.example"), 5000);
        QTest::qWait(gapMs);
        mostThreads = std::max(mostThreads, threads());
        mostDescriptors = std::max(mostDescriptors, entriesIn("/proc/self/fd"));
    }
    qInfo("%d clicks %d ms apart: threads %lld before, %lld at most; descriptors %lld before, "
          "%lld at most",
        clicks, gapMs, static_cast<long long>(threadsBefore), static_cast<long long>(mostThreads),
        static_cast<long long>(descriptorsBefore), static_cast<long long>(mostDescriptors));
    QVERIFY(mostThreads <= threadsBefore + 1);
    QVERIFY(mostDescriptors <= descriptorsBefore + 2);
}

// The name's ::1 never answers, and its 127.0.0.1 is the board's: the
// window reaches the board within its 3 s, on one connection.
void TestLookups::silentAddressOfANameCostsAMoment()
{
    if (!noOwnResolver_.isEmpty())
        QSKIP(qPrintable(noOwnResolver_));
    if (const QString why = PacketFilter::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeBoard board;
    const QString table = QStringLiteral("korvane_silent_address");
    QVERIFY(PacketFilter::replaceInputRules(
        table, QStringLiteral("ip6 daddr ::1 tcp dport %1 drop").arg(board.port())));
    const auto filterGone = qScopeGuard([&] { PacketFilter::deleteTables({table}); });
    WindowFixture window;
    QVERIFY(window.open());
    clickConnection(window.get(), twoAddressName, board.port());
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(window.get()), status::ok, 10000);
    pressLed(window.get(), LedCommand::on);
    QVERIFY(board.waitForBytes(2, 10s));
    QCOMPARE(board.received(), QByteArray("\x10\x03", 2));
    QCOMPARE(board.connectionCount(), 1);
}

// Both namespaces are made before Qt starts any thread.
int main(int argc, char *argv[])
{
    enterLoopbackOnlyNetwork();
    const QString noOwnResolver = enterOwnResolver();
    QApplication app(argc, argv);
    TestLookups test(noOwnResolver);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lookups.moc"

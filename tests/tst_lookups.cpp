#include "FakeBoard.h"
#include "LoopbackOnlyNetwork.h"
#include "StatusTexts.h"
#include "WindowDriving.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryFile>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// Moves this process into a mount namespace of its own in which the
// resolver asks only 127.0.0.1, so that no lookup leaves the test's
// loopback-only network. Call it before any thread starts. Returns why it
// could not, or an empty string.
QString enterOwnResolver()
{
    if (!inLoopbackOnlyNetwork())
        return whyNoLoopbackOnlyNetwork();
    static QTemporaryFile configuration;
    if (!configuration.open() || configuration.write("nameserver 127.0.0.1\n") < 0
        || !configuration.flush())
        return QStringLiteral("no temporary file for the resolver's configuration");
    const QByteArray path = QFile::encodeName(configuration.fileName());
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount(path.constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return QStringLiteral("no private mount namespace with a resolver of the test's own here "
                              "(in a chroot whose root is no mount point, for one): %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// A name server on 127.0.0.1 that takes every query and never answers.
class SilentNameServer {
public:
    SilentNameServer()
    {
        descriptor_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_
            = ::bind(descriptor_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~SilentNameServer() { ::close(descriptor_); }
    bool listening() const { return listening_; }

private:
    int descriptor_ = -1;
    bool listening_ = false;
};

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

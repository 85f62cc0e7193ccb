// The child process that reads a Jet file: what it holds of this process and what it may still do.
#include "tests/JetFixtures.h"
#include "tools/JetChildConfinement.h"
#include "tools/JetChildReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The processes whose parent is this one.
QList<int> childProcesses()
{
    QList<int> children;
    const QString self = QString::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets, the last ')' ends it.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1())
            children << pid;
    }
    return children;
}

QString statusLine(int pid, const QString &name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name.toLatin1() + ':'))
            return QString::fromLatin1(line.mid(name.size() + 1)).trimmed();
    }
    return {};
}

QString readLink(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    char target[4096];
    const ssize_t size = ::readlink(name.constData(), target, sizeof target);
    return size < 0 ? QString() : QFile::decodeName(QByteArray(target, size));
}


// A folder with a file the confined process could harm, and a descriptor it holds open for
// writing without having been given it.
struct Surroundings {
    std::string kept;     // a file holding "kept"
    std::string created;  // a name that is free
    int openForWriting;   // on an empty file
};

// What a fault in the library, steered by a crafted file, might try.
struct ForbiddenCall {
    const char *what;
    void (*call)(const Surroundings &);
};
const std::array<ForbiddenCall, 12> forbiddenCalls{{
    {"create a file", [](const Surroundings &s) { ::open(s.created.c_str(), O_WRONLY | O_CREAT, 0600); }},
    {"open a file for reading", [](const Surroundings &s) { ::open(s.kept.c_str(), O_RDONLY); }},
    {"truncate a file", [](const Surroundings &s) { (void)::truncate(s.kept.c_str(), 0); }},
    {"remove a file", [](const Surroundings &s) { ::unlink(s.kept.c_str()); }},
    {"rename a file", [](const Surroundings &s) { ::rename(s.kept.c_str(), s.created.c_str()); }},
    {"write where it was not given", [](const Surroundings &s) { (void)::write(s.openForWriting, "x", 1); }},
    {"make a socket", [](const Surroundings &) { ::socket(AF_INET, SOCK_STREAM, 0); }},
    {"signal another process", [](const Surroundings &) { ::kill(::getppid(), 0); }},
    {"start a process", [](const Surroundings &) { ::fork(); }},
    {"run a program", [](const Surroundings &) { ::execl("/bin/true", "true", static_cast<char *>(nullptr)); }},
    {"map executable memory",
     [](const Surroundings &) { ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); }},
    {"make memory executable",
     [](const Surroundings &) {
         void *page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         ::mprotect(page, 4096, PROT_READ | PROT_EXEC);
     }},
}};

// Runs `confined` in a child process confined to reading with `writable` as its only writable
// descriptors, and without the test's signal handlers, as the reading child; returns how the
// child ended, as waitpid gives it.
int endOfConfined(std::initializer_list<int> writable, const std::function<void()> &confined)
{
    const pid_t child = ::fork();
    if (child == 0) {
        for (int signal = 1; signal < NSIG; ++signal)
            ::signal(signal, SIG_DFL);
        if (!JetChildConfinement::restrictToReading(writable))
            ::_exit(100);
        confined();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

QString describeEnd(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("killed by signal %1").arg(WTERMSIG(status));
    return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
}

}  // namespace

class JetChildTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Watched while it reads: the child has given up new privileges, runs under a system call
    // filter, and holds nothing of this process but its two pipes, besides the file it reads.
    void childHoldsOnlyItsPipesAndTheSource()
    {
        REQUIRE_JET_FIXTURES();
        QTemporaryDir dir;
        // The library loops on it for a few seconds before it is stopped: time enough to look
        // at the child from outside.
        const QString source = dir.filePath(QStringLiteral("looping.mdb"));
        writeFile(source, loopingJet());
        // A descriptor the child must not inherit: a file open for writing, not closed on exec.
        const QString inheritable = dir.filePath(QStringLiteral("open.txt"));
        const int inherited = ::open(QFile::encodeName(inheritable).constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(inherited >= 0);

        std::thread reading([&] {
            try {
                readJetTableContained(source, QStringLiteral("Table1"));
            } catch (const JetError &) {
            }
        });
        int child = 0;
        QString filter, noNewPrivileges;
        QMap<int, QString> held;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000 && filter != u"2") {
            const QList<int> children = childProcesses();
            if (!children.isEmpty()) {
                child = children.first();
                filter = statusLine(child, QStringLiteral("Seccomp"));
                noNewPrivileges = statusLine(child, QStringLiteral("NoNewPrivs"));
                held.clear();
                const QString folder = QStringLiteral("/proc/%1/fd").arg(child);
                for (const QString &entry : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                    held.insert(entry.toInt(), readLink(folder + u'/' + entry));
            }
            QTest::qSleep(10);
        }
        reading.join();
        ::close(inherited);

        QVERIFY2(child != 0, "no child process was seen");
        QCOMPARE(filter, QStringLiteral("2"));  // a seccomp filter
        QCOMPARE(noNewPrivileges, QStringLiteral("1"));
        QCOMPARE(held.keys(), (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(held[0], QStringLiteral("/dev/null"));
        QVERIFY2(held[1].startsWith(QStringLiteral("pipe:")) && held[2] == held[1], qPrintable(held[1]));
        QVERIFY2(held[3].startsWith(QStringLiteral("pipe:")) && held[3] != held[1], qPrintable(held[3]));
        QCOMPARE(held[4], QFileInfo(source).canonicalFilePath());
    }

    // Each forbidden call kills the process before it has any effect.
    void confinedProcessIsKilledByAForbiddenCall_data()
    {
        QTest::addColumn<int>("call");
        for (size_t i = 0; i < forbiddenCalls.size(); ++i)
            QTest::newRow(forbiddenCalls[i].what) << int(i);
    }

    void confinedProcessIsKilledByAForbiddenCall()
    {
        QFETCH(int, call);
        QTemporaryDir dir;
        const QString kept = dir.filePath(QStringLiteral("kept.txt"));
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::WriteOnly) && keptFile.write("kept") == 4);
        keptFile.close();
        const QString open = dir.filePath(QStringLiteral("open.txt"));
        const Surroundings surroundings{QFile::encodeName(kept).toStdString(),
                                        QFile::encodeName(dir.filePath(QStringLiteral("new.txt"))).toStdString(),
                                        ::open(QFile::encodeName(open).constData(), O_WRONLY | O_CREAT, 0600)};
        QVERIFY(surroundings.openForWriting >= 0);

        int pipe[2];  // what it was given to write to
        QVERIFY(::pipe(pipe) == 0);

        const int status = endOfConfined({pipe[1]}, [&] { forbiddenCalls[size_t(call)].call(surroundings); });
        ::close(pipe[0]);
        ::close(pipe[1]);
        ::close(surroundings.openForWriting);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS, qPrintable(describeEnd(status)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("kept.txt"), QStringLiteral("open.txt")}));
        QCOMPARE(QFileInfo(kept).size(), 4);
        QCOMPARE(QFileInfo(open).size(), 0);
    }

    // What reading needs still works: a file opened before, the descriptors given for writing,
    // memory, and an abort that ends it as an abort.
    void confinedProcessStillReadsWritesAndAllocates()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("source"));
        QFile source(path);
        QVERIFY(source.open(QIODevice::WriteOnly) && source.write("0123456789") == 10);
        source.close();
        const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        int pipe[2];
        QVERIFY(file >= 0 && ::pipe(pipe) == 0);

        const int status = endOfConfined({pipe[1]}, [&] {
            struct stat info;
            char bytes[4];
            if (::fstat(file, &info) != 0 || ::lseek(file, 6, SEEK_SET) != 6 || ::read(file, bytes, 4) != 4)
                ::_exit(1);
            // Enough that the allocator maps it apart, and grows it in place.
            auto *block = static_cast<char *>(std::malloc(64 << 20));
            if (!block)
                ::_exit(2);
            std::memset(block, 1, 64 << 20);
            block = static_cast<char *>(std::realloc(block, 128 << 20));
            if (!block)
                ::_exit(3);
            std::free(block);
            if (::write(pipe[1], bytes, 4) != 4 || ::write(pipe[1], &info.st_size, sizeof info.st_size) != sizeof info.st_size)
                ::_exit(4);
        });
        ::close(pipe[1]);
        QCOMPARE(describeEnd(status), describeEnd(0));
        char received[4 + sizeof(off_t)];
        QCOMPARE(::read(pipe[0], received, sizeof received), qint64(sizeof received));
        QCOMPARE(QByteArray(received, 4), QByteArray("6789"));
        off_t size;
        std::memcpy(&size, received + 4, sizeof size);
        QCOMPARE(size, off_t(10));
        ::close(pipe[0]);
        ::close(file);

        QCOMPARE(describeEnd(endOfConfined({}, [] { std::abort(); })), QStringLiteral("killed by signal %1").arg(SIGABRT));
    }
};

TEST_GUILESS_MAIN(JetChildTest)
#include "test_jetchild.moc"

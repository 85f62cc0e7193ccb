#include "tools/JetChildReader.h"

#include "tools/JetChildConfinement.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How the child ends when it cannot send a frame saying why.
constexpr int childOutOfMemory = 3;
constexpr int childFailed = 4;

constexpr qsizetype chunkSize = 64 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

struct Pipe {
    FileDescriptor readEnd, writeEnd;
};

bool makePipe(Pipe &pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pipe.readEnd.reset(fds[0]);
    pipe.writeEnd.reset(fds[1]);
    return true;
}

// --- the child ---

bool writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

// Sends the table down the pipe as frames, gathered into writes of a useful size.
class FrameSender final : public JetTableReceiver {
public:
    explicit FrameSender(int fd) : m_fd(fd) {}

    void begin(const QStringList &columns, const QStringList &binaryColumns, qint64 recordedRows) override
    {
        send(JetTableFrames::header(columns, binaryColumns, recordedRows));
    }
    void row(const TextTable::Row &row) override
    {
        send(JetTableFrames::row(row));
        ++m_rows;
    }
    qint64 rows() const { return m_rows; }
    // Sends the last frame; false when the parent is gone.
    bool finish(const QByteArray &frame)
    {
        m_buffer += frame;
        return flush();
    }

private:
    void send(const QByteArray &frame)
    {
        m_buffer += frame;
        if (m_buffer.size() >= chunkSize && !flush())
            ::_exit(childFailed);
    }
    bool flush()
    {
        const bool written = writeAll(m_fd, m_buffer);
        m_buffer.clear();
        return written;
    }

    int m_fd;
    QByteArray m_buffer;
    qint64 m_rows = 0;
};

qint64 addressSpaceInUse()
{
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return qint64(pages) * ::sysconf(_SC_PAGESIZE);
}

void applyLimits(const JetReadLimits &limits)
{
    // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
    const rlim_t seconds = rlim_t(limits.cpuTime.count());
    const rlimit cpu{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // Address space counts what the child shares with the parent from the start.
    const rlim_t memory = rlim_t(addressSpaceInUse() + limits.memoryBytes);
    const rlimit space{memory, memory};
    ::setrlimit(RLIMIT_AS, &space);
    // The child writes nothing but its pipes: no file, not even a core dump.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::setrlimit(RLIMIT_FSIZE, &none);
}

[[noreturn]] void runChild(Pipe &frames, Pipe &messages, const QString &path, const QString &tableName,
                           const JetReadLimits &limits)
{
    // Whatever the library prints goes to the parent, never to the terminal, and nothing else the
    // parent holds stays open.
    if (!JetChildConfinement::keepOnlyPipes(frames.writeEnd.get(), messages.writeEnd.get()))
        ::_exit(childFailed);
    // The parent's handlers (a crash reporter, say) are not the child's: a signal ends it plainly.
    for (int signal = 1; signal < NSIG; ++signal)
        ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    applyLimits(limits);
    FrameSender sender(JetChildConfinement::framesDescriptor);
    bool sent = false;
    try {
        // The file is opened before the child gives up opening anything; the library reads it after.
        JetFile file(path);
        if (!JetChildConfinement::restrictToReading(
                {STDOUT_FILENO, STDERR_FILENO, JetChildConfinement::framesDescriptor}))
            throw JetError(QStringLiteral("Не удаётся ограничить процесс чтения файла «%1»: %2")
                               .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        file.readTable(tableName, sender);
        sent = sender.finish(JetTableFrames::end(sender.rows()));
    } catch (const JetError &e) {
        sent = sender.finish(JetTableFrames::failure(e.message()));
    } catch (const std::bad_alloc &) {
        ::_exit(childOutOfMemory);
    } catch (...) {
        ::_exit(childFailed);
    }
    // No destructors, no atexit handlers, no flushing of buffers copied from the parent.
    ::_exit(sent ? 0 : childFailed);
}

// --- the parent ---

// Bytes of the file may be in a text from the child: no control character reaches the terminal.
QString printable(QString text)
{
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control && c != u'\n')
            c = u'?';
    }
    return text;
}

// The lines the child prints, counted, with the first few distinct ones kept.
class LibraryMessages {
public:
    void feed(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            const qsizetype newline = bytes.indexOf('\n');
            const QByteArrayView part = newline < 0 ? bytes : bytes.first(newline);
            m_line += part.first(std::min(part.size(), std::max<qsizetype>(0, maxLineBytes - m_line.size())));
            if (newline < 0)
                break;
            endLine();
            bytes = bytes.sliced(newline + 1);
        }
    }

    QString text()
    {
        endLine();
        if (m_count == 0)
            return {};
        QStringList quoted;
        for (const QString &line : m_distinct)
            quoted << QStringLiteral("«%1»").arg(line);
        const QString text = QStringLiteral("Библиотека чтения Jet сообщила: %1").arg(quoted.join(QStringLiteral("; ")));
        return m_count == m_distinct.size()
            ? text
            : QStringLiteral("%1 (всего сообщений: %2)").arg(text, QString::number(m_count));
    }

private:
    static constexpr qsizetype maxLineBytes = 300;
    static constexpr qsizetype shownLines = 3;

    void endLine()
    {
        const QString line = printable(QString::fromUtf8(m_line).trimmed());
        m_line.clear();
        if (line.isEmpty())
            return;
        ++m_count;
        if (m_distinct.size() < shownLines && !m_distinct.contains(line))
            m_distinct << line;
    }

    QByteArray m_line;
    QStringList m_distinct;
    qint64 m_count = 0;
};

// What became of the child.
struct ChildEnd {
    bool timedOut = false;
    bool malformed = false;
    int status = 0;  // as waitpid gives it
};

// Takes the child's frames and messages until it closes both pipes or the wall-clock limit passes;
// a child that overstays it or sends malformed frames is killed.
ChildEnd watchChild(pid_t child, Pipe &frames, Pipe &messages, JetTableFrames::Reader &reader,
                    LibraryMessages &libraryMessages, std::chrono::seconds wallTime)
{
    frames.writeEnd.reset();
    messages.writeEnd.reset();
    ChildEnd end;
    const auto deadline = std::chrono::steady_clock::now() + wallTime;
    pollfd watched[2] = {{frames.readEnd.get(), POLLIN, 0}, {messages.readEnd.get(), POLLIN, 0}};
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    while ((watched[0].fd >= 0 || watched[1].fd >= 0) && !end.malformed) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            end.timedOut = true;
            break;
        }
        if (::poll(watched, 2, int(std::min<qint64>(left.count(), 60000))) < 0) {
            if (errno == EINTR)
                continue;
            end.malformed = true;
            break;
        }
        for (pollfd &entry : watched) {
            if (entry.fd < 0 || entry.revents == 0)
                continue;
            const ssize_t got = ::read(entry.fd, buffer.data(), size_t(buffer.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                entry.fd = -1;  // closed: poll passes over it from now on
                continue;
            }
            const QByteArrayView bytes(buffer.constData(), got);
            if (&entry == &watched[1]) {
                libraryMessages.feed(bytes);
                continue;
            }
            try {
                reader.feed(bytes);
            } catch (const JetTableFrames::MalformedError &) {
                end.malformed = true;
                break;
            } catch (...) {  // out of memory, say: the child goes first
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
                throw;
            }
        }
    }
    if (end.timedOut || end.malformed)
        ::kill(child, SIGKILL);
    while (::waitpid(child, &end.status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

QString signalName(int signal)
{
    const char *abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QString::number(signal);
}

QString seconds(std::chrono::seconds time)
{
    return QString::number(time.count());
}

}  // namespace

// A register of 1,000,000 students (a Jet file of 1.4 GB: bench_import's table grown tenfold) is
// read in about 13 s of CPU time by a child that needs under 4 MB of memory of its own. The limits
// leave a wide margin above that and stop a library that loops on a small damaged file within
// seconds; padding a file raises them no further than the caps.
JetReadLimits JetReadLimits::forFileSize(qint64 bytes)
{
    constexpr qint64 megabyte = 1024 * 1024;
    bytes = std::max<qint64>(bytes, 0);
    const std::chrono::seconds cpu(std::min<qint64>(2 + bytes / (4 * megabyte), 40));
    // Rows go to the parent as they are read: memory need not grow with the file.
    return {cpu, 256 * megabyte, 3 * cpu + std::chrono::seconds(10)};
}

JetTableRead readJetTableContained(const QString &path, const QString &tableName,
                                   const JetTableFrames::Progress &progress, std::optional<JetReadLimits> limits)
{
    const qint64 fileSize = QFileInfo(path).size();
    if (!limits)
        limits = JetReadLimits::forFileSize(fileSize);
    const auto cannotStart = [&] {
        return JetError(QStringLiteral("Не удаётся начать чтение файла «%1»: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    };
    Pipe frames, messages;
    if (!makePipe(frames) || !makePipe(messages))
        throw cannotStart();
    // What the parent has buffered is written once, by the parent.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        throw cannotStart();
    if (child == 0)
        runChild(frames, messages, path, tableName, *limits);

    JetTableFrames::Reader reader(fileSize, progress);
    LibraryMessages libraryMessages;
    const ChildEnd end = watchChild(child, frames, messages, reader, libraryMessages, limits->wallTime);
    const QString shown = libraryMessages.text();
    const auto refusal = [&](const JetError &error) {
        return shown.isEmpty() ? error : JetError(error.message() + u'\n' + shown);
    };
    const auto damaged = [&](const QString &what) { return refusal(JetError::damaged(path, what)); };

    if (end.timedOut)
        throw damaged(QStringLiteral("его чтение не закончилось за %1 с").arg(seconds(limits->wallTime)));
    if (end.malformed)
        throw damaged(QStringLiteral("при его чтении получены искажённые данные"));
    if (WIFSIGNALED(end.status)) {
        const int signal = WTERMSIG(end.status);
        if (signal == SIGXCPU || signal == SIGKILL)
            throw damaged(QStringLiteral("его чтение не закончилось за %1 с процессорного времени")
                              .arg(seconds(limits->cpuTime)));
        throw damaged(QStringLiteral("его чтение прервалось аварийно (сигнал %1)").arg(signalName(signal)));
    }
    const int code = WEXITSTATUS(end.status);
    if (code == childOutOfMemory)
        throw damaged(QStringLiteral("его чтение потребовало больше %1 МБ памяти")
                          .arg(QString::number(limits->memoryBytes / (1024 * 1024))));
    if (reader.failure())
        throw refusal(JetError(printable(*reader.failure())));
    if (code != 0 || !reader.finished())
        throw damaged(QStringLiteral("его чтение оборвалось, не дойдя до конца"));
    return {reader.takeTable(), shown};
}

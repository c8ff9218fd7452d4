#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <thread>

// Reads newline-terminated lines from a file descriptor (a pipe, a file or a
// terminal) on a thread of its own, so a blocking read never stalls the Qt
// event loop. A line is read only when next() asks for it.
class LineReader {
public:
    struct Item {
        enum Kind { Line, End, Failed } kind = End;
        QByteArray line;   // without its line feed
        QString error;     // the read failure's text
    };

    // Lines longer than maxLine bytes are skipped whole (with a note on
    // standard error): nothing sensible can come of them, and they must not
    // exhaust memory.
    explicit LineReader(int fd, qsizetype maxLine = defaultMaxLine);
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The next line, the end of the input, or the read failure. The last
    // line counts even without a final line feed. After End or Failed every
    // further call returns End.
    QCoro::Task<Item> next();

    static constexpr qsizetype defaultMaxLine = 64 * 1024 * 1024;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

#pragma once

#include "link/json_text.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// quillora-link: pairs with the phone app, prints its open project, forgets
// the pairing, runs the compute worker, makes one raw call, and without an
// argument serves MCP to an AI program.
class Main {
public:
    // The process's entry: returns the exit code.
    static int run(int argc, char **argv);
    // Runs the command that the first argument names; returns its exit code
    // (the MCP server returns when its input ends, "work" when stopped by a
    // signal).
    static QCoro::Task<int> main(QStringList args);

    static QCoro::Task<int> pairCommand(QString typed);
    static QCoro::Task<int> statusCommand();
    static int forgetCommand();
    static QCoro::Task<int> callCommand(QString method, QString params);
    // Runs the worker and echoes it until SIGTERM, SIGINT or SIGHUP; then
    // switches it off, waits for its runs to be cleaned up, and returns 128 +
    // the signal's number.
    static QCoro::Task<int> workCommand();

    // The params of a raw call: the text when it is a JSON object, else {}.
    static Json callParams(const QString &text);

    static inline const QString usage =
        QStringLiteral("quillora-link pair <รหัส> | status | forget | (ไม่ใส่อะไร = MCP server)");
    static inline const QString forgetDone =
        QStringLiteral("ลบการจับคู่ของคอมเครื่องนี้แล้ว (ในแอปกด ลืมเครื่องนี้ ด้วย)");
    static inline const QString codeNotValid =
        QStringLiteral("รหัสต้องมี 12 ตัว ตามที่แอปแสดง เช่น ABCD-EFGH-JKMN");
    static inline const QString noPhone = QStringLiteral(
        "หาแอป Quillora ไม่เจอ · เปิดโปรเจกต์ในแอป กด ⋯ › เชื่อมกับคอม เปิดสวิตช์ และให้อยู่ Wi-Fi วงเดียวกับคอมเครื่องนี้");
    static inline const QString mismatch = QStringLiteral(
        "รหัสไม่ตรงกับที่แอปแสดง (หรือรหัสนั้นถูกใช้ไปแล้ว) · ดูรหัสบนจอแอปอีกครั้ง");
    static inline const QString pairFailed = QStringLiteral("จับคู่ไม่ได้: ");
    static inline const QString badAnswer = QStringLiteral("แอปตอบผิดรูปแบบ");
    static QString paired(const QString &device)
    {
        return QStringLiteral("จับคู่กับ ") + device
            + QStringLiteral(" แล้ว · ตอนนี้โปรแกรม AI บนคอมเครื่องนี้ใช้เครื่องมือ Quillora ได้");
    }
};

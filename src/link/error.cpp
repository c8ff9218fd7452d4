/*
 * Turns a captured exception into display text: a LinkError's description, any other exception's
 * what(), otherwise a fixed fallback, also for a null pointer.
 */
#include "error.h"

QString describe(const std::exception_ptr &error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const LinkError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("ข้อผิดพลาดที่ไม่รู้จัก");
}

#include "buildstamp.h"

namespace {

// The build's commit, kept as a marker text in the binary so that a shipped
// program can be traced back to its source with a plain search of its bytes.
[[gnu::used]] constexpr char commitMarker[] = "quillora-commit:0a94a9a947";
constexpr int markerPrefix = 16; // "quillora-commit:"

constexpr char versionText[] = "1.0";
constexpr char buildText[] = "2";

} // namespace

namespace BuildStamp {

const QString &line()
{
    static const QString text = [] {
        // Read through a volatile pointer so the marker is not folded away.
        const char *const volatile marker = commitMarker;
        return version() + QStringLiteral(" (") + build() + QStringLiteral(") · ") +
               QString::fromLatin1(marker + markerPrefix);
    }();
    return text;
}

const QString &version()
{
    static const QString text = QString::fromLatin1(versionText);
    return text;
}

const QString &build()
{
    static const QString text = QString::fromLatin1(buildText);
    return text;
}

} // namespace BuildStamp

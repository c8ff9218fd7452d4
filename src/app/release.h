#pragma once

// Release notices: the small JSON file on the maker's web site that tells the
// window app of a newer release of itself, how it is read, compared with the
// running build and fetched. The site is fixed by the build.

#include "app/records.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <chrono>
#include <optional>

// What one fetch gave: whether the site answered at all (a failed request
// does not count), and the notice when the answer held a usable one.
struct LinkRelease::Fetched {
    bool answered = false;
    std::optional<LinkRelease> release;
};

namespace ReleaseSite {

// The release site (an https address without a trailing slash), its host in
// lower case, and its download page, which stands in for any link a notice
// carries that is not a checked https link of the site or a subdomain.
QString site();
QString host();
QUrl downloadPage();

// The link of a notice, when it is one the views may open: it parses with
// the strict URL parser, its scheme is exactly "https" and its host is the
// site host or a subdomain of it.
std::optional<QUrl> checkedLink(const QString &text);

// A build number as the build writes it: decimal, an optional sign, nothing
// else; 0 for anything that is not such a number or does not fit.
qint64 buildNumber(QStringView text);

// A notice body larger than this is not read: no notice comes that large.
inline constexpr qint64 bodyLimit = 1 << 20;

// Lets a test serve notices itself: while one lives, the release site is
// site and a fetch gives up after timeout. The program never makes one.
class TestSite {
public:
    explicit TestSite(QString site, std::chrono::milliseconds timeout = std::chrono::seconds(8));
    ~TestSite();
    TestSite(const TestSite &) = delete;
    TestSite &operator=(const TestSite &) = delete;
};

} // namespace ReleaseSite

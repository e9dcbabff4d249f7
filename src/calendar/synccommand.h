#pragma once

class QString;
class QTextStream;

namespace tivra {

// tivra --sincronizza [URL]: two-way sync of the book at bookPath, which must
// exist, with the CalDAV calendar at url, or with the one remembered from the
// last run when url is empty. The login comes from ~/.netrc. Conflicts and
// events left on the server are listed on err, the counts printed on out.
// Returns 0 when the sync ran to its end, 1 with an Italian message on err
// otherwise; whatever was done stays done and the next run completes it.
int syncCommand(const QString &bookPath, const QString &url, QTextStream &out, QTextStream &err);

} // namespace tivra

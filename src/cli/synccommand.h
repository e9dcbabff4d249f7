#pragma once

class QString;
class QTextStream;

namespace tivra {

// tivra --sincronizza [URL]: two-way sync of the book at bookPath with the
// CalDAV calendar at url, or with the one remembered from the last run when
// url is empty. A missing book is made once the address proves to be a
// calendar. The login comes from ~/.netrc. Conflicts, events left on the
// server and failures are listed on err, the counts printed on out. Returns 0
// when everything was done, 1 with an Italian message on err otherwise;
// whatever was done stays done and the next run takes up the rest.
int syncCommand(const QString &bookPath, const QString &url, QTextStream &out, QTextStream &err);

} // namespace tivra

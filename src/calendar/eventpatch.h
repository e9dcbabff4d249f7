#pragma once

#include "data/deadline.h"

#include <QByteArray>

namespace tivra {

// The server's text of an event with an edit made in the book written into it:
// SUMMARY when the note changed; when the days changed, the date of DTSTART
// (DUE for a to-do) with DTEND and DTSTART moved along, the time of day and
// the zone kept, and RRULE. Every other line stays byte for byte. Empty when
// copy is not a calendar with one event or to-do.
QByteArray patchedEvent(const QByteArray &copy, const Deadline &base, const Deadline &local);

} // namespace tivra

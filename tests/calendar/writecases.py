#!/usr/bin/python3
"""Writes one iCalendar file per import case into a folder, with
python3-icalendar, so that the files come from a writer other than ours.

    writecases.py FOLDER
"""
import datetime
import os
import sys

from icalendar import Calendar, Event, Journal, Timezone, TimezoneDaylight, TimezoneStandard, Todo, vRecur

STAMP = datetime.datetime(2025, 1, 1, 12, 0, 0, tzinfo=datetime.timezone.utc)


def calendar(*components):
    cal = Calendar()
    cal.add("prodid", "-//Caso di prova//python3-icalendar//IT")
    cal.add("version", "2.0")
    for component in components:
        cal.add_component(component)
    return cal


def event(uid, summary, start, rrule=None, **extra):
    ev = Event()
    if uid is not None:
        ev.add("uid", uid)
    ev.add("dtstamp", STAMP)
    if summary is not None:
        ev.add("summary", summary)
    if start is not None:
        ev.add("dtstart", start)
    if rrule is not None:
        ev.add("rrule", rrule)
    for name, value in extra.items():
        ev.add(name.replace("_", "-"), value)
    return ev


def todo(uid, summary, due=None):
    item = Todo()
    item.add("uid", uid)
    item.add("dtstamp", STAMP)
    item.add("summary", summary)
    if due is not None:
        item.add("due", due)
    return item


def zone(name, offset_hours):
    """A VTIMEZONE of a fixed offset under a made-up name."""
    tz = Timezone()
    tz.add("tzid", name)
    standard = TimezoneStandard()
    standard.add("dtstart", datetime.datetime(1970, 1, 1))
    offset = datetime.timedelta(hours=offset_hours)
    standard.add("tzoffsetfrom", offset)
    standard.add("tzoffsetto", offset)
    tz.add_component(standard)
    return tz


def timed(year, month, day, hour, minute):
    return datetime.datetime(year, month, day, hour, minute)


def with_tzid(ev, tzid):
    ev["DTSTART"].params["TZID"] = tzid
    return ev


def d(year, month, day):
    return datetime.date(year, month, day)


def utc(year, month, day, hour, minute):
    return datetime.datetime(year, month, day, hour, minute, tzinfo=datetime.timezone.utc)


def cases():
    journal = Journal()
    journal.add("uid", "diario")
    journal.add("dtstamp", STAMP)
    journal.add("dtstart", d(2025, 3, 14))
    journal.add("summary", "diario")

    cancelled = event("annullato", "riunione annullata", d(2025, 3, 14), status="CANCELLED")

    override = event("spostato", "spostato", d(2025, 3, 14), recurrence_id=d(2025, 3, 10))

    return {
        "all-day": calendar(event("a", "bollo auto", d(2025, 3, 14))),
        "timed-floating": calendar(event("a", "dentista", timed(2025, 3, 14, 9, 30))),
        "timed-tzid-known": calendar(
            with_tzid(event("a", "chiamata New York", timed(2025, 3, 14, 23, 30)), "America/New_York")),
        "timed-tzid-vtimezone": calendar(
            zone("Fuso/Inventato", -11),
            with_tzid(event("a", "chiamata lontana", timed(2025, 3, 14, 23, 30)), "Fuso/Inventato")),
        "timed-utc-late": calendar(event("a", "volo", utc(2025, 3, 14, 23, 30))),
        "todo-due-date": calendar(todo("t", "dichiarazione", d(2025, 6, 30))),
        "todo-due-time": calendar(todo("t", "consegna", timed(2025, 6, 30, 18, 0))),
        "todo-without-due": calendar(todo("t", "un giorno")),
        "monthly-by-31": calendar(
            event("m", "affitto", d(2025, 1, 31), vRecur(freq="MONTHLY", bymonthday=31))),
        "monthly-plain": calendar(event("m", "rata", d(2025, 1, 15), vRecur(freq="MONTHLY"))),
        "monthly-interval-1": calendar(
            event("m", "rata", d(2025, 1, 15), vRecur(freq="MONTHLY", interval=1))),
        "yearly-29-02": calendar(
            event("y", "bisestile", d(2024, 2, 29), vRecur(freq="YEARLY", bymonth=2, bymonthday=29))),
        "yearly-plain": calendar(event("y", "compleanno", d(1990, 7, 4), vRecur(freq="YEARLY"))),
        "yearly-by-day-only": calendar(
            event("y", "ogni mese il 5", d(2025, 1, 5), vRecur(freq="YEARLY", bymonthday=5))),
        "weekly": calendar(event("w", "palestra", d(2025, 3, 14), vRecur(freq="WEEKLY"))),
        "daily": calendar(event("w", "pastiglia", d(2025, 3, 14), vRecur(freq="DAILY"))),
        "monthly-every-2": calendar(
            event("w", "bimestrale", d(2025, 3, 14), vRecur(freq="MONTHLY", interval=2))),
        "monthly-count": calendar(
            event("w", "dieci rate", d(2025, 3, 14), vRecur(freq="MONTHLY", count=10))),
        "yearly-until": calendar(
            event("w", "fino al 2030", d(2025, 3, 14), vRecur(freq="YEARLY", until=d(2030, 12, 31)))),
        "monthly-second-tuesday": calendar(
            event("w", "consiglio", d(2025, 3, 11), vRecur(freq="MONTHLY", byday="2TU"))),
        "monthly-last-day": calendar(
            event("w", "fine mese", d(2025, 3, 31), vRecur(freq="MONTHLY", bymonthday=-1))),
        "monthly-two-days": calendar(
            event("w", "quindicinale", d(2025, 3, 1), vRecur(freq="MONTHLY", bymonthday=[1, 15]))),
        "yearly-30-02": calendar(
            event("w", "mai", d(2025, 3, 1), vRecur(freq="YEARLY", bymonth=2, bymonthday=30))),
        "with-exdate": calendar(
            event("w", "salta", d(2025, 3, 14), vRecur(freq="MONTHLY"), exdate=d(2025, 4, 14))),
        "with-rdate": calendar(
            event("w", "in piu", d(2025, 3, 14), vRecur(freq="YEARLY"), rdate=d(2025, 4, 1))),
        "moved-occurrence": calendar(override),
        "journal": calendar(journal),
        "cancelled": calendar(cancelled),
        "without-summary": calendar(event("w", None, d(2025, 3, 14))),
        "without-dtstart": calendar(event("w", "quando?", None)),
        "summary-too-long": calendar(event("c", "x" * 45 + " fine del testo lungo", d(2025, 3, 14))),
        "summary-emoji-at-the-cut": calendar(event("c", "y" * 49 + "\U0001F600 dopo", d(2025, 3, 14))),
        "summary-escaped": calendar(event("e", "bollo, auto; casa \\ box\nseconda riga", d(2025, 3, 14))),
        "same-uid-twice": calendar(event("u", "primo", d(2025, 3, 14)), event("u", "secondo", d(2025, 3, 15))),
        "without-uid": calendar(event(None, "senza uid", d(2025, 3, 14))),
        "mixed": calendar(
            zone("Fuso/Inventato", 5),
            event("1", "uno", d(2025, 3, 14)),
            event("2", "settimanale", d(2025, 3, 14), vRecur(freq="WEEKLY")),
            event("3", "tre", d(2025, 3, 15), vRecur(freq="YEARLY", bymonth=3, bymonthday=15)),
            journal),
    }


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, cal in cases().items():
        with open(os.path.join(folder, name + ".ics"), "wb") as stream:
            stream.write(cal.to_ical())


if __name__ == "__main__":
    main()

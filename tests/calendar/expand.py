#!/usr/bin/python3
"""Prints every occurrence of the events of an iCalendar file between two
dates, one "SUMMARY<TAB>yyyy-mm-dd" line each, as python3-recurring-ical-events
expands them.

    expand.py FILE FIRST LAST       (dates as yyyy-mm-dd, LAST included)
"""
import datetime
import sys

import icalendar
import recurring_ical_events


def main():
    path, first, last = sys.argv[1:4]
    with open(path, "rb") as stream:
        calendar = icalendar.Calendar.from_ical(stream.read())
    start = datetime.date.fromisoformat(first)
    end = datetime.date.fromisoformat(last) + datetime.timedelta(days=1)
    for event in recurring_ical_events.of(calendar).between(start, end):
        day = event["DTSTART"].dt
        if isinstance(day, datetime.datetime):
            day = day.date()
        print(f"{event['SUMMARY']}\t{day.isoformat()}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""check_crash_record.py LOG COUNT TYPE: the crash log holds exactly COUNT well-formed records and
the last names the failure type TYPE.

A record is: an empty line, a line of 72 "=", the local time as "YYYY-MM-DD HH:MM:SS", optionally
"Stack (outermost call first):" followed by frames each indented by two blanks, and last one line
"type: value". The file is UTF-8.
"""
import re
import sys

SEPARATOR = "=" * 72
TIME = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$")
FAILURE = re.compile(r"^\S.*?: ")


def records(text):
    if not text.startswith("\n" + SEPARATOR + "\n"):
        raise ValueError("the log does not start with a blank line and the separator")
    parts = text.split("\n" + SEPARATOR + "\n")[1:]
    for part in parts:
        lines = part.split("\n")
        # Every record but the last is followed by the blank line that opens the next one.
        while lines and lines[-1] == "":
            lines.pop()
        yield lines


def check(lines):
    if len(lines) < 2:
        raise ValueError("record too short: %r" % lines)
    if not TIME.match(lines[0]):
        raise ValueError("bad time line: %r" % lines[0])
    body = lines[1:-1]
    if body:
        if body[0] != "Stack (outermost call first):":
            raise ValueError("bad stack title: %r" % body[0])
        for frame in body[1:]:
            if not frame.startswith("  ") or not frame.strip():
                raise ValueError("bad stack frame: %r" % frame)
    if not FAILURE.match(lines[-1]):
        raise ValueError("bad failure line: %r" % lines[-1])
    return lines[-1].split(": ", 1)[0]


def main():
    path, count, failure_type = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    try:
        with open(path, "rb") as log:
            text = log.read().decode("utf-8")
        found = [check(lines) for lines in records(text)]
    except (OSError, UnicodeDecodeError, ValueError) as error:
        print("crash log %s: %s" % (path, error), file=sys.stderr)
        return 1
    if len(found) != count:
        print("crash log %s: %d records, expected %d" % (path, len(found), count), file=sys.stderr)
        return 1
    if found[-1] != failure_type:
        print("crash log %s: last failure %r, expected %r" % (path, found[-1], failure_type), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

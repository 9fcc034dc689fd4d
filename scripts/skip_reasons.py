#!/usr/bin/env python3
"""Prints why each skipped test skipped, from the JUnit file of a ctest run.

    scripts/skip_reasons.py RESULTS.xml

ctest names the tests that did not run but shows no output of a test that
passed or skipped; a GoogleTest skip gives its reason in that output, after
its "<file>:<line>: Skipped" line. One line per skipped test: its name and
that reason ("no reason given" when the output holds none). Nothing is printed
when no test skipped. It never fails the run that calls it: a missing or
unreadable file is said in one line, and the exit status is 0.
"""
import sys
import xml.etree.ElementTree as ET


def reason(output):
    """The message of a GoogleTest skip in a test's output, joined on one line; None without one."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.rstrip().endswith(": Skipped"):
            words = []
            for after in lines[i + 1:]:
                if not after.strip() or after.startswith("[ "):
                    break
                words.append(after.strip())
            return " ".join(words) if words else None
    return None


def main(argv):
    if len(argv) != 2:
        print("usage: skip_reasons.py RESULTS.xml", file=sys.stderr)
        return 0
    try:
        cases = ET.parse(argv[1]).getroot().iter("testcase")
        skipped = []
        for case in cases:
            mark = case.find("skipped")
            if mark is None:
                continue
            out = case.find("system-out")
            text = out.text if out is not None and out.text else ""
            # ctest's own word says only how it knew the test skipped, unless it disabled it.
            word = mark.get("message")
            why = reason(text) or (word if word and word != "SKIP_REGULAR_EXPRESSION_MATCHED" else "no reason given")
            skipped.append((case.get("name", "?"), why))
    except (OSError, ET.ParseError) as e:
        print("The skipped tests' reasons could not be read: %s" % e)
        return 0
    if skipped:
        print("Skipped tests, and why:")
        for name, why in skipped:
            print("  %s: %s" % (name, why))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

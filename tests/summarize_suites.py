#!/usr/bin/env python3
"""Counts what the test command ran, over all its suites, and names every skip.

    summarize_suites.py SUITE=RESULT ...

RESULT is a JUnit file that ctest wrote (--output-junit), or the word
"passed" or "failed" for a suite that is one check as a whole. A QtTest
program counts each of its test rows as a case; any other test counts as
one. Prints every skipped test or row with its suite and reason, then one
line alone: "N passed, N failed, N skipped", and last every failed test or
row with its suite and message, where a log cut short keeps them. Exits 0.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

# A QtTest result line: "PASS   : Class::function(row)", and its message.
QTEST_LINE = re.compile(r"^(PASS|FAIL!|SKIP|XFAIL|XPASS) +: (\S+?::\S+?(?:\(.*?\))?)(?: (.*))?$")
FIXTURES = ("::initTestCase()", "::cleanupTestCase()")


def qtest_cases(output):
    """(verdict, name, reason) for each QtTest row in the output."""
    cases = []
    for line in output.splitlines():
        match = QTEST_LINE.match(line)
        if not match:
            continue
        verdict, name, message = match.groups()
        if verdict == "PASS" and name.endswith(FIXTURES):
            continue
        verdict = {"PASS": "passed", "XFAIL": "passed", "SKIP": "skipped"}.get(verdict, "failed")
        cases.append((verdict, name, (message or "").strip()))
    return cases


def whole_test_reason(output, verdict_word):
    """What the first line that starts with the word says after its colon."""
    for line in output.splitlines():
        if line.startswith(verdict_word):
            return line.split(":", 1)[-1].strip()
    return "no reason given"


def junit_cases(path):
    """(verdict, name, reason) for each case of a ctest JUnit file."""
    cases = []
    for test in ElementTree.parse(path).getroot().iter("testcase"):
        name = test.get("name")
        output = test.findtext("system-out") or ""
        failed = test.get("status") == "fail" or test.find("failure") is not None
        if test.find("skipped") is not None or test.get("status") in ("notrun", "disabled"):
            cases.append(("skipped", name, whole_test_reason(output, "SKIP")))
            continue
        rows = qtest_cases(output)
        if rows and failed and not any(verdict == "failed" for verdict, _, _ in rows):
            # It crashed or ended between rows: the test itself failed.
            rows.append(("failed", name, "ended without a verdict"))
        if not rows and failed:
            reason = whole_test_reason(output, "FAIL")
            rows = [("failed", name, f"{reason} (after {float(test.get('time') or 0):.1f} s)")]
        elif not rows:
            rows = [("passed", name, "")]
        cases.extend(rows)
    return cases


def main(arguments):
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    skips = []
    failures = []
    for argument in arguments:
        suite, _, result = argument.partition("=")
        if result in ("passed", "failed"):
            cases = [(result, suite, "its report is above")]
        else:
            try:
                cases = junit_cases(result)
            except (OSError, ElementTree.ParseError) as error:
                cases = [("failed", suite, f"no results: {error}")]
        for verdict, name, reason in cases:
            counts[verdict] += 1
            if verdict == "skipped":
                skips.append(f"  {suite}: {name}: {reason}")
            elif verdict == "failed":
                failures.append(f"  {suite}: {name}: {reason}")
    if skips:
        print("Skipped:")
        print("\n".join(skips))
    print(f"{counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped")
    if failures:
        print("Failed:")
        print("\n".join(failures))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

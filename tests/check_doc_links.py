#!/usr/bin/env python3
"""Checks that every relative link in README.md and docs/*.md resolves.

    check_doc_links.py ROOT

A link's file must exist (relative to the document that holds the link);
a link's #anchor must name a heading of the Markdown file it points at,
as GitHub makes anchors of headings. Links inside code are not links.
Prints one line a broken link and exits 1 if there is any.
"""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """The lines of a Markdown text outside code blocks, inline code removed."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced or line.startswith("    ") and not line.lstrip().startswith(("-", "*")):
            continue
        yield number, re.sub(r"`[^`]*`", "", line)


def anchor_of(heading):
    """GitHub's anchor for a heading: lower case, punctuation dropped, blanks to hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.lower())
    return text.replace(" ", "-")


def anchors_of(path):
    anchors = set()
    seen = {}
    for _, line in prose_lines(path.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if not match:
            continue
        anchor = anchor_of(match.group(2))
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        anchors.add(anchor if count == 0 else f"{anchor}-{count}")
    return anchors


def broken_links(root):
    documents = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    for document in documents:
        for number, line in prose_lines(document.read_text(encoding="utf-8")):
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                linked = (document.parent / path).resolve() if path else document
                where = f"{document.relative_to(root)}:{number}: {target}"
                if not linked.exists():
                    yield f"{where}: no such file"
                elif anchor and linked.suffix == ".md" and anchor not in anchors_of(linked):
                    yield f"{where}: no heading #{anchor} in {linked.name}"


def main():
    if len(sys.argv) != 2:
        print("usage: check_doc_links.py ROOT", file=sys.stderr)
        return 2
    broken = list(broken_links(pathlib.Path(sys.argv[1]).resolve()))
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Renders the manual page with groff and checks that every option of the
program's --help has an entry of its own in OPTIONS: a paragraph tag that
names it as --help writes it (short and long form, argument included), not
a mention inside another option's text; and that every option tag names an
option that --help lists. The page must render without groff warnings.

  man_page_check.py PROGRAM PAGE

The check checks itself as well: a copy of the page with any one option's
.TP taken out must fail it.
"""
import re
import subprocess
import sys

# An option as --help and the page's tags write it: -x, --name, --name=ARG,
# --name[=ARG].
OPTION = r"-[A-Za-z0-9?]|--[A-Za-z0-9][-A-Za-z0-9]*(?:\[?=[^\s,\]]+\]?)?"
# A --help line that starts an option's entry: two blanks and a short
# option, or six blanks and a long one.
HELP_ENTRY = re.compile(r"^(?:  -[A-Za-z0-9?]|      --[A-Za-z0-9])")
FORMS = re.compile(f"({OPTION})(?:, ({OPTION}))*")
# The rendered page's columns: the text of a section, and the body of a
# tagged paragraph.
MARGIN = 7
BODY = 14


def forms_of(text):
    """The options named at the start of `text`, as written: ['-o', '--output=TABLE']."""
    match = FORMS.match(text)
    if not match:
        return []
    return re.findall(OPTION, match.group(0))


def help_entries(program):
    text = subprocess.run([program, "--help"], check=True, capture_output=True,
                          text=True).stdout
    entries = [forms_of(line.strip()) for line in text.splitlines() if HELP_ENTRY.match(line)]
    if len(entries) < 8:
        sys.exit(f"--help lists only {len(entries)} options:\n{text}")
    return entries


def render(page_text):
    """The page as plain text (no bold, no underlining), and groff's warnings."""
    done = subprocess.run(["groff", "-man", "-Tascii", "-ww", "-rLL=100n", "-rHY=0",
                           "-P-c", "-P-b", "-P-u", "-P-o"],
                          input=page_text, capture_output=True, text=True, check=True)
    return done.stdout, done.stderr


def is_tag_block(block):
    """True when `block`, the lines of one paragraph, is a tagged paragraph
    whose tag is a list of options: the tag at the margin, and the body at
    the body column, beside a short tag or on the lines below a long one."""
    first = block[0]
    if not first.startswith(" " * MARGIN + "-"):
        return False
    tag = FORMS.match(first, MARGIN)
    if not tag:
        return False
    beside = first[tag.end():]
    if beside:  # the body starts beside the tag, at the body column
        if tag.end() >= BODY or len(first) <= BODY or first[tag.end():BODY].strip() or \
                first[BODY] == " ":
            return False
    elif len(block) == 1:
        return False  # a tag without a body
    return all(line.startswith(" " * BODY) for line in block[1:])


def option_tags(rendered):
    """The option lists of the paragraph tags in OPTIONS, before its first subsection."""
    blocks = []
    inside = False
    for line in rendered.splitlines():
        if line and not line[0].isspace():  # a section heading
            inside = line.strip() == "OPTIONS"
            blocks.append([])
            continue
        if inside and re.match(r"^ {1,6}\S", line):  # a subsection heading
            inside = False
        if not inside or not line.strip():
            blocks.append([])
        else:
            blocks[-1].append(line)
    return [forms_of(block[0][MARGIN:]) for block in blocks if block and is_tag_block(block)]


def problems(page_text, entries):
    rendered, warnings = render(page_text)
    found = []
    if warnings:
        found.append("groff warns:\n" + warnings)
    tags = option_tags(rendered)
    for entry in entries:
        if not any(all(form in tag for form in entry) for tag in tags):
            found.append(f"no entry of its own for {', '.join(entry)} "
                         f"(tags: {[', '.join(t) for t in tags]})")
    listed = {form for entry in entries for form in entry}
    for tag in tags:
        for form in tag:
            if form != "--" and form not in listed:
                found.append(f"the page has an entry for {form}, which --help does not list")
    return found


def main():
    program, page = sys.argv[1], sys.argv[2]
    with open(page, encoding="utf-8") as file:
        page_text = file.read()
    entries = help_entries(program)
    found = problems(page_text, entries)
    if found:
        sys.exit(f"{page}:\n" + "\n".join(found))
    print(f"{page}: an entry for each of the {len(entries)} options of --help")

    # Each option entry's .TP taken out in turn: the check must see it.
    tags = [tag for tag in option_tags(render(page_text)[0]) if tag != ["--"]]
    lines = page_text.split("\n")
    in_options = False
    taken_out = 0
    for index, line in enumerate(lines):
        if line.startswith((".SH", ".SS")):
            in_options = line.strip() == ".SH OPTIONS"
            continue
        tagged = lines[index + 1] if index + 1 < len(lines) else ""
        # The entry of "--", which --help does not list, is left alone.
        if in_options and line == ".TP" and tagged.strip() != ".B \\-\\-":
            without = "\n".join(lines[:index] + lines[index + 1:])
            if not problems(without, entries):
                sys.exit(f"{page}: the check misses the .TP of line {index + 1} taken out")
            taken_out += 1
    if taken_out != len(tags):
        sys.exit(f"{page}: {taken_out} option entries taken out, {len(tags)} tags rendered")
    print(f"{page}: each of the {taken_out} option entries taken out in turn is noticed")

if __name__ == "__main__":
    main()

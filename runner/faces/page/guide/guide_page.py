#!/usr/bin/python3
"""One page of the guide for the site: a Markdown file of docs/ as HTML, with Debian's
python3-markdown, its links to the other pages of the guide made links to their HTML and every
other link to the project's files left as text (the site holds only the guide).

Usage: guide_page.py SOURCE.md OUTPUT.html PAGE..."""
import html
import os
import re
import sys

import markdown

TEMPLATE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="guide.css">
</head>
<body>
<nav><a href="../index.html">The page</a> {others}</nav>
<main>
{body}
</main>
</body>
</html>
"""


def main():
    source, output, pages = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(source, encoding="utf-8") as file:
        text = file.read()
    body = markdown.markdown(text, extensions=["fenced_code", "tables", "toc"], output_format="html")
    names = {os.path.basename(page) for page in pages}

    def link(match):
        target, label = match.group(1), match.group(2)
        path, _, anchor = target.partition("#")
        if path in names:
            return f'<a href="{path[:-3]}.html{"#" + anchor if anchor else ""}">{label}</a>'
        if re.match(r"^(#|[a-z]+:)", target):
            return match.group(0)
        return f"<code>{label}</code>" if "<code>" not in label else label

    body = re.sub(r'<a href="([^"]*)">(.*?)</a>', link, body)
    title = re.search(r"<h1>(.*?)</h1>", body)
    others = " ".join(f'<a href="{os.path.basename(page)[:-3]}.html">{html.escape(os.path.basename(page)[:-3])}</a>'
                      for page in pages)
    with open(output, "w", encoding="utf-8") as file:
        file.write(TEMPLATE.format(title=re.sub(r"<[^>]+>", "", title.group(1)) if title else "The guide",
                                   others=others, body=body))


if __name__ == "__main__":
    main()

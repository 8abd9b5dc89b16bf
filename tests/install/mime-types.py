#!/usr/bin/env python3
"""Checks that a desktop entry's MimeType list offers the application for every file name it
reads, by the freedesktop.org MIME database's globs (what a file manager matches first).

Usage: mime-types.py DESKTOP_FILE
"""
import configparser
import sys
import xml.etree.ElementTree as ET

# The extensions the application accepts. The database has no glob for .bwf and .wm: a file
# manager knows those by their content, a RIFF WAVE and an ASF file.
READS = ["wav", "aiff", "aif", "flac", "ogg", "mp3", "wma", "wmv", "asf"]
BY_CONTENT = {"bwf": "audio/x-wav", "wm": "application/vnd.ms-asf"}
DATABASE = "/usr/share/mime/packages/freedesktop.org.xml"
NS = "{http://www.freedesktop.org/standards/shared-mime-info}"

entry = configparser.ConfigParser(interpolation=None)
entry.optionxform = str
entry.read(sys.argv[1], encoding="utf-8")
offered = {t for t in entry["Desktop Entry"]["MimeType"].split(";") if t}

globs = {}
for mime in ET.parse(DATABASE).getroot():
    for glob in mime.findall(NS + "glob"):
        globs.setdefault(glob.get("pattern").lower(), set()).add(mime.get("type"))

missing = [f".{ext} ({', '.join(sorted(globs.get('*.' + ext, {'no glob'})))})"
           for ext in READS if not globs.get("*." + ext, set()) & offered]
missing += [f".{ext} ({mime})" for ext, mime in BY_CONTENT.items() if mime not in offered]
unknown = sorted(offered - set().union(*globs.values()))
if missing or unknown:
    sys.exit(f"not offered for: {', '.join(missing) or '-'}; types the database doesn't know: {', '.join(unknown) or '-'}")
print(f"MIME types: {len(offered)} offered, every one of {len(READS) + len(BY_CONTENT)} extensions covered")

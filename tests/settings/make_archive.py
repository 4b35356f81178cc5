#!/usr/bin/env python3
"""Writes a ZIP archive with exactly the entries given, hostile ones too.

    make_archive.py OUT ENTRY...
ENTRY is NAME=TEXT for a plain file or link:NAME=TARGET for a symbolic link;
NAME is stored as given (absolute names and ".." parts included).
"""
import sys
import zipfile


def main():
    with zipfile.ZipFile(sys.argv[1], "w") as archive:
        for spec in sys.argv[2:]:
            link = spec.startswith("link:")
            name, _, text = spec[5 if link else 0:].partition("=")
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = ((0o120777 if link else 0o100644) << 16)
            archive.writestr(info, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

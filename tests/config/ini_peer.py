#!/usr/bin/python3
"""Reads an INI file with Python's configparser and prints section, key and raw value, one line
each, in file order, for the settings-store tests."""
import configparser
import sys

parser = configparser.ConfigParser(interpolation=None, strict=True)
parser.optionxform = str  # keep the letter case of keys
with open(sys.argv[1], encoding="utf-8") as f:
    parser.read_file(f)
for section in parser.sections():
    for key, value in parser.items(section, raw=True):
        print(f"{section}|{key}|{value}")

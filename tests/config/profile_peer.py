#!/usr/bin/python3
"""An independent reader and writer of profile elements, for the profile tests.

describe FILE: prints what a profile element holds, one fact per line, reading the options
text as XML of its own.
write DIR: writes profile elements that a service could send, one file per case.
"""
import sys
import xml.etree.ElementTree as ET


def from_hex_unicode(text):
    return bytes.fromhex(text).decode("utf-16-be")


def describe(path):
    root = ET.parse(path).getroot()
    # Leaf children travel as attributes in the compact form and as elements in the indented one.
    fields = dict(root.attrib)
    order = list(root.attrib)
    for child in root:
        fields[child.tag] = child.text or ""
        order.append(child.tag)
    print("root=" + root.tag)
    print("children=" + ",".join(order))
    print("name=" + from_hex_unicode(fields["name"]))
    print("standard=" + fields["standard"])
    options = ET.fromstring(fields["options"])
    print("options=" + options.tag)
    for child in options:
        if len(child):
            print(child.tag + "=" + ",".join(f"{c.tag}:{c.text}" for c in child))
        else:
            print(child.tag + "=" + (child.text or ""))


def hex_unicode(text):
    return text.encode("utf-16-be").hex().upper()


def write(directory):
    # Upper-case child names and an extra child; options as their own XML text.
    options = ET.Element("OPTIONS")
    ET.SubElement(options, "picture_quality").text = "1"
    ET.SubElement(options, "initial_viewing_direction").text = "2"
    chat = ET.SubElement(options, "PresenterFeatures")
    ET.SubElement(chat, "CHAT").text = "No"
    ET.SubElement(chat, "FileTransfer").text = "TRUE"
    ET.SubElement(options, "Unknown").text = "x"
    p = ET.Element("profile")
    ET.SubElement(p, "NAME").text = hex_unicode("Sales \u00e9quipe")
    ET.SubElement(p, "ID").text = "42"
    ET.SubElement(p, "Standard").text = "Yes"
    ET.SubElement(p, "owner").text = "someone"
    ET.SubElement(p, "Options").text = ET.tostring(options, encoding="unicode")
    ET.ElementTree(p).write(directory + "/upper.xml", encoding="utf-8")

    # An options text that is not XML.
    p = ET.Element("xml")
    ET.SubElement(p, "name").text = hex_unicode("Plain")
    ET.SubElement(p, "id").text = "7"
    ET.SubElement(p, "standard").text = "no"
    ET.SubElement(p, "options").text = "picture_quality=1; <<not xml"
    ET.ElementTree(p).write(directory + "/notxml.xml", encoding="utf-8")

    # No options at all.
    p = ET.Element("xml")
    ET.SubElement(p, "name").text = hex_unicode("Bare")
    ET.SubElement(p, "id").text = "8"
    ET.ElementTree(p).write(directory + "/bare.xml", encoding="utf-8")


if __name__ == "__main__":
    if sys.argv[1] == "describe":
        describe(sys.argv[2])
    else:
        write(sys.argv[2])

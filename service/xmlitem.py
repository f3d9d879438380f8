"""The service's XML elements: a name, a text and ordered children, no attributes.

The reader takes every attribute as a leaf child (ahead of the element children); the compact
writer writes every leaf child as an attribute, on one line without a line end.
"""

import xml.etree.ElementTree as ElementTree


class Item:
    def __init__(self, name="xml", text="", children=None):
        self.name = name
        self.text = text
        self.children = list(children or [])

    def add(self, name, text="", children=None):
        item = Item(name, str(text), children)
        self.children.append(item)
        return item

    def find(self, name):
        """The first child of that name, letter case ignored; None when there is none."""
        for child in self.children:
            if child.name.lower() == name.lower():
                return child
        return None

    def get(self, name, default=""):
        """The text of the child; a missing child reads as an empty text."""
        child = self.find(name)
        return child.text if child is not None else default

    def names(self):
        return [child.name for child in self.children]

    def __repr__(self):
        return "Item(%r, %r, %r)" % (self.name, self.text, self.children)


def escape(text):
    for plain, entity in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ("'", "&apos;"), ('"', "&quot;")):
        text = text.replace(plain, entity)
    return text


def to_compact(item):
    attributes = ""
    inner = ""
    for child in item.children:
        if not child.children:
            attributes += ' %s="%s"' % (child.name, escape(child.text))
        else:
            inner += to_compact(child)
    head = "<" + item.name + attributes
    if inner or item.text:
        return head + ">" + inner + escape(item.text) + "</" + item.name + ">"
    return head + "/>"


def _convert(element):
    item = Item(element.tag, (element.text or "").strip())
    for name, value in element.attrib.items():
        item.children.append(Item(name, value))
    for sub in element:
        item.children.append(_convert(sub))
        if sub.tail and sub.tail.strip():
            item.text = (item.text + sub.tail).strip()
    return item


def parse(data):
    """An Item from XML text (bytes or str); a trailing NUL is dropped. Raises ValueError."""
    if isinstance(data, bytes):
        data = data.decode("latin-1")
    data = data.rstrip("\0")
    try:
        return _convert(ElementTree.fromstring(data))
    except ElementTree.ParseError as error:
        raise ValueError("not XML: %s" % error)

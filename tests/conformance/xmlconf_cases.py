#!/usr/bin/env python3
"""Lists the tests of the W3C XML Conformance Test Suite that a non-validating
processor of XML 1.0 (fifth edition) that reads no external entity can judge:
one tab-separated line per test,

    ID  VERDICT  TYPE  PATH

VERDICT is "not-wf" for a document that is not well-formed and "wf" for one
that is (TYPE "valid" or "invalid"); PATH is relative to the package folder
that scripts/fetch-xmlconf.sh prints. Tests that need an external entity
(ENTITIES other than "none"), that belong to XML 1.1, to namespaces or only to
editions before the fifth, and the "error" tests are left out.

    xmlconf_cases.py PACKAGE_FOLDER [COLLECTION...]

COLLECTION limits the list to the tests under those folders of xmlconf/
(xmltest, sun, oasis, ibm, eduni, japanese); by default every one.
"""
import os
import sys
import xml.etree.ElementTree as ET

XML_BASE = "{http://www.w3.org/XML/1998/namespace}base"


def judged(test):
    if test.get("TYPE") == "error":
        return False
    if test.get("ENTITIES", "none") != "none":
        return False
    if test.get("VERSION", "1.0") != "1.0":
        return False
    if not test.get("RECOMMENDATION", "XML1.0").startswith("XML1.0"):
        return False
    edition = test.get("EDITION")
    return edition is None or "5" in edition.split()


def cases(folder):
    root = ET.parse(os.path.join(folder, "cleaned", "xmlconf-flattened.xml")).getroot()

    def walk(element, base):
        base += element.get(XML_BASE, "")
        if element.tag == "TEST":
            yield base, element
        for child in element:
            yield from walk(child, base)

    for base, test in walk(root, ""):
        if judged(test):
            yield test.get("ID"), "not-wf" if test.get("TYPE") == "not-wf" else "wf", test.get("TYPE"), \
                "xmlconf/" + base + test.get("URI")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder, wanted = sys.argv[1], set(sys.argv[2:])
    for case in cases(folder):
        if wanted and case[3].split("/")[1] not in wanted:
            continue
        if not os.path.isfile(os.path.join(folder, case[3])):
            print("xmlconf_cases: no file " + case[3], file=sys.stderr)
            continue
        print("\t".join(case))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""An independent reader of the treasury's documents for the tests: parses the
file with Python's XML parser and prints the root with the document type,
the sender's name and, for every item, its participant name."""
import sys
import xml.etree.ElementTree as ET

root = ET.parse(sys.argv[1]).getroot()
props = root.find("doc_props")
print(root.tag, props.get("doc_type"), props.get("sender_doc_id"))
print("sender name=" + root.find("sender/addressee_info").get("name"))
lst = root.find("document")[0]
print("list", lst.tag, "records=" + lst.get("records"), "items=%d" % len(lst))
for item in lst:
    if "participant_name" in item.attrib:
        print("participant_name=" + item.get("participant_name"))
    if "acceptor_name" in item.attrib:
        print("acceptor_name=" + item.get("acceptor_name"))

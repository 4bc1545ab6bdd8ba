#!/usr/bin/env python3
"""An independent reader of a workbook for the tests (Python's zipfile and XML
parser only): prints the first sheet's name, its merged ranges, its column
widths (in characters) and formats, and every cell with its type, value,
number format, font and alignment, one line each.

With --sheets and any number of workbooks, prints only each one's first
sheet's name, one line each in the order given: a table of workbooks is read
by one run of the interpreter, not one run a workbook."""
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
BUILTIN = {0: "General", 1: "0", 49: "@"}


def first_sheet(z):
    wb = ET.fromstring(z.read("xl/workbook.xml"))
    return "sheet " + wb.find("m:sheets/m:sheet", NS).get("name")


if sys.argv[1] == "--sheets":
    for path in sys.argv[2:]:
        print(first_sheet(zipfile.ZipFile(path)))
    sys.exit(0)

z = zipfile.ZipFile(sys.argv[1])
print(first_sheet(z))
strings = []
if "xl/sharedStrings.xml" in z.namelist():
    for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS):
        strings.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
styles = ET.fromstring(z.read("xl/styles.xml"))
numfmts = dict(BUILTIN)
for nf in styles.findall("m:numFmts/m:numFmt", NS):
    numfmts[int(nf.get("numFmtId"))] = nf.get("formatCode")
fonts = []
for f in styles.findall("m:fonts/m:font", NS):
    name = f.find("m:name", NS).get("val")
    size = f.find("m:sz", NS).get("val")
    fonts.append(name + "/" + size + ("/bold" if f.find("m:b", NS) is not None else ""))
xfs = []
for xf in styles.findall("m:cellXfs/m:xf", NS):
    al = xf.find("m:alignment", NS)
    h = al.get("horizontal", "") if al is not None else ""
    v = al.get("vertical", "") if al is not None else ""
    xfs.append("fmt=%s font=%s h=%s v=%s" % (numfmts.get(int(xf.get("numFmtId", "0")), "?"),
                                           fonts[int(xf.get("fontId", "0"))], h, v))
sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
for m in sheet.findall("m:mergeCells/m:mergeCell", NS):
    print("merge " + m.get("ref"))
for c in sheet.findall("m:cols/m:col", NS):
    chars = round((float(c.get("width")) * 7 - 5) / 7)
    print("col %s width=%d %s" % (c.get("min"), chars, xfs[int(c.get("style", "0"))]))
for row in sheet.findall("m:sheetData/m:row", NS):
    if row.get("s") is not None:
        print("row %s %s" % (row.get("r"), xfs[int(row.get("s"))]))
    for c in row.findall("m:c", NS):
        v = c.find("m:v", NS)
        if v is None:
            continue
        t = c.get("t", "n")
        value = strings[int(v.text)] if t == "s" else v.text
        print("cell %s %s %s %s" % (c.get("r"), t, value, xfs[int(c.get("s", "0"))]))
